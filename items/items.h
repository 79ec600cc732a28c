// Item analysis: turning a group into its items.
#pragma once

#include <cstdint>

#include "ct/ct.h"

// Builds the items of TYP-A group g from its definition and the table header
// (the table is the current entry of `handle`).
void analyse_typa_group(CtHandle *handle, uint32_t g);
// Reads the `row_count` rows of the TYP-B table that is the current entry of
// `handle` as the items of group g and completes them.
void analyse_typb_group(CtHandle *handle, uint32_t g, uint32_t row_count);
