#include "platform/atomic_file.h"

#include "platform/platform.h"

namespace {

std::string parent_dir(const std::string &path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

}  // namespace

std::string atomic_temp_name(const std::string &target) { return target + "~new"; }

AtomicResult atomic_begin(const std::string &path, AtomicFile *file, bool remove_leftover) {
  const PlatformOps &ops = plat_ops();
  file->stream = nullptr;
  file->target = ops.final_target(path);
  file->temp = atomic_temp_name(file->target);
  // A target this process may not write fails as a write in place would.
  if (ops.check_writable(file->target) != 0) return AtomicResult::open_failed;
  // A leftover of a run that was killed before its rename.
  if (remove_leftover) ops.remove_file(file->temp);
  file->stream = ops.create_exclusive(file->temp, file->target);
  if (file->stream == nullptr) return AtomicResult::open_failed;
  return AtomicResult::ok;
}

bool atomic_write(AtomicFile *file, const void *data, std::size_t size) {
  if (file->stream == nullptr) return false;
  return plat_ops().write_file(file->stream, data, size) == size;
}

AtomicResult atomic_commit(AtomicFile *file, const FileIdentity *expected) {
  const PlatformOps &ops = plat_ops();
  if (file->stream == nullptr) return AtomicResult::write_failed;
  // Taken before the rename, so that nothing can fail between the rename
  // and the directory sync but the sync itself.
  const std::string dir = parent_dir(file->target);
  const bool synced = ops.sync_file(file->stream) == 0;
  const bool closed = ops.close_file(file->stream) == 0;
  file->stream = nullptr;
  if (!synced || !closed) {
    ops.remove_file(file->temp);
    return AtomicResult::write_failed;
  }
  if (expected != nullptr) {
    FileIdentity now;
    if (!ops.path_identity(file->target, &now) || !(now == *expected)) {
      ops.remove_file(file->temp);
      return AtomicResult::target_changed;
    }
  }
  if (ops.rename_replace(file->temp, file->target) != 0) {
    ops.remove_file(file->temp);
    return AtomicResult::write_failed;
  }
  // The new content is in place; a failed directory sync means it may not
  // survive a power loss, which the caller must hear about.
  if (ops.sync_dir(dir) != 0) return AtomicResult::write_failed;
  return AtomicResult::ok;
}

void atomic_abort(AtomicFile *file) {
  const PlatformOps &ops = plat_ops();
  if (file->stream != nullptr) ops.close_file(file->stream);
  file->stream = nullptr;
  if (!file->temp.empty()) ops.remove_file(file->temp);
}
