// The configuration report: the servers, and at higher verbose levels every
// group with its items, as the run leaves the model.
#pragma once

#include <cstdint>

#include "model/listing.h"
#include "model/model.h"

// Prints the report for `verbose_level`: nothing at 0 or below, the server
// summary from 1, the groups that have items and their items from 2.
void print_report(const ConfigModel &model, int32_t verbose_level, Listing &listing);

// Prints " %5i" with `value`, or "     -" for 0xFFFF, the model's mark for
// "none" in address and reference fields.
void print_address(uint16_t value, Listing &listing);
