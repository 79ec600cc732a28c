// The output stage: rsq.ct, then kplrsq.ct.
//
// Each file goes in one line: it is opened (or created); the model takes the
// steps on which that file's content depends, each once; the writer writes
// what the model then holds; the file is committed. The report printed after
// the stage reads the same model, so it shows what the files hold.
//
//   rsq.ct      open -> reduce_typb_codes -> KPL_HDR tables -> commit
//   kplrsq.ct   count_dataset_headers -> create -> strip_file_clauses
//               -> SERVER_TAB, READ_TAB, WRITE_TAB -> commit
//
// A step waits for its file to open: the codes stay whole when rsq.ct cannot
// be opened or created (kplrsq.ct then carries them whole), and the "FILE="
// clauses stay in the model when kplrsq.ct cannot be created. When another
// program replaces rsq.ct during its commit, the tables are written again
// into that program's file from the same model: no step is taken twice.
#pragma once

#include <cstdint>
#include <string>

#include "ct/ct.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/model.h"

// What the stage did.
struct OutputResult {
  // rsq.ct was opened (or created) for the update: the model's TYP-B codes
  // are reduced and its KPL_HDR tables were written into the new content.
  bool rsq_opened = false;
  // rsq.ct's new content replaced the file, and the disk confirmed it.
  bool rsq_committed = false;
  // kplrsq.ct was created: the model's server options lost their "FILE="
  // clauses and its tables were written.
  bool runtime_created = false;
  // The new kplrsq.ct is in place, and the disk confirmed it.
  bool runtime_committed = false;
};

// Writes rsq.ct and kplrsq.ct below `app_dir` from the model, taking the
// steps above on the way. Failures are reported and counted where they
// happen. `remove_leftover`, `store_memory_limit`, `read_limit_ms`: see
// CtHandle. A read of rsq.ct that stalls is fatal and ends the stage before
// kplrsq.ct.
OutputResult write_outputs(const std::string &app_dir, bool remove_leftover, ConfigModel &model, Listing &listing,
                           uint64_t store_memory_limit = kCtStoreMemoryLimit,
                           uint32_t read_limit_ms = kReadLimitDefaultMs);

// The tables the stage would write, made in memory: handles that read them
// (CT_MODE_MEMORY, see CtHandle::memory_target), closed where a file was
// not made.
struct OutputFiles {
  // The new rsq.ct: the tables of other programs, which the update keeps as
  // they are, are read from the plant's file, which stays open with it.
  CtFile rsq;
  // The new kplrsq.ct.
  CtFile runtime;
};

// The same stage, the same steps, failures reported and counted as above,
// with the two files made in memory: rsq.ct below `app_dir` is read (opened
// read-only; a missing one is created in memory) and nothing is written,
// created or locked anywhere. The result's "committed" flags tell whether
// the tables reached `files`. What the writers report goes to `diagnostics`
// as well, when it is given.
// `read_limit_ms`: see CtHandle.
OutputResult write_outputs_to_memory(const std::string &app_dir, ConfigModel &model, Listing &listing,
                                     OutputFiles *files, Diagnostics *diagnostics = nullptr,
                                     uint32_t read_limit_ms = kReadLimitDefaultMs);

// The steps.

// Reduces the codes of every TYP-B item that has a row in its group's
// KPL_HDR table to their remainder modulo 4096 (reduce_code). Items of no row
// (a second item of one source row, or one beyond the table) keep theirs.
void reduce_typb_codes(ConfigModel &model);

// Removes the "FILE=" clause from every server's options (strip_file_option):
// the driver reads its items from kplrsq.ct, not from the item file.
void strip_file_clauses(ConfigModel &model);

// Sets the model's ReadHeaders and WriteHeaders: the groups that have read
// items and those that have write items, as kplrsq.ct counts its tables.
void count_dataset_headers(ConfigModel &model);
