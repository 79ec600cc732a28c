// The driver's KPL_HDR tables in the RSQ interface's table file rsq.ct.
#pragma once

#include "ct/ct.h"

// Replaces every type-2001 table of rsq.ct by one KPL_HDR table per TYP-B
// group; all other tables keep their bytes and order. A missing file is
// created; an existing one that cannot be updated is left as it is.
void update_rsq_tables();

// Deletes every table of type 2001 from the open write handle.
void remove_hdr_tables(CtHandle *handle);
// Appends one KPL_HDR table per TYP-B group, reducing the item codes in the
// model to their remainder modulo 4096.
void add_hdr_tables(CtHandle *handle);

// The truncating remainder of a code divided by 4096: the sign stays.
int16_t reduce_code(int16_t code);
