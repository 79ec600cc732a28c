// What changed between two CT files.
//
// Tables are paired by name in their order of appearance (the third READ_TAB
// of the old file with the third READ_TAB of the new one). Reported: tables
// removed, added, and moved (paired tables whose order among the other
// paired tables changed); for paired tables, changes of type and lengths,
// rows added or removed at the end, and for each changed header or row the
// fields that differ, by name, old and new value side by side. Bytes that no
// field names, and tables of unknown kinds, are compared as bytes and
// reported by their offsets in the record.
#pragma once

#include "ctutil/ct_image.h"

// Prints the differences; returns 0 when the files hold the same tables (and
// have the same version), 1 otherwise.
int print_diff(const CtImage &old_image, const CtImage &new_image);
