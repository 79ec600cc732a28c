// The runtime configuration kplrsq.ct that the driver loads.
#pragma once

#include <cstddef>

// Writes kplrsq.ct from the model: SERVER_TAB, then per group a READ_TAB and
// a WRITE_TAB when it has read or write items. Sets the model's header
// counts, and gives kpl.ct the stamps of the new file when it was committed.
void write_runtime_config();

// Removes the "FILE=" clause (found without regard to case) from an option
// text of `size` bytes in place; the blank behind it stays.
void strip_file_option(char *text, std::size_t size);
