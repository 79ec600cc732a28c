// Reading the source configuration kpl.ct in two passes: the count pass
// sizes the model, the load pass fills it and classifies the item tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ct/ct.h"

enum : int { kCountPass = 1, kLoadPass = 0 };

// Results of read_source_tables.
enum : int16_t {
  kSourceRead = 0,
  kSourceFailed = -1,
  // The count pass could not open kpl.ct: the run has nothing to do.
  kSourceNothingToDo = 1,
};

int16_t read_source_tables(int mode);

// Reads the current table's header into `record` of `size` bytes. The record
// is cleared first; a stored header of another length is copied up to the
// shorter of the two. The caller has checked that the table lies inside the file.
void read_header_record(CtHandle *handle, void *record, std::size_t size);

// Table types of kpl.ct.
enum : uint16_t { kServerTable = 1, kTypaTable = 2, kTypbTable = 3 };
