#include "support/app_file.h"

#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "support/path.h"

namespace {

constexpr int kOpenAttempts = 3;
constexpr unsigned kRetryPauseMs = 100;

// Files are opened for update without line-end translation: the stamps are
// read and set on the open streams, and the file must be writable for that.
constexpr const char *kStampMode = "rb+";
// Reading the stamps alone needs no more than reading the file.
constexpr const char *kStampReadMode = "rb";

}  // namespace

std::FILE *open_app_file(const std::string &dir, const std::string &name, const char *mode) {
  const std::string path = path_native(dir.c_str(), name);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    std::FILE *stream = plat_open_file(path, mode);
    if (stream != nullptr) return stream;
    // Another program may hold the file for a moment; the pause also follows
    // the last failed attempt.
    pause_ms(kRetryPauseMs);
  }
  return nullptr;
}

int remove_app_file(const std::string &dir, const std::string &name) {
  const std::string path = path_native(dir.c_str(), name);
  if (plat_remove_file(path) != 0) return -1;
  return plat_ops().sync_dir(directory_of(path));
}

namespace {

// Opens both files with `mode` and compares their three stamps.
bool compare_file_times(const std::string &dir, const std::string &name_a, const std::string &name_b,
                        const char *mode) {
  std::FILE *a = open_app_file(dir, name_a, mode);
  if (a == nullptr) return false;
  std::FILE *b = open_app_file(dir, name_b, mode);
  if (b == nullptr) {
    plat_close_file(a);
    return false;
  }
  FileStamps stamps_a;
  FileStamps stamps_b;
  // Stamps that cannot be read are not taken as equal: the configuration is
  // then generated again rather than wrongly found up to date.
  const bool read_a = plat_ops().get_file_stamps(a, &stamps_a) == 0;
  const bool read_b = plat_ops().get_file_stamps(b, &stamps_b) == 0;
  plat_close_file(a);
  plat_close_file(b);
  return read_a && read_b && stamps_a.creation == stamps_b.creation && stamps_a.access == stamps_b.access &&
         stamps_a.write == stamps_b.write;
}

}  // namespace

bool same_file_times(const std::string &dir, const std::string &name_a, const std::string &name_b) {
  return compare_file_times(dir, name_a, name_b, kStampMode);
}

bool same_file_times_read_only(const std::string &dir, const std::string &name_a, const std::string &name_b) {
  return compare_file_times(dir, name_a, name_b, kStampReadMode);
}

void copy_file_times(const std::string &dir, const std::string &source, const std::string &receiver,
                     const uint64_t *receiver_write) {
  std::FILE *s = open_app_file(dir, source, kStampMode);
  if (s == nullptr) return;
  std::FILE *r = open_app_file(dir, receiver, kStampMode);
  if (r == nullptr) {
    plat_close_file(s);
    return;
  }
  FileStamps stamps;
  FileStamps current;
  // A receiver written since it was last looked at keeps its own stamps, so
  // the next run sees the change.
  const bool unchanged = receiver_write == nullptr ||
                         (plat_ops().get_file_stamps(r, &current) == 0 && current.write == *receiver_write);
  // Nothing is set from stamps that could not be read.
  // The stamps reach the disk only with a flush of their file: without it,
  // a power loss may leave the old ones (the next start then generates again).
  if (unchanged && plat_ops().get_file_stamps(s, &stamps) == 0 && plat_ops().set_file_stamps(r, &stamps) == 0) {
    plat_ops().sync_file(r);
  }
  // No data was written, so closing leaves the stamps just set.
  plat_close_file(s);
  plat_close_file(r);
}

void pause_ms(unsigned milliseconds) { plat_pause_ms(milliseconds); }

uint32_t read_limit_setting() {
  std::string value;
  if (!plat_get_env("CVREADLIMIT", &value) || value.empty() || value.size() > 5) return kReadLimitDefaultMs;
  uint32_t seconds = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return kReadLimitDefaultMs;
    seconds = seconds * 10 + static_cast<uint32_t>(c - '0');
  }
  return seconds <= 86400 ? seconds * 1000 : kReadLimitDefaultMs;
}
