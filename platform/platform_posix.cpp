// The POSIX side of the platform seam.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "platform/platform.h"

namespace {

bool posix_get_env(const char *name, std::string *value) {
  const char *v = std::getenv(name);
  if (v == nullptr) return false;
  *value = v;
  return true;
}

// Settings of the installation are environment variables of the same name,
// taken whole.
std::string posix_setting_lookup(const char *name) {
  std::string value;
  posix_get_env(name, &value);
  return value;
}

uint64_t stamp_of(const struct timespec &ts) {
  return static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}

struct timespec timespec_of(uint64_t stamp) {
  const int64_t ns = static_cast<int64_t>(stamp);
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000L;
    ts.tv_sec -= 1;
  }
  return ts;
}

// POSIX keeps no settable creation time, and its last-access time moves on
// reads; all three stamps are the last-write time, so that only a write makes
// two files differ.
int posix_get_file_stamps(std::FILE *stream, FileStamps *stamps) {
  struct stat st {};
  if (fstat(fileno(stream), &st) != 0) return -1;
  const uint64_t write = stamp_of(st.st_mtim);
  stamps->creation = write;
  stamps->access = write;
  stamps->write = write;
  return 0;
}

int posix_set_file_stamps(std::FILE *stream, const FileStamps *stamps) {
  const struct timespec times[2] = {timespec_of(stamps->access), timespec_of(stamps->write)};
  return futimens(fileno(stream), times) == 0 ? 0 : -1;
}

// There is no console code page on POSIX; the request is recorded and
// changes nothing.
ConsoleCodePages g_console;

int posix_set_console_output_cp(unsigned code_page) {
  g_console.output = code_page;
  return 0;
}

int posix_set_console_input_cp(unsigned code_page) {
  g_console.input = code_page;
  return 0;
}

void posix_pause_ms(unsigned ms) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::FILE *posix_temp_file(const std::string &path) {
  int fd = -1;
#ifdef O_TMPFILE
  // A file without a name: nothing to remove, whatever happens.
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    // The kernel or the file system has no such files.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // Unlinked at once: the store vanishes with the process.
    unlink(path.c_str());
  }
  std::FILE *f = fdopen(fd, "w+b");
  if (f == nullptr) close(fd);
  return f;
}

bool posix_make_temp_dir(std::string *path) {
  std::string dir;
  if (!posix_get_env("TMPDIR", &dir) || dir.empty()) dir = "/tmp";
  std::string name = dir + "/ctcheckXXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return false;
  *path = buf.data();
  return true;
}

int posix_make_dir(const std::string &path) { return mkdir(path.c_str(), 0700) == 0 ? 0 : -1; }

int posix_remove_dir(const std::string &path) { return rmdir(path.c_str()) == 0 ? 0 : -1; }

FileKind posix_file_kind(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return FileKind::missing;
  if (S_ISREG(st.st_mode)) return FileKind::regular;
  if (S_ISDIR(st.st_mode)) return FileKind::directory;
  return FileKind::other;
}

int posix_file_attributes(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return 0;
  return access(path.c_str(), W_OK) == 0 ? 3 : 1;
}

bool posix_current_dir(std::string *dir) {
  std::vector<char> buf(256);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      *dir = buf.data();
      return true;
    }
    if (errno != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
}

bool posix_directory_name(const std::string &path, std::string *name) {
  char *full = realpath(path.c_str(), nullptr);
  if (full == nullptr) return false;
  std::string resolved(full);
  std::free(full);
  const std::size_t slash = resolved.find_last_of('/');
  *name = slash == std::string::npos || slash + 1 == resolved.size() ? resolved : resolved.substr(slash + 1);
  return !name->empty();
}

bool posix_path_to_utf8(const std::string &, std::string *) { return false; }

bool posix_list_dir(const std::string &dir, std::vector<std::string> *names) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return false;
  try {
    names->clear();
    while (const struct dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
  } catch (const std::bad_alloc &) {
    // The caller hears of the memory shortage; the directory is closed.
    closedir(d);
    throw;
  }
  closedir(d);
  return true;
}

// A file opened for reading: without waiting (a FIFO without a writer would
// block a plain open), then kept only when it is a regular file. A file
// opened for reading only is read without moving its last-access time where
// the system allows that (Linux: to the file's owner and to a privileged
// process; anyone else gets a plain open).
std::FILE *open_regular(const std::string &path, const char *mode, bool *missing) {
  const bool update = std::strchr(mode, '+') != nullptr;
  const int flags = (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
#ifdef O_NOATIME
  if (!update) {
    fd = open(path.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags);
  } else {
    fd = open(path.c_str(), flags);
  }
#else
  fd = open(path.c_str(), flags);
#endif
  if (fd < 0) {
    *missing = errno == ENOENT;
    return nullptr;
  }
  struct stat st {};
  std::FILE *f = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    f = fdopen(fd, mode);
  }
  if (f == nullptr) close(fd);
  return f;
}

std::FILE *posix_open_file(const std::string &path, const char *mode, OpenFailure *failure) {
  bool missing = false;
  std::FILE *f = nullptr;
  if (mode[0] == 'r') {
    f = open_regular(path, mode, &missing);
  } else {
    f = std::fopen(path.c_str(), mode);
    missing = f == nullptr && errno == ENOENT;
  }
  if (failure != nullptr) {
    *failure = f != nullptr ? OpenFailure::none : missing ? OpenFailure::missing : OpenFailure::other;
  }
  return f;
}

// The stream's own indicators say what stopped the read; they are cleared
// first, so that they tell of this read alone.
std::size_t posix_read_file(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  std::clearerr(stream);
  const std::size_t got = std::fread(data, 1, size, stream);
  *end = std::ferror(stream) ? ReadEnd::error : std::feof(stream) ? ReadEnd::end_of_file : ReadEnd::none;
  return got;
}

std::size_t posix_write_file(std::FILE *stream, const void *data, std::size_t size) {
  return std::fwrite(data, 1, size, stream);
}

int posix_sync_file(std::FILE *stream) {
  if (std::fflush(stream) != 0) return -1;
  return fsync(fileno(stream)) == 0 ? 0 : -1;
}

int posix_close_file(std::FILE *stream) { return std::fclose(stream) == 0 ? 0 : -1; }

// Removes files only; a directory of the same name stays.
int posix_remove_file(const std::string &path) { return unlink(path.c_str()) == 0 ? 0 : -1; }

std::string posix_final_target(const std::string &path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(target.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) break;
    const std::string link(buf.data(), static_cast<std::size_t>(n));
    if (link[0] == '/') {
      target = link;
    } else {
      const std::size_t slash = target.find_last_of('/');
      target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
  }
  return target;
}

FileIdentity identity_of(const struct stat &st) {
  FileIdentity identity;
  identity.exists = true;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<uint64_t>(st.st_size);
  identity.write_time = stamp_of(st.st_mtim);
  return identity;
}

bool posix_stream_identity(std::FILE *stream, FileIdentity *identity) {
  struct stat st {};
  if (fstat(fileno(stream), &st) != 0) return false;
  *identity = identity_of(st);
  return true;
}

bool posix_path_identity(const std::string &path, FileIdentity *identity) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *identity = FileIdentity{};
    return errno == ENOENT || errno == ENOTDIR;
  }
  *identity = identity_of(st);
  return true;
}

LockResult posix_try_lock(const std::string &dir, intptr_t *lock) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LockResult::unavailable;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? LockResult::busy : LockResult::unavailable;
  }
  *lock = fd;
  return LockResult::taken;
}

// Closing the descriptor releases the lock.
void posix_unlock(intptr_t lock) { close(static_cast<int>(lock)); }

std::FILE *posix_create_exclusive(const std::string &path, const std::string &like) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (stat(like.c_str(), &st) == 0) {
    // Owner first: changing it may clear set-id bits that the mode restores.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not allowed for this process; the file keeps the creator's owner.
    }
    fchmod(fd, st.st_mode & 07777);
  }
  std::FILE *f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(path.c_str());
  }
  return f;
}

int posix_check_writable(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  if (!S_ISREG(st.st_mode)) return -1;
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

int posix_rename_replace(const std::string &from, const std::string &to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

// What the error of a rename or link that must not replace its destination
// says; `cannot` is the error by which the call says that the file system
// cannot do it (besides ENOSYS, the kernel cannot, and EOPNOTSUPP).
RenameResult refused_rename(int error, int cannot) {
  if (error == cannot || error == ENOSYS || error == EOPNOTSUPP) return RenameResult::unsupported;
  switch (error) {
    case EEXIST:
      return RenameResult::exists;
    case ENOENT:
      return RenameResult::missing;
    default:
      return RenameResult::failed;
  }
}

#if defined(__linux__) && defined(SYS_renameat2)
// The flags of renameat2 (linux/fs.h), named here so that older C library
// headers do not matter.
constexpr unsigned kRenameNoReplace = 1u << 0;
constexpr unsigned kRenameExchange = 1u << 1;

RenameResult renameat2_result(const std::string &from, const std::string &to, unsigned flags) {
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return RenameResult::done;
  // EINVAL: the file system cannot rename so.
  return refused_rename(errno, EINVAL);
}

RenameResult posix_exchange_files(const std::string &a, const std::string &b) {
  return renameat2_result(a, b, kRenameExchange);
}

RenameResult posix_rename_new(const std::string &from, const std::string &to) {
  return renameat2_result(from, to, kRenameNoReplace);
}
#else
RenameResult posix_exchange_files(const std::string &, const std::string &) { return RenameResult::unsupported; }
RenameResult posix_rename_new(const std::string &, const std::string &) { return RenameResult::unsupported; }
#endif

RenameResult posix_link_new(const std::string &from, const std::string &to) {
  // EPERM: the file system has no hard links (FAT, some network and
  // user-space file systems).
  if (link(from.c_str(), to.c_str()) != 0) return refused_rename(errno, EPERM);
  unlink(from.c_str());
  return RenameResult::done;
}

uint64_t posix_process_id() { return static_cast<uint64_t>(getpid()); }

// A process that exists but may not be signalled by this one is alive too.
bool posix_process_alive(uint64_t pid) {
  if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

uint32_t posix_random_bits() {
  try {
    std::random_device device;
    return static_cast<uint32_t>(device());
  } catch (const std::exception &) {
    return 0;
  }
}

int posix_sync_dir(const std::string &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int rc = fsync(fd);
  close(fd);
  return rc == 0 ? 0 : -1;
}

// Large pages are 2 MB on the processors this runs on. Mappings are laid on
// that boundary and span whole large pages, so that the system can back
// every touched part of them with large pages (pages never touched cost
// nothing).
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t mapped_length(std::size_t size) {
  return size == 0 ? kLargePage : (size + kLargePage - 1) / kLargePage * kLargePage;
}

void *posix_map_memory(std::size_t size) {
  if (size > SIZE_MAX - 2 * kLargePage) return nullptr;
  const std::size_t length = mapped_length(size);
  const std::size_t span = length + kLargePage;
  void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (first + kLargePage - 1) / kLargePage * kLargePage;
  if (start > first) munmap(raw, start - first);
  const uintptr_t end = first + span;
  if (end > start + length) munmap(reinterpret_cast<void *>(start + length), end - (start + length));
#ifdef MADV_HUGEPAGE
  // Only a hint: where large pages are not to be had, small ones serve.
  madvise(reinterpret_cast<void *>(start), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void *>(start);
}

void posix_unmap_memory(void *memory, std::size_t size) {
  if (memory != nullptr) munmap(memory, mapped_length(size));
}

const PlatformOps kPosixOps = {
    .setting_lookup = posix_setting_lookup,
    .get_env = posix_get_env,
    .get_file_stamps = posix_get_file_stamps,
    .set_file_stamps = posix_set_file_stamps,
    .set_console_output_cp = posix_set_console_output_cp,
    .set_console_input_cp = posix_set_console_input_cp,
    .pause_ms = posix_pause_ms,
    .temp_file = posix_temp_file,
    .file_kind = posix_file_kind,
    .file_attributes = posix_file_attributes,
    .current_dir = posix_current_dir,
    .directory_name = posix_directory_name,
    .path_to_utf8 = posix_path_to_utf8,
    .list_dir = posix_list_dir,
    .open_file = posix_open_file,
    .read_file = posix_read_file,
    .write_file = posix_write_file,
    .sync_file = posix_sync_file,
    .close_file = posix_close_file,
    .remove_file = posix_remove_file,
    .stream_identity = posix_stream_identity,
    .path_identity = posix_path_identity,
    .try_lock = posix_try_lock,
    .unlock = posix_unlock,
    .final_target = posix_final_target,
    .create_exclusive = posix_create_exclusive,
    .check_writable = posix_check_writable,
    .rename_replace = posix_rename_replace,
    .sync_dir = posix_sync_dir,
    .exchange_files = posix_exchange_files,
    .rename_new = posix_rename_new,
    .link_new = posix_link_new,
    .process_id = posix_process_id,
    .process_alive = posix_process_alive,
    .random_bits = posix_random_bits,
    .map_memory = posix_map_memory,
    .unmap_memory = posix_unmap_memory,
    .make_temp_dir = posix_make_temp_dir,
    .make_dir = posix_make_dir,
    .remove_dir = posix_remove_dir,
};

}  // namespace

const PlatformOps &plat_native_ops() { return kPosixOps; }

ConsoleCodePages plat_console_code_pages() { return g_console; }

#endif  // !_WIN32
