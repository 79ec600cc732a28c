/*
 * Runs the platform operations for real while recording those below a root directory, then
 * computes from the record which files a power loss could leave. The table's sim_ entries call the
 * native operation first or after a hook, and append an Op to the Recorder once it has succeeded.
 * From a snapshot and a prefix of that record, crash_states replays what is durable and what is
 * pending, then hands combinations of the two to a callback. File numbers tie the halves together:
 * start() and replay() both number the snapshot's files from 0 in map order, so the two must stay
 * in step.
 */
#include "tests/crash_sim.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace crash_sim {

namespace fs = std::filesystem;
using testing_util::read_bytes;
using testing_util::write_bytes;

namespace {

constexpr std::size_t kSector = 512;

// Purely lexical: symbolic links are not resolved, and the path need not exist, so a name can
// still be keyed after its file was removed or renamed away.
std::string key_of(const fs::path &path) { return path.lexically_normal().generic_string(); }

// "sub/x" gives "sub" and "x" gives ".", which is also how Recorder::relative spells the root. The
// two must agree, or a flush of the root would not match the operations pending in it.
std::string dir_of(const std::string &relative) {
  const std::size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : relative.substr(0, slash);
}

// Goes to the native table directly, so reading stamps here never adds to a record.
bool read_stamps(const std::string &path, FileStamps *stamps) {
  std::FILE *f = plat_native_ops().open_file(path, "rb", nullptr);
  if (f == nullptr) return false;
  const bool ok = plat_native_ops().get_file_stamps(f, stamps) == 0;
  plat_native_ops().close_file(f);
  return ok;
}

bool write_stamps(const std::string &path, const FileStamps &stamps) {
  // "rb+" opens for update without truncating; a "w" mode would empty the file whose stamps are
  // being set.
  std::FILE *f = plat_native_ops().open_file(path, "rb+", nullptr);
  if (f == nullptr) return false;
  const bool ok = plat_native_ops().set_file_stamps(f, &stamps) == 0;
  plat_native_ops().close_file(f);
  return ok;
}

// Gives the path as UTF-8 bytes in a plain string. In C++20 u8string holds char8_t, hence the copy
// through iterators.
std::string native_string(const fs::path &path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

// Files land in a map sorted by path, and that order decides their numbers later. Entries that are
// neither directories nor regular files are left out, and FileState::file stays -1.
PlantImage snapshot(const fs::path &root) {
  PlantImage image;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = key_of(entry.path().lexically_relative(root));
    if (entry.is_directory()) {
      image.dirs.insert(relative);
    } else if (entry.is_regular_file()) {
      FileState &file = image.files[relative];
      file.data = read_bytes(entry.path());
      read_stamps(native_string(entry.path()), &file.stamps);
    }
  }
  return image;
}

void materialize(const fs::path &root, const PlantImage &image) {
  for (const auto &entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  // Directories go before files, so that a file's parent exists when it is written.
  for (const std::string &dir : image.dirs) fs::create_directories(root / dir);
  for (const auto &[relative, file] : image.files) {
    const fs::path path = root / relative;
    write_bytes(path, file.data);
    // Stamps come after the data, because writing the data would move the write time again.
    write_stamps(native_string(path), file.stamps);
  }
}

// --- The recording table -------------------------------------------------------

namespace {

// The table's entries capture nothing, so they find their Recorder through the context pointer
// that the constructor stores in ops_.
Recorder &rec() { return testing_util::ops_context<Recorder>(); }

Op op_of(OpKind kind, const std::string &a = "", const std::string &b = "") {
  Op op;
  op.kind = kind;
  op.a = a;
  op.b = b;
  return op;
}

// The inode a stream writes, -1 when it is not recorded.
int inode_of(std::FILE *stream) {
  const auto found = rec().streams_.find(stream);
  return found == rec().streams_.end() ? -1 : found->second;
}

// A name moves to another: `to` takes the file under `from`.
void move_name(const std::string &from, const std::string &to) {
  auto &names = rec().names_;
  const auto found = names.find(from);
  if (found == names.end()) return;
  const int inode = found->second;
  // Erased before the insert, so that moving a name onto itself keeps it instead of deleting it.
  names.erase(found);
  names[to] = inode;
}

// The identity the table gives a file: its number's where it knows the file.
FileIdentity presented(FileIdentity identity) {
  if (!identity.exists) return identity;
  const auto found = rec().known_.find({identity.volume, identity.index});
  if (found == rec().known_.end()) return identity;
  identity.volume = kSimVolume;
  // File number 0 is presented as index 1 and number 4 as index 5, so no known file shows index 0.
  identity.index = static_cast<uint64_t>(found->second) + 1;
  return identity;
}

// Does not look at recording_: after stop() and adopt(), a later start still sees the identities
// of the recorded run.
bool sim_stream_identity(std::FILE *stream, FileIdentity *identity) {
  if (!plat_native_ops().stream_identity(stream, identity)) return false;
  *identity = presented(*identity);
  return true;
}

bool sim_path_identity(const std::string &path, FileIdentity *identity) {
  if (!plat_native_ops().path_identity(path, identity)) return false;
  *identity = presented(*identity);
  return true;
}

std::FILE *sim_create_exclusive(const std::string &path, const std::string &like) {
  Recorder &r = rec();
  const std::string relative = r.relative(path);
  // The hook runs before the native call, so another program's file can appear under this name
  // first and the creation then has to deal with it.
  if (r.recording_ && !relative.empty() && r.before_create) r.before_create(relative);
  std::FILE *f = plat_native_ops().create_exclusive(path, like);
  if (f == nullptr || !r.recording_ || relative.empty()) return f;
  // A fresh number even when the name was used before: numbers stand for files, not names, and are
  // not reused within a record.
  const int inode = r.next_inode_++;
  r.names_[relative] = inode;
  r.streams_[f] = inode;
  FileIdentity identity;
  if (plat_native_ops().stream_identity(f, &identity)) r.know(identity, inode);
  Op op = op_of(OpKind::create, relative);
  op.file = inode;
  plat_native_ops().get_file_stamps(f, &op.stamps);
  r.add(std::move(op));
  return f;
}

// Opening adds no Op. It ties the stream to the file's number, so that later writes, flushes and
// stamp changes through it can be recorded, "r+" modes included.
std::FILE *sim_open_file(const std::string &path, const char *mode, OpenFailure *failure) {
  Recorder &r = rec();
  std::FILE *f = plat_native_ops().open_file(path, mode, failure);
  const std::string relative = r.relative(path);
  if (f == nullptr || !r.recording_ || relative.empty()) return f;
  // Modes such as "w" and "a" may create or truncate, which no OpKind expresses. The open is
  // listed as unmodelled and its stream stays untied, so writes through it are not recorded.
  if (mode[0] != 'r') {
    r.unmodelled_.push_back(std::string("open \"") + mode + "\" " + relative);
    return f;
  }
  const auto found = r.names_.find(relative);
  if (found != r.names_.end()) r.streams_[f] = found->second;
  return f;
}

std::size_t sim_write_file(std::FILE *stream, const void *data, std::size_t size) {
  const int inode = rec().recording_ ? inode_of(stream) : -1;
  // The position must be read before the write, which moves it. 24 bytes written at position 1000
  // give offset 1000, not 1024.
  const long at = inode >= 0 ? std::ftell(stream) : 0;
  const std::size_t written = plat_native_ops().write_file(stream, data, size);
  if (inode < 0 || written == 0) return written;
  Op op = op_of(OpKind::write);
  op.file = inode;
  op.offset = static_cast<uint64_t>(at < 0 ? 0 : at);
  const auto *bytes = static_cast<const uint8_t *>(data);
  // After a short write, just the bytes the native call reported as written enter the record.
  op.data.assign(bytes, bytes + written);
  rec().add(std::move(op));
  return written;
}

int sim_sync_file(std::FILE *stream) {
  const int rc = plat_native_ops().sync_file(stream);
  const int inode = rec().recording_ ? inode_of(stream) : -1;
  // A failed flush is not recorded, so the replay goes on treating the file's data as losable.
  if (rc != 0 || inode < 0) return rc;
  Op op = op_of(OpKind::flush);
  op.file = inode;
  // Read after the flush: replay() takes these as the stamps now on the disk, including a write
  // time moved by the writes before it.
  plat_native_ops().get_file_stamps(stream, &op.stamps);
  rec().add(std::move(op));
  return rc;
}

int sim_close_file(std::FILE *stream) {
  // Forgotten before the close, since the C library may hand out the same FILE pointer for the
  // next file opened, whose writes would then be booked on this one.
  rec().streams_.erase(stream);
  return plat_native_ops().close_file(stream);
}

int sim_remove_file(const std::string &path) {
  Recorder &r = rec();
  const int rc = plat_native_ops().remove_file(path);
  const std::string relative = r.relative(path);
  if (rc != 0 || !r.recording_ || relative.empty()) return rc;
  r.names_.erase(relative);
  r.add(op_of(OpKind::remove, relative));
  return rc;
}

int sim_rename_replace(const std::string &from, const std::string &to) {
  Recorder &r = rec();
  const std::string a = r.relative(from);
  const std::string b = r.relative(to);
  // Called while the target still holds its old file. A foreign_replace made from the hook
  // therefore enters the record ahead of this rename.
  if (r.recording_ && !b.empty() && r.before_replace) r.before_replace(b);
  const int rc = plat_native_ops().rename_replace(from, to);
  // Both names must lie below the root; a rename across its border is carried out but not
  // recorded.
  if (rc != 0 || !r.recording_ || a.empty() || b.empty()) return rc;
  move_name(a, b);
  r.add(op_of(OpKind::rename, a, b));
  return rc;
}

RenameResult sim_exchange_files(const std::string &from, const std::string &to) {
  Recorder &r = rec();
  const std::string a = r.relative(from);
  const std::string b = r.relative(to);
  if (r.recording_ && !b.empty() && r.before_replace) r.before_replace(b);
  const RenameResult result = plat_native_ops().exchange_files(from, to);
  if (result != RenameResult::done || !r.recording_ || a.empty() || b.empty()) return result;
  auto &names = r.names_;
  const auto in_a = names.find(a);
  const auto in_b = names.find(b);
  // The names stay and their numbers change places, matching what OpKind::exchange does in
  // apply().
  if (in_a != names.end() && in_b != names.end()) std::swap(in_a->second, in_b->second);
  r.add(op_of(OpKind::exchange, a, b));
  return result;
}

RenameResult sim_rename_new(const std::string &from, const std::string &to) {
  Recorder &r = rec();
  const RenameResult result = plat_native_ops().rename_new(from, to);
  const std::string a = r.relative(from);
  const std::string b = r.relative(to);
  if (result != RenameResult::done || !r.recording_ || a.empty() || b.empty()) return result;
  move_name(a, b);
  // Recorded as a plain rename, since replaying it is the same: `b` ends up with the file of `a`.
  // No before_replace call is made here.
  r.add(op_of(OpKind::rename, a, b));
  return result;
}

RenameResult sim_link_new(const std::string &from, const std::string &to) {
  Recorder &r = rec();
  const RenameResult result = plat_native_ops().link_new(from, to);
  const std::string a = r.relative(from);
  const std::string b = r.relative(to);
  if (result != RenameResult::done || !r.recording_ || a.empty() || b.empty()) return result;
  // A second name, then (where it went) the removal of the first: two
  // operations, of which a power loss may keep the first alone.
  const auto found = r.names_.find(a);
  // Both names now hold one number, so a state that keeps the link but loses the removal shows the
  // same file identity under both.
  if (found != r.names_.end()) r.names_[b] = found->second;
  r.add(op_of(OpKind::link, a, b));
  // Whether the old name is gone is asked of the disk, so the record follows what link_new really
  // did.
  if (plat_native_ops().file_kind(from) == FileKind::missing) {
    r.names_.erase(a);
    r.add(op_of(OpKind::remove, a));
  }
  return result;
}

int sim_set_file_stamps(std::FILE *stream, const FileStamps *stamps) {
  const int rc = plat_native_ops().set_file_stamps(stream, stamps);
  const int inode = rec().recording_ ? inode_of(stream) : -1;
  if (rc != 0 || inode < 0) return rc;
  Op op = op_of(OpKind::set_stamps);
  op.file = inode;
  // The stamps as requested, not read back. They count as losable until the next flush of the
  // file.
  op.stamps = *stamps;
  rec().add(std::move(op));
  return rc;
}

int sim_sync_dir(const std::string &dir) {
  Recorder &r = rec();
  const int rc = plat_native_ops().sync_dir(dir);
  const std::string relative = r.relative(dir);
  if (rc == 0 && r.recording_ && !relative.empty()) r.add(op_of(OpKind::dir_flush, relative));
  return rc;
}

LockResult sim_try_lock(const std::string &dir, intptr_t *lock) {
  Recorder &r = rec();
  const LockResult result = plat_native_ops().try_lock(dir, lock);
  const std::string relative = r.relative(dir);
  if (result == LockResult::taken && r.recording_ && !relative.empty()) r.add(op_of(OpKind::lock, relative));
  return result;
}

}  // namespace

Recorder::Recorder(const fs::path &root, uint64_t process) : pid(process), root_(root) {
  root_key_ = key_of(fs::absolute(root));
  // Starts as a full copy of the native table, so operations not replaced below keep working
  // natively and unrecorded.
  ops_ = plat_native_ops();
  // The table points back at this object, which must outlive its use and stay at its address;
  // copying is deleted in the class.
  ops_.context = this;
  // Waits return at once, so retry pauses cost a test no time.
  ops_.pause_ms = [](unsigned) {};
  ops_.process_id = []() { return rec().pid; };
  // A number listed in `dead` is reported dead even if a real process happens to have it.
  ops_.process_alive = [](uint64_t id) { return rec().dead.count(id) == 0 && plat_native_ops().process_alive(id); };
  ops_.create_exclusive = sim_create_exclusive;
  ops_.open_file = sim_open_file;
  ops_.write_file = sim_write_file;
  ops_.sync_file = sim_sync_file;
  ops_.close_file = sim_close_file;
  ops_.remove_file = sim_remove_file;
  ops_.rename_replace = sim_rename_replace;
  ops_.exchange_files = sim_exchange_files;
  ops_.rename_new = sim_rename_new;
  ops_.link_new = sim_link_new;
  ops_.stream_identity = sim_stream_identity;
  ops_.path_identity = sim_path_identity;
  ops_.set_file_stamps = sim_set_file_stamps;
  ops_.sync_dir = sim_sync_dir;
  ops_.try_lock = sim_try_lock;
}

// Returns "." for the root itself and an empty string for a path outside it, which the table's
// entries take as "do not record".
std::string Recorder::relative(const std::string &native_path) const {
  const std::string full = key_of(fs::absolute(fs::path(native_path)));
  if (full == root_key_) return ".";
  // The slash keeps siblings out: with root "/t/plant", "/t/plant/a/b" gives "a/b", while
  // "/t/plant2/a" does not match.
  const std::string prefix = root_key_ + "/";
  if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0) return "";
  return full.substr(prefix.size());
}

void Recorder::start() {
  before_ = snapshot(root_);
  record_.clear();
  // Streams opened before this point are forgotten, so writes through them do not enter the new
  // record.
  streams_.clear();
  names_.clear();
  unmodelled_.clear();
  next_inode_ = 0;
  // Inodes of the files there are numbered in the snapshot's order, as
  // crash_states numbers them.
  known_.clear();
  for (const auto &entry : before_.files) {
    FileIdentity identity;
    if (plat_native_ops().path_identity(native_string(root_ / entry.first), &identity)) know(identity, next_inode_);
    // The number must be the one passed to know() just above, hence the increment comes here, and
    // also for a file whose identity could not be read.
    names_[entry.first] = next_inode_++;
  }
  recording_ = true;
}

void Recorder::know(const FileIdentity &identity, int inode) {
  // Assignment, not insert: a file system may give a freed index to a new file, and the latest
  // file must then win.
  if (identity.exists) known_[{identity.volume, identity.index}] = inode;
}

void Recorder::adopt(const PlantImage &image) {
  // The old real identities belong to files that materialize deleted, and the new files may have
  // been given the same ones.
  known_.clear();
  for (const auto &[relative, file] : image.files) {
    FileIdentity identity;
    // Files numbered -1, as in an image straight from snapshot(), keep their real identities.
    if (file.file >= 0 && plat_native_ops().path_identity(native_string(root_ / relative), &identity)) {
      know(identity, file.file);
    }
  }
}

void Recorder::foreign_replace(const std::string &relative, const Bytes &data) {
  const fs::path target = root_ / relative;
  const fs::path beside = target.string() + ".theirs";
  write_bytes(beside, data);
  // Bypasses the table, so before_replace, from which this may be called, is not entered again.
  fs::rename(beside, target);
  const int inode = next_inode_++;
  names_[relative] = inode;
  FileIdentity identity;
  if (plat_native_ops().path_identity(native_string(target), &identity)) know(identity, inode);
  Op op = op_of(OpKind::foreign_replace, relative);
  op.file = inode;
  op.data = data;
  read_stamps(native_string(target), &op.stamps);
  // One Op stands for the write, flush, rename and directory flush together, so no crash point
  // falls between them.
  record_.push_back(std::move(op));
}

// --- The states a power loss leaves ------------------------------------------------

namespace {

// `durable` is what the last flush left on the disk, `current` what the run has written since.
// Equal halves mean the file has nothing to lose.
struct Inode {
  Bytes durable;
  Bytes current;
  FileStamps durable_stamps;
  FileStamps current_stamps;
};

bool same_stamps(const FileStamps &a, const FileStamps &b) {
  return a.creation == b.creation && a.access == b.access && a.write == b.write;
}

// A name operation not yet made durable.
struct NameOp {
  OpKind kind;  // create (also a foreign file put in place), rename, exchange, remove
  std::string a;
  std::string b;
  int file = -1;
  std::string dir;
};

// An empty `b` means there is no second name and must not count as a match, or two unrelated
// creations would seem to depend on each other.
bool shares_a_name(const NameOp &x, const NameOp &y) {
  auto in = [](const NameOp &op, const std::string &name) { return op.a == name || (!op.b.empty() && op.b == name); };
  return in(y, x.a) || (!x.b.empty() && in(y, x.b));
}

void apply(const NameOp &op, std::map<std::string, int> &names) {
  switch (op.kind) {
    case OpKind::create:
      names[op.a] = op.file;
      break;
    case OpKind::remove:
      names.erase(op.a);
      break;
    case OpKind::rename: {
      const auto found = names.find(op.a);
      // With no file under the old name there is nothing to move, and the target keeps what it
      // has.
      if (found == names.end()) break;
      const int inode = found->second;
      names.erase(found);
      names[op.b] = inode;
      break;
    }
    case OpKind::link: {
      const auto found = names.find(op.a);
      if (found != names.end()) names[op.b] = found->second;
      break;
    }
    case OpKind::exchange: {
      const auto in_a = names.find(op.a);
      const auto in_b = names.find(op.b);
      const bool has_a = in_a != names.end();
      const bool has_b = in_b != names.end();
      // Both numbers are read before the erasures below, which invalidate the iterators. If just
      // one name exists, its file moves to the other name.
      const int file_a = has_a ? in_a->second : -1;
      const int file_b = has_b ? in_b->second : -1;
      names.erase(op.a);
      names.erase(op.b);
      if (has_a) names[op.b] = file_a;
      if (has_b) names[op.a] = file_b;
      break;
    }
    default:
      break;
  }
}

// `pending` keeps the order of the record. kept_subsets and apply rely on it, as an operation may
// build on names made by an earlier one.
struct Replay {
  std::map<int, Inode> files;
  std::map<std::string, int> durable_names;
  std::vector<NameOp> pending;

  void flush_dir(const std::string &dir) {
    std::vector<NameOp> rest;
    for (const NameOp &op : pending) {
      // Exact match: flushing "." does not settle operations in "sub".
      if (op.dir == dir) {
        apply(op, durable_names);
      } else {
        rest.push_back(op);
      }
    }
    pending = std::move(rest);
  }
};

Replay replay(const PlantImage &before, const std::vector<Op> &record, std::size_t crash_point) {
  Replay r;
  int inode = 0;
  for (const auto &[path, file] : before.files) {
    r.files[inode] = Inode{file.data, file.data, file.stamps, file.stamps};
    r.durable_names[path] = inode++;
  }
  // A crash point beyond the end of the record replays all of it.
  for (std::size_t k = 0; k < crash_point && k < record.size(); ++k) {
    const Op &op = record[k];
    switch (op.kind) {
      case OpKind::create:
        r.files[op.file] = Inode{{}, {}, op.stamps, op.stamps};
        r.pending.push_back({OpKind::create, op.a, "", op.file, dir_of(op.a)});
        break;
      case OpKind::write: {
        Bytes &data = r.files[op.file].current;
        const std::size_t end = static_cast<std::size_t>(op.offset) + op.data.size();
        // A write past the end fills the gap with zeros: 24 bytes at offset 512 of a 100-byte file
        // give 536 bytes, with 100 to 511 zero.
        if (data.size() < end) data.resize(end, 0);
        std::copy(op.data.begin(), op.data.end(), data.begin() + static_cast<std::ptrdiff_t>(op.offset));
        break;
      }
      case OpKind::flush: {
        Inode &file = r.files[op.file];
        file.durable = file.current;
        // The current stamps are set too, because writes move a file's times without an Op of
        // their own.
        file.durable_stamps = file.current_stamps = op.stamps;
        break;
      }
      case OpKind::set_stamps:
        r.files[op.file].current_stamps = op.stamps;
        break;
      case OpKind::rename:
      case OpKind::link:
      case OpKind::exchange:
      case OpKind::remove:
        // No file number is needed: apply() looks it up under the name, which depends on which
        // earlier operations were kept.
        r.pending.push_back({op.kind, op.a, op.b, -1, dir_of(op.a)});
        break;
      case OpKind::dir_flush:
        r.flush_dir(op.a);
        break;
      case OpKind::foreign_replace:
        r.files[op.file] = Inode{op.data, op.data, op.stamps, op.stamps};
        r.pending.push_back({OpKind::create, op.a, "", op.file, dir_of(op.a)});
        // The other program's directory flush also makes the run's own earlier pending operations
        // in that directory durable.
        r.flush_dir(dir_of(op.a));
        break;
      case OpKind::lock:
        break;
    }
  }
  return r;
}

// The subsets of the pending name operations that a power loss may keep,
// as bit masks.
std::vector<uint64_t> kept_subsets(const std::vector<NameOp> &pending, const Bounds &bounds) {
  const std::size_t n = pending.size();
  std::vector<uint64_t> masks;
  if (n > bounds.subset_names || n >= 63) {
    // Prefixes alone: k of 0, 1, 2, 3 gives masks 0, 1, 3, 7, so n operations give n + 1 masks
    // instead of up to 2^n. The bound of 64 keeps the shift defined.
    for (std::size_t k = 0; k <= n && k < 64; ++k) masks.push_back((uint64_t{1} << k) - 1);
    return masks;
  }
  for (uint64_t mask = 0; mask < (uint64_t{1} << n); ++mask) {
    bool closed = true;
    for (std::size_t j = 0; j < n && closed; ++j) {
      if ((mask >> j & 1) == 0) continue;
      for (std::size_t i = 0; i < j && closed; ++i) {
        // A kept operation needs each earlier one that shares a name with it. With pending "create
        // t", "rename t to c", "remove u", masks 2 and 6 keep the rename without the creation and
        // are refused; 0, 1, 3, 4, 5 and 7 remain.
        if ((mask >> i & 1) == 0 && shares_a_name(pending[i], pending[j])) closed = false;
      }
    }
    if (closed) masks.push_back(mask);
  }
  return masks;
}

// What a power loss may leave of a file's data.
std::vector<Bytes> data_choices(const Inode &file, const Bounds &bounds) {
  if (file.current == file.durable) return {file.durable};
  std::vector<Bytes> choices{file.durable};
  const Bytes &from = file.durable;
  const Bytes &to = file.current;
  // New bytes up to the boundary and old bytes after it. If the old file is longer than the
  // boundary, its tail survives.
  auto cut = [&](std::size_t boundary) {
    Bytes data = from;
    const std::size_t kept = std::min(boundary, to.size());
    if (data.size() < kept) data.resize(kept, 0);
    std::copy(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(kept), data.begin());
    return data;
  };
  // 1300 bytes have boundaries at 512 and 1024. 1024 bytes have just the one at 512, since a cut
  // at the end would equal the whole file.
  const std::size_t boundaries = to.size() == 0 ? 0 : (to.size() - 1) / kSector;  // 512, 1024, ... below the end
  const std::size_t taken = std::min(boundaries, bounds.cuts);
  for (std::size_t k = 1; k <= taken; ++k) {
    // Spreads the cuts when there are more boundaries than allowed: with 9 boundaries and 3 cuts,
    // the indexes are 10/4, 20/4 and 30/4, that is 2, 5 and 7.
    const std::size_t index = taken == boundaries ? k : k * (boundaries + 1) / (taken + 1);
    if (index >= 1) choices.push_back(cut(index * kSector));
  }
  choices.push_back(to);
  // The stricter variant: one unflushed sector lost, the rest kept.
  std::size_t dropped = 0;
  for (std::size_t at = 0; at < to.size() && dropped < bounds.sector_drops; at += kSector) {
    const std::size_t end = std::min(at + kSector, to.size());
    // The size test comes first, so that std::equal does not read beyond the end of the old data.
    const bool dirty = end > from.size() || !std::equal(to.begin() + static_cast<std::ptrdiff_t>(at),
                                                        to.begin() + static_cast<std::ptrdiff_t>(end),
                                                        from.begin() + static_cast<std::ptrdiff_t>(at));
    if (!dirty) continue;
    Bytes data = to;
    // A lost sector shows the old bytes, or zeros where the old file had ended. Growing from 600
    // to 1024 bytes and losing the second sector leaves old bytes up to 599 and zeros after.
    for (std::size_t i = at; i < end; ++i) data[i] = i < from.size() ? from[i] : 0;
    choices.push_back(std::move(data));
    ++dropped;
  }
  return choices;
}

}  // namespace

std::size_t crash_states(const PlantImage &before, const std::vector<Op> &record, std::size_t crash_point,
                         const Bounds &bounds, const std::function<void(const PlantImage &)> &visit) {
  const Replay r = replay(before, record, crash_point);
  const std::vector<uint64_t> masks = kept_subsets(r.pending, bounds);

  // For each kept subset: the names, and the choices of each file under them.
  struct Layout {
    std::map<std::string, int> names;
    std::vector<std::pair<std::vector<Bytes>, std::vector<FileStamps>>> choices;  // by name, in names' order
    uint64_t count = 1;
  };
  std::vector<Layout> layouts;
  uint64_t total = 0;
  for (const uint64_t mask : masks) {
    Layout layout;
    layout.names = r.durable_names;
    for (std::size_t i = 0; i < r.pending.size(); ++i) {
      // Kept operations are applied in record order on top of the durable names.
      if (mask >> i & 1) apply(r.pending[i], layout.names);
    }
    for (const auto &entry : layout.names) {
      const Inode &file = r.files.at(entry.second);
      std::vector<FileStamps> stamps{file.durable_stamps};
      if (!same_stamps(file.current_stamps, file.durable_stamps)) stamps.push_back(file.current_stamps);
      layout.choices.emplace_back(data_choices(file, bounds), std::move(stamps));
      // Choices multiply: a file with 3 data and 2 stamp variants beside one with 2 and 1 gives 12
      // states for this layout.
      layout.count *= layout.choices.back().first.size() * layout.choices.back().second.size();
    }
    total += layout.count;
    layouts.push_back(std::move(layout));
  }

  // Every combination when they are few, else an even stride through them.
  const uint64_t wanted = std::min<uint64_t>(total, bounds.states_per_point);
  std::size_t given = 0;
  for (uint64_t n = 0; n < wanted; ++n) {
    // With 1000 combinations and 256 wanted, n of 0, 1, 2 picks 0, 3, 7, and the last picks 996.
    // Index 0 is included whenever a state is given: no pending name kept, and durable data and
    // stamps throughout.
    uint64_t index = wanted == total ? n : n * total / wanted;
    // The index counts across the layouts laid end to end; whole layouts are subtracted until it
    // falls inside one. As it is below the total, the search ends in time.
    std::size_t which = 0;
    while (index >= layouts[which].count) index -= layouts[which++].count;
    const Layout &layout = layouts[which];
    PlantImage image;
    // Directories come straight from the snapshot, because no OpKind creates or removes one.
    image.dirs = before.dirs;
    std::size_t f = 0;
    for (const auto &entry : layout.names) {
      const auto &[data, stamps] = layout.choices[f++];
      // The index is read as a number with mixed digits, the first file's data turning fastest.
      // With 3 data and 2 stamp variants, index 4 picks data 1 and stamps 1.
      const uint64_t pick_data = index % data.size();
      index /= data.size();
      const uint64_t pick_stamps = index % stamps.size();
      index /= stamps.size();
      // The file number goes along, so that adopt() can restore the identity after the state is
      // written back.
      image.files[entry.first] = FileState{data[pick_data], stamps[pick_stamps], entry.second};
    }
    visit(image);
    ++given;
  }
  return given;
}

std::string describe(const Op &op) {
  switch (op.kind) {
    case OpKind::create: return "create " + op.a + " #" + std::to_string(op.file);
    case OpKind::write: return "write #" + std::to_string(op.file) + " @" + std::to_string(op.offset) + "+" +
                               std::to_string(op.data.size());
    case OpKind::flush: return "flush #" + std::to_string(op.file);
    case OpKind::rename: return "rename " + op.a + " -> " + op.b;
    case OpKind::link: return "link " + op.a + " as " + op.b;
    case OpKind::exchange: return "exchange " + op.a + " <-> " + op.b;
    case OpKind::remove: return "remove " + op.a;
    case OpKind::set_stamps: return "set stamps #" + std::to_string(op.file);
    case OpKind::dir_flush: return "flush dir " + op.a;
    case OpKind::lock: return "lock " + op.a;
    case OpKind::foreign_replace: return "another program replaces " + op.a;
  }
  // Reached just for a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new kind is not handled.
  return "?";
}

}  // namespace crash_sim
