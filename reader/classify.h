// Connecting the TYP-A and TYP-B tables of kpl.ct with the groups that name
// them, star headers and chains; the listing of every group's table.
#pragma once

#include <cstdint>

#include "ct/ct.h"

// Called by the load pass for each TYP-A (type 2) or TYP-B (type 3) table;
// the table is the current entry of `handle`.
void classify_table(CtHandle *handle, uint16_t type);

// Prints each group's classification; groups without a table are errors.
void list_group_headers();
