#include "platform/atomic_file.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr const char *kTempMark = "~new.";

std::size_t last_separator(const std::string &path) {
#ifdef _WIN32
  return path.find_last_of("/\\");
#else
  return path.find_last_of('/');
#endif
}


std::string file_name(const std::string &path) {
  const std::size_t slash = last_separator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// File names compare as the file system compares them: Windows ignores the
// case of letters.
bool same_name(const std::string &a, const std::string &b) {
#ifdef _WIN32
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
#else
  return a == b;
#endif
}

bool same_file(const FileIdentity &a, const FileIdentity &b) {
  return a.exists && b.exists && a.volume == b.volume && a.index == b.index;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Reads a number of 1 to 16 lower-case hexadecimal digits without leading
// zeros from name[*at] on, up to `end` or the character `stop`.
bool read_hex(const std::string &name, std::size_t *at, char stop, uint64_t *value) {
  const std::size_t first = *at;
  uint64_t v = 0;
  for (; *at < name.size() && name[*at] != stop; ++*at) {
    if (!is_lower_hex(name[*at]) || *at - first == 16) return false;
    v = v * 16 + static_cast<uint64_t>(name[*at] <= '9' ? name[*at] - '0' : name[*at] - 'a' + 10);
  }
  const std::size_t digits = *at - first;
  if (digits == 0 || (digits > 1 && name[first] == '0')) return false;
  *value = v;
  return true;
}

// Whether what stands under a commit file's name is one of the files that
// the name vouches for.
bool vouched_for(const FileIdentity &now, const CommitFileOwners &owners) {
  return now.exists && ((now.volume == owners.new_volume && now.index == owners.new_index) ||
                        (now.volume == owners.old_volume && now.index == owners.old_index));
}

// Another program's file under the exchange name `leftover`: the killed
// commit had exchanged it out of the target's place and not yet back. While
// the target still holds that commit's new file, the exchange back is made
// now, as the commit would have made it, and the new file that comes out is
// removed. Otherwise (the target changed again since, or no exchange to be
// had) the file stays where it is.
void put_back(const std::string &leftover, const std::string &target, const CommitFileOwners &owners) {
  const PlatformOps &ops = plat_ops();
  FileIdentity in_place;
  if (!ops.path_identity(target, &in_place) || !in_place.exists || in_place.volume != owners.new_volume ||
      in_place.index != owners.new_index) {
    return;
  }
  if (ops.exchange_files(leftover, target) != RenameResult::done) return;
  FileIdentity out;
  if (ops.path_identity(leftover, &out) && out.exists && out.volume == owners.new_volume &&
      out.index == owners.new_index) {
    ops.remove_file(leftover);
  }
}

// Removes the commit files of `target` left by processes that no longer run.
void remove_leftovers_of(const std::string &target) {
  const PlatformOps &ops = plat_ops();
  const std::size_t slash = last_separator(target);
  // The directory as a prefix of names in it, separator included.
  const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::vector<std::string> names;
  if (!ops.list_dir(directory_of(target), &names)) return;
  const std::string name = file_name(target);
  const uint64_t self = ops.process_id();
  for (const std::string &entry : names) {
    uint64_t pid = 0;
    CommitFileOwners owners;
    if (!atomic_is_temp_name(entry, name, &pid, &owners) || pid == self || ops.process_alive(pid)) continue;
    // A name taken for the exchange may hold what came out of the target's
    // place: the old file and the new one are the commit's to remove, any
    // other is another program's file that a replace put there in the
    // instant before the exchange, and stays.
    FileIdentity now;
    if (owners.named && !(ops.path_identity(prefix + entry, &now) && vouched_for(now, owners))) {
      if (now.exists) put_back(prefix + entry, target, owners);
      continue;
    }
    ops.remove_file(prefix + entry);
  }
}

// The expected file is exchanged with the new one; what came out is checked
// and, when it is another program's file, exchanged back.
AtomicResult exchange_into_place(AtomicFile *file, const FileIdentity &expected, const FileIdentity &mine) {
  const PlatformOps &ops = plat_ops();
  // Before anything can come out under it, the commit file takes the name
  // that vouches for the new file and the expected one only: a killed commit
  // leaves under it either of the two, which a later commit removes, or a
  // third program's file, which it keeps.
  if (!mine.exists) {
    ops.remove_file(file->temp);
    return AtomicResult::write_failed;
  }
  const std::string named = atomic_exchange_name(file->temp, mine, expected);
  if (ops.rename_replace(file->temp, named) != 0) {
    ops.remove_file(file->temp);
    return AtomicResult::write_failed;
  }
  file->temp = named;
  FileIdentity now;
  // Checked first, so that a file already replaced is never moved at all.
  if (!ops.path_identity(file->target, &now) || !(now == expected)) {
    ops.remove_file(file->temp);
    return AtomicResult::target_changed;
  }
  switch (ops.exchange_files(file->temp, file->target)) {
    case RenameResult::done:
      break;
    case RenameResult::unsupported:
      // No exchange on this system or file system: the check above and this
      // rename are two steps.
      if (ops.rename_replace(file->temp, file->target) != 0) {
        ops.remove_file(file->temp);
        return AtomicResult::write_failed;
      }
      return AtomicResult::ok;
    case RenameResult::missing:
      // The target was removed right after the check.
      ops.remove_file(file->temp);
      return AtomicResult::target_changed;
    case RenameResult::exists:
    case RenameResult::failed:
      ops.remove_file(file->temp);
      return AtomicResult::write_failed;
  }
  // The commit file's name now holds what was in the target's place.
  FileIdentity out;
  if (ops.path_identity(file->temp, &out) && out == expected) {
    ops.remove_file(file->temp);
    return AtomicResult::ok;
  }
  // Another program replaced the target between the check and the exchange
  // (or what came out cannot be told): its file goes back into place.
  if (ops.exchange_files(file->temp, file->target) != RenameResult::done) {
    // The other file stays under the commit file's name rather than being
    // removed; a rename puts it back where it belongs.
    if (ops.rename_replace(file->temp, file->target) != 0) return AtomicResult::write_failed;
    return AtomicResult::target_changed;
  }
  FileIdentity back;
  if (ops.path_identity(file->temp, &back) && same_file(back, mine)) {
    ops.remove_file(file->temp);
  } else if (back.exists && mine.exists) {
    // A third file replaced ours in the meantime; it is the newest, and it
    // goes back into place. The one before it was replaced by it.
    if (ops.exchange_files(file->temp, file->target) == RenameResult::done) ops.remove_file(file->temp);
  }
  return AtomicResult::target_changed;
}

// The new file takes the place of a target that did not exist, only while
// its name is free: a file another program creates there first is kept.
AtomicResult rename_into_empty_place(AtomicFile *file) {
  const PlatformOps &ops = plat_ops();
  // A rename that keeps an existing file; where the file system refuses it,
  // a link that does the same.
  for (auto step : {ops.rename_new, ops.link_new}) {
    switch (step(file->temp, file->target)) {
      case RenameResult::done:
        return AtomicResult::ok;
      case RenameResult::exists:
        ops.remove_file(file->temp);
        return AtomicResult::target_changed;
      case RenameResult::unsupported:
        continue;
      case RenameResult::missing:
      case RenameResult::failed:
        ops.remove_file(file->temp);
        return AtomicResult::write_failed;
    }
  }
  // Neither is to be had: the name is checked right before the rename, and a
  // file another program creates between the two is replaced.
  FileIdentity now;
  if (!ops.path_identity(file->target, &now) || now.exists) {
    ops.remove_file(file->temp);
    return AtomicResult::target_changed;
  }
  if (ops.rename_replace(file->temp, file->target) != 0) {
    ops.remove_file(file->temp);
    return AtomicResult::write_failed;
  }
  return AtomicResult::ok;
}

}  // namespace

std::string directory_of(const std::string &path) {
  const std::size_t slash = last_separator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string atomic_temp_name(const std::string &target, uint64_t pid, uint32_t token) {
  char tail[48];
  std::snprintf(tail, sizeof tail, "%llu.%08x", static_cast<unsigned long long>(pid), static_cast<unsigned>(token));
  return target + kTempMark + tail;
}

std::string atomic_exchange_name(const std::string &temp, const FileIdentity &mine, const FileIdentity &expected) {
  char tail[96];
  std::snprintf(tail, sizeof tail, ".%llx-%llx.%llx-%llx", static_cast<unsigned long long>(mine.volume),
                static_cast<unsigned long long>(mine.index), static_cast<unsigned long long>(expected.volume),
                static_cast<unsigned long long>(expected.index));
  return temp + tail;
}

bool atomic_is_temp_name(const std::string &name, const std::string &target_name, uint64_t *pid,
                         CommitFileOwners *owners) {
  const std::string prefix = target_name + kTempMark;
  if (name.size() <= prefix.size() || !same_name(name.substr(0, prefix.size()), prefix)) return false;
  std::size_t at = prefix.size();
  uint64_t value = 0;
  std::size_t digits = 0;
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 19; ++at, ++digits) {
    value = value * 10 + static_cast<uint64_t>(name[at] - '0');
  }
  if (digits == 0 || at >= name.size() || name[at] != '.' || name.size() - at - 1 < 8) return false;
  for (++at; at < name.size() && name[at] != '.'; ++at) {
    if (!is_lower_hex(name[at]) || at >= prefix.size() + digits + 1 + 8) return false;
  }
  if (at != prefix.size() + digits + 1 + 8) return false;
  // The exchange's name: the new file's and the expected file's volume and
  // index, ".V-I.V-I".
  CommitFileOwners found;
  if (at < name.size()) {
    ++at;
    if (!read_hex(name, &at, '-', &found.new_volume) || at++ == name.size() ||
        !read_hex(name, &at, '.', &found.new_index) || at++ == name.size() ||
        !read_hex(name, &at, '-', &found.old_volume) || at++ == name.size() ||
        !read_hex(name, &at, '.', &found.old_index) || at != name.size()) {
      return false;
    }
    found.named = true;
  }
  *pid = value;
  if (owners != nullptr) *owners = found;
  return true;
}

std::FILE *atomic_store_file(const std::string &path) {
  const PlatformOps &ops = plat_ops();
  return ops.temp_file(atomic_temp_name(ops.final_target(path), ops.process_id(), ops.random_bits()));
}

AtomicResult atomic_begin(const std::string &path, AtomicFile *file, bool remove_leftovers) {
  const PlatformOps &ops = plat_ops();
  file->stream = nullptr;
  file->target = ops.final_target(path);
  file->temp = atomic_temp_name(file->target, ops.process_id(), ops.random_bits());
  // A target this process may not write fails as a write in place would.
  if (ops.check_writable(file->target) != 0) return AtomicResult::open_failed;
  if (remove_leftovers) remove_leftovers_of(file->target);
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
  // Taken before the replace, so that nothing can fail between the replace
  // and the directory sync but the sync itself.
  const std::string dir = directory_of(file->target);
  const bool synced = ops.sync_file(file->stream) == 0;
  // The new file as itself: the name it takes for the exchange carries it,
  // and it is known again after an exchange back.
  const bool exchanging = expected != nullptr && expected->exists;
  FileIdentity mine;
  if (synced && exchanging && !ops.stream_identity(file->stream, &mine)) mine = FileIdentity{};
  const bool closed = ops.close_file(file->stream) == 0;
  file->stream = nullptr;
  if (!synced || !closed) {
    ops.remove_file(file->temp);
    return AtomicResult::write_failed;
  }
  // The commit file's name is ours alone: what stands under it is the new file.
  if (exchanging && !mine.exists && !ops.path_identity(file->temp, &mine)) mine = FileIdentity{};
  AtomicResult result;
  if (expected == nullptr) {
    result = ops.rename_replace(file->temp, file->target) == 0 ? AtomicResult::ok : AtomicResult::write_failed;
    if (result != AtomicResult::ok) ops.remove_file(file->temp);
  } else if (exchanging) {
    result = exchange_into_place(file, *expected, mine);
  } else {
    result = rename_into_empty_place(file);
  }
  if (result != AtomicResult::ok) return result;
  // The new content is in place; a failed directory sync means it may not
  // survive a power loss, which the caller must hear about.
  if (ops.sync_dir(dir) != 0) return AtomicResult::unconfirmed;
  return AtomicResult::ok;
}

void atomic_abort(AtomicFile *file) {
  const PlatformOps &ops = plat_ops();
  if (file->stream != nullptr) ops.close_file(file->stream);
  file->stream = nullptr;
  if (!file->temp.empty()) ops.remove_file(file->temp);
}
