// Files below the application directory: opening with retries, removing,
// and the time stamps that tell whether the generated runtime configuration
// still matches its source. A file `name` below `dir` is reached as
// path_native(dir, name) (support/path.h), the path under which the CT
// library reaches it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

// Opens `name` below `dir` with a stdio mode. Up to three attempts, with a
// pause of 100 ms after every failed one; nullptr after three failures.
std::FILE *open_app_file(const std::string &dir, const std::string &name, const char *mode);

// Removes `name` below `dir` and forces the removal to the disk (the
// directory that held it is flushed), so that no change made after it can
// survive a power loss that the removal does not. 0 when the file was removed
// and its directory flushed; the file may be gone all the same when the
// flush failed.
int remove_app_file(const std::string &dir, const std::string &name);

// Whether `name_a` and `name_b` below `dir` carry the same three time stamps
// (false also when either cannot be opened for update or its stamps cannot
// be read).
bool same_file_times(const std::string &dir, const std::string &name_a, const std::string &name_b);

// The same comparison with both files opened for reading only, for a look
// that must change nothing and may be made by a user who may not write
// them (false when either cannot be opened or its stamps cannot be read).
bool same_file_times_read_only(const std::string &dir, const std::string &name_a, const std::string &name_b);

// Gives `receiver` the three time stamps of `source`, both below `dir`, and
// forces them to the disk with the receiver. Does nothing when either cannot
// be opened for update, or when `receiver_write` is given and the receiver's
// last-write stamp is no longer that value.
void copy_file_times(const std::string &dir, const std::string &source, const std::string &receiver,
                     const uint64_t *receiver_write = nullptr);

void pause_ms(unsigned milliseconds);

// How long a read of an input file may bring nothing before a run gives it
// up, in milliseconds: the environment variable CVREADLIMIT in whole seconds
// (0: no limit); kReadLimitDefaultMs when it is not set or is no number of
// seconds from 0 to 86400.
uint32_t read_limit_setting();
