// The Windows side of the platform seam.
#ifdef _WIN32

// rand_s, the system's random numbers, for names of temporary files.
#define _CRT_RAND_S

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace {

// --- Texts -----------------------------------------------------------------

// Paths are 8-bit texts in the ANSI code page, as the C runtime's fopen takes
// them; the wide system calls get them converted.
std::wstring wide(const std::string &text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t *text, std::size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::string narrow(const std::wstring &text) { return narrow(text.data(), text.size()); }

HANDLE handle_of(std::FILE *stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// A stream over a handle from CreateFileW; the stream owns the handle
// afterwards. nullptr (and the handle closed) on failure.
std::FILE *stream_of(HANDLE handle, int flags, const char *mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE *stream = _fdopen(fd, mode);
  if (stream == nullptr) _close(fd);
  return stream;
}

// --- Settings and environment ----------------------------------------------

bool win_get_env(const char *name, std::string *value) {
  const char *v = std::getenv(name);
  if (v == nullptr) return false;
  *value = v;
  return true;
}

// The setting lookup of the product's kernel library, exported by ordinal.
constexpr const char *kKernelLibrary = "ZIDUZUDU.dll";
constexpr WORD kLookupOrdinal = 102;
constexpr int kSettingCapacity = 80;
using SettingLookup = int(WINAPI *)(const char *name, char *buffer, int capacity);

// Loaded once, on the first lookup, and kept for the life of the process.
SettingLookup kernel_lookup() {
  static const SettingLookup lookup = []() -> SettingLookup {
    // A library that cannot be loaded must not stop the start-up with a
    // message box: the program runs at every start of the driver.
    DWORD old_mode = 0;
    const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode) != 0;
    HMODULE library = LoadLibraryA(kKernelLibrary);
    if (quiet) SetThreadErrorMode(old_mode, nullptr);
    if (library == nullptr) return nullptr;
    FARPROC entry = GetProcAddress(library, MAKEINTRESOURCEA(kLookupOrdinal));
    if (entry == nullptr) {
      FreeLibrary(library);
      return nullptr;
    }
    // Through the generic function pointer type: the export's own type is
    // known only by convention.
    return reinterpret_cast<SettingLookup>(reinterpret_cast<void (*)()>(entry));
  }();
  return lookup;
}

// A setting from the kernel library into its 80-byte buffer; without the
// library (or a library of the other architecture) the environment variable
// of the same name, whole.
std::string win_setting_lookup(const char *name) {
  const SettingLookup lookup = kernel_lookup();
  if (lookup == nullptr) {
    std::string value;
    win_get_env(name, &value);
    return value;
  }
  char buffer[kSettingCapacity] = {};
  lookup(name, buffer, kSettingCapacity);
  // Whatever the library stored, the text ends inside the buffer.
  buffer[kSettingCapacity - 1] = '\0';
  return buffer;
}

// --- File stamps -----------------------------------------------------------

uint64_t stamp_of(const FILETIME &t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | static_cast<uint64_t>(t.dwLowDateTime);
}

FILETIME filetime_of(uint64_t stamp) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(stamp & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(stamp >> 32);
  return t;
}

int win_get_file_stamps(std::FILE *stream, FileStamps *stamps) {
  FILETIME creation;
  FILETIME access;
  FILETIME write;
  if (!GetFileTime(handle_of(stream), &creation, &access, &write)) return -1;
  stamps->creation = stamp_of(creation);
  stamps->access = stamp_of(access);
  stamps->write = stamp_of(write);
  return 0;
}

int win_set_file_stamps(std::FILE *stream, const FileStamps *stamps) {
  const FILETIME creation = filetime_of(stamps->creation);
  const FILETIME access = filetime_of(stamps->access);
  const FILETIME write = filetime_of(stamps->write);
  return SetFileTime(handle_of(stream), &creation, &access, &write) ? 0 : -1;
}

// --- Console -----------------------------------------------------------------

// What was asked for is recorded whether or not the process has a console.
ConsoleCodePages g_console;

int win_set_console_output_cp(unsigned code_page) {
  g_console.output = code_page;
  return SetConsoleOutputCP(code_page) ? 0 : -1;
}

int win_set_console_input_cp(unsigned code_page) {
  g_console.input = code_page;
  return SetConsoleCP(code_page) ? 0 : -1;
}

void win_pause_ms(unsigned ms) { Sleep(ms); }

// --- Temporary files ---------------------------------------------------------

std::wstring temp_dir() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return {};
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(n + 1);
  }
}

// `dir` + `prefix` + 64 random bits in hexadecimal + `suffix`: a name no
// other process picks; false when the system gives no random numbers.
bool random_name(const std::wstring &dir, const wchar_t *prefix, const wchar_t *suffix, std::wstring *path) {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) return false;
  wchar_t bits[17];
  swprintf(bits, sizeof bits / sizeof bits[0], L"%08x%08x", high, low);
  *path = dir + prefix + bits + suffix;
  return true;
}

// A store under the name the caller chose, created exclusively; the system
// deletes it when its handle closes, also when the process ends without
// closing it.
std::FILE *win_temp_file(const std::string &path) {
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return stream_of(h, _O_RDWR | _O_BINARY, "w+b");
}

// A directory under a random name in the system's temporary directory,
// created exclusively.
bool win_make_temp_dir(std::string *path) {
  const std::wstring dir = temp_dir();
  if (dir.empty()) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring candidate;
    if (!random_name(dir, L"ctcheck", L"", &candidate)) return false;
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      *path = narrow(candidate);
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

int win_make_dir(const std::string &path) { return CreateDirectoryW(wide(path).c_str(), nullptr) ? 0 : -1; }

int win_remove_dir(const std::string &path) { return RemoveDirectoryW(wide(path).c_str()) ? 0 : -1; }

// --- Files and directories ---------------------------------------------------

FileKind win_file_kind(const std::string &path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::other;
  // Device names ("CON", "NUL", "COM1") and pipes answer with file
  // attributes too; only a file on a disk is a regular file.
  HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FileKind::regular;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

int win_file_attributes(const std::string &path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) return 0;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return 1;
  return 3;
}

bool win_current_dir(std::string *dir) {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return false;
    if (n < buf.size()) {
      *dir = narrow(buf.data(), n);
      return true;
    }
    buf.resize(n + 1);
  }
}

bool win_directory_name(const std::string &path, std::string *name) {
  const std::wstring given = wide(path.empty() ? std::string(".") : path);
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD n = 0;
  for (;;) {
    n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return false;
    if (n < buf.size()) break;
    buf.resize(n + 1);
  }
  std::wstring full(buf.data(), n);
  while (full.size() > 1 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  const std::size_t cut = full.find_last_of(L"\\/");
  const std::wstring last = cut == std::wstring::npos ? full : full.substr(cut + 1);
  if (last.empty()) return false;
  const int size = WideCharToMultiByte(CP_UTF8, 0, last.data(), static_cast<int>(last.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  name->assign(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, last.data(), static_cast<int>(last.size()), name->data(), size, nullptr, nullptr);
  return true;
}

bool win_path_to_utf8(const std::string &path, std::string *utf8) {
  utf8->clear();
  if (path.empty()) return true;
  const std::wstring text = wide(path);
  if (text.empty()) return false;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  utf8->assign(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8->data(), size, nullptr, nullptr);
  return true;
}

bool win_list_dir(const std::string &dir, std::vector<std::string> *names) {
  std::wstring pattern = wide(dir);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty directory still has "." and ".."; only a drive root can list
    // nothing at all.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    names->clear();
    return true;
  }
  try {
    names->clear();
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names->push_back(narrow(name));
    } while (FindNextFileW(find, &entry));
  } catch (const std::bad_alloc &) {
    // The caller hears of the memory shortage; the search is closed.
    FindClose(find);
    throw;
  }
  FindClose(find);
  return true;
}

// The C runtime's fopen with the mode as given: "r" reads in text mode
// (CR LF read as LF, Ctrl-Z ends the file), "rb" in binary mode.
// A mode that reads keeps only a file on a disk: a device (CON, NUL, COM1
// ...), a pipe or a directory is refused, so no read can wait for input.
// A file opened for reading only keeps its last-access time: the handle may
// set the file's times, and the last-access time is frozen on it at once
// (SetFileTime with all bits set), so that no read through it moves the
// time. Where the handle may not set times, the file is opened for reading
// alone. Either way another program may replace or remove the file while it
// is read, as on POSIX: a reader never makes a run's commit fail.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::FILE *open_keeping_last_access(const std::wstring &path, const char *mode) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const FILETIME keep = {0xFFFFFFFFu, 0xFFFFFFFFu};
  if (GetFileType(h) != FILE_TYPE_DISK || !SetFileTime(h, nullptr, &keep, nullptr)) {
    CloseHandle(h);
    return nullptr;
  }
  const bool binary = std::strchr(mode, 'b') != nullptr;
  return stream_of(h, _O_RDONLY | (binary ? _O_BINARY : _O_TEXT), mode);
}

// A file opened for reading alone, shared as above; `missing` says whether
// it, or a directory on its path, does not exist.
std::FILE *open_for_reading(const std::wstring &path, const char *mode, bool *missing) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  const bool binary = std::strchr(mode, 'b') != nullptr;
  return stream_of(h, _O_RDONLY | (binary ? _O_BINARY : _O_TEXT), mode);
}

std::FILE *win_open_file(const std::string &path, const char *mode, OpenFailure *failure) {
  const std::wstring name = wide(path);
  const bool read_only = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
  std::FILE *f = read_only ? open_keeping_last_access(name, mode) : nullptr;
  bool missing = false;
  if (f == nullptr && read_only) {
    f = open_for_reading(name, mode, &missing);
  } else if (f == nullptr) {
    f = _wfopen(name.c_str(), wide(mode).c_str());
    missing = f == nullptr && errno == ENOENT;
  }
  if (f != nullptr && mode[0] == 'r' && GetFileType(handle_of(f)) != FILE_TYPE_DISK) {
    std::fclose(f);
    f = nullptr;
  }
  if (failure != nullptr) {
    *failure = f != nullptr ? OpenFailure::none : missing ? OpenFailure::missing : OpenFailure::other;
  }
  return f;
}

// The stream's own indicators say what stopped the read; they are cleared
// first, so that they tell of this read alone.
std::size_t win_read_file(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  std::clearerr(stream);
  const std::size_t got = std::fread(data, 1, size, stream);
  *end = std::ferror(stream) ? ReadEnd::error : std::feof(stream) ? ReadEnd::end_of_file : ReadEnd::none;
  return got;
}

std::size_t win_write_file(std::FILE *stream, const void *data, std::size_t size) {
  return std::fwrite(data, 1, size, stream);
}

int win_sync_file(std::FILE *stream) {
  if (std::fflush(stream) != 0) return -1;
  return FlushFileBuffers(handle_of(stream)) ? 0 : -1;
}

int win_close_file(std::FILE *stream) { return std::fclose(stream) == 0 ? 0 : -1; }

// Removes files only; a directory of the same name stays.
int win_remove_file(const std::string &path) { return DeleteFileW(wide(path).c_str()) ? 0 : -1; }

// --- File identity and the run lock ------------------------------------------

bool identity_of_handle(HANDLE h, FileIdentity *identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  identity->exists = true;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity->size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity->write_time = stamp_of(info.ftLastWriteTime);
  return true;
}

bool win_stream_identity(std::FILE *stream, FileIdentity *identity) {
  return identity_of_handle(handle_of(stream), identity);
}

bool win_path_identity(const std::string &path, FileIdentity *identity) {
  *identity = FileIdentity{};
  // Opened for its attributes only, sharing everything: nothing is kept from
  // the file, and a file in use by another program is still seen.
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  const bool known = identity_of_handle(h, identity);
  CloseHandle(h);
  return known;
}

// The mutex of a directory: its full path, case folded, hashed into the name
// (a mutex name cannot hold backslashes). A mutex in the global namespace is
// seen from every session; where it cannot be had, one of the session's.
std::wstring lock_name(const std::string &dir) {
  std::wstring path = wide(dir);
  std::vector<wchar_t> full(32768);
  const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n > 0 && n < full.size()) path.assign(full.data(), n);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  for (wchar_t &c : path) {
    if (c == L'/') c = L'\\';
  }
  if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : path) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"dad_avaz.run.%016llx", static_cast<unsigned long long>(hash));
  return name;
}

LockResult win_try_lock(const std::string &dir, intptr_t *lock) {
  const DWORD attributes = GetFileAttributesW(wide(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return LockResult::unavailable;
  }
  const std::wstring name = lock_name(dir);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
  if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  if (mutex == nullptr) return LockResult::unavailable;
  // A mutex whose owner ended without releasing it is abandoned: the system
  // hands it on, and the lock is taken.
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    *lock = reinterpret_cast<intptr_t>(mutex);
    return LockResult::taken;
  }
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT ? LockResult::busy : LockResult::unavailable;
}

void win_unlock(intptr_t lock) {
  HANDLE mutex = reinterpret_cast<HANDLE>(lock);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// A target that is a symbolic link (or another reparse point) is replaced
// where it leads; any other path is taken as it is.
std::string win_final_target(const std::string &path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  // Room for the longest path Windows knows, taken before the handle is open.
  std::vector<wchar_t> buf(32768);
  HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return path;
  std::wstring target(buf.data(), n);
  // The answer has the form \\?\C:\dir\file or \\?\UNC\node\share\file.
  if (target.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    target = L"\\\\" + target.substr(8);
  } else if (target.rfind(L"\\\\?\\", 0) == 0) {
    target = target.substr(4);
  }
  return narrow(target);
}

// The attributes a replacement takes over from the file it replaces.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::FILE *win_create_exclusive(const std::string &path, const std::string &like) {
  DWORD attributes = GetFileAttributesW(wide(like).c_str());
  attributes = attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : attributes & kCarriedAttributes;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  const std::wstring name = wide(path);
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  std::FILE *f = stream_of(h, _O_WRONLY | _O_BINARY, "wb");
  if (f == nullptr) DeleteFileW(name.c_str());
  return f;
}

int win_check_writable(const std::string &path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return -1;
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  return disk ? 0 : -1;
}

// An existing target is replaced keeping its creation time, attributes and
// security, as a write in place would; where that cannot be done (or there
// is no target) the new file is moved over it, written through. The replace
// is not written through; the directory flush after every commit makes it
// durable.
int win_rename_replace(const std::string &from, const std::string &to) {
  const std::wstring source = wide(from);
  const std::wstring target = wide(to);
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return 0;
  }
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

// Windows has no exchange of two files in one step.
RenameResult win_exchange_files(const std::string &, const std::string &) { return RenameResult::unsupported; }

// MoveFileEx without MOVEFILE_REPLACE_EXISTING fails when the destination
// exists; the test and the move are one step of the file system.
RenameResult win_rename_new(const std::string &from, const std::string &to) {
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return RenameResult::done;
  switch (GetLastError()) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return RenameResult::exists;
    case ERROR_FILE_NOT_FOUND:
      return RenameResult::missing;
    default:
      return RenameResult::failed;
  }
}

// The move of win_rename_new already keeps an existing file: there is no
// other way to be had.
RenameResult win_link_new(const std::string &from, const std::string &to) { return win_rename_new(from, to); }

uint64_t win_process_id() { return GetCurrentProcessId(); }

// A process that exists but may not be asked by this one is alive too.
bool win_process_alive(uint64_t pid) {
  if (pid == 0 || pid > UINT32_MAX) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

uint32_t win_random_bits() {
  unsigned int bits = 0;
  return rand_s(&bits) == 0 ? bits : 0;
}

// A directory's entries reach the disk with a flush of the directory itself,
// through a handle with write access (NTFS flushes the directory's index
// and the log records before it). A removal is not written through as a
// rename is, so it needs this flush. Where the directory cannot be opened
// so, or its file system has no flush of a directory, there is nothing more
// to ask: renames were written through, and what else changed in the
// directory rests on the file system's own journal.
int win_sync_dir(const std::string &dir) {
  const HANDLE h = CreateFileW(wide(dir).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED ? 0 : -1;
  const bool flushed = FlushFileBuffers(h) != 0;
  const DWORD error = flushed ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  if (flushed) return 0;
  const bool no_such_flush = error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                             error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_PARAMETER;
  return no_such_flush ? 0 : -1;
}

// Committed, zero-filled pages. Large pages need a privilege that consoles
// of operators do not hold, so the ordinary pages serve.
void *win_map_memory(std::size_t size) {
  return VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void win_unmap_memory(void *memory, std::size_t) {
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

const PlatformOps kWin32Ops = {
    .setting_lookup = win_setting_lookup,
    .get_env = win_get_env,
    .get_file_stamps = win_get_file_stamps,
    .set_file_stamps = win_set_file_stamps,
    .set_console_output_cp = win_set_console_output_cp,
    .set_console_input_cp = win_set_console_input_cp,
    .pause_ms = win_pause_ms,
    .temp_file = win_temp_file,
    .file_kind = win_file_kind,
    .file_attributes = win_file_attributes,
    .current_dir = win_current_dir,
    .directory_name = win_directory_name,
    .path_to_utf8 = win_path_to_utf8,
    .list_dir = win_list_dir,
    .open_file = win_open_file,
    .read_file = win_read_file,
    .write_file = win_write_file,
    .sync_file = win_sync_file,
    .close_file = win_close_file,
    .remove_file = win_remove_file,
    .stream_identity = win_stream_identity,
    .path_identity = win_path_identity,
    .try_lock = win_try_lock,
    .unlock = win_unlock,
    .final_target = win_final_target,
    .create_exclusive = win_create_exclusive,
    .check_writable = win_check_writable,
    .rename_replace = win_rename_replace,
    .sync_dir = win_sync_dir,
    .exchange_files = win_exchange_files,
    .rename_new = win_rename_new,
    .link_new = win_link_new,
    .process_id = win_process_id,
    .process_alive = win_process_alive,
    .random_bits = win_random_bits,
    .map_memory = win_map_memory,
    .unmap_memory = win_unmap_memory,
    .make_temp_dir = win_make_temp_dir,
    .make_dir = win_make_dir,
    .remove_dir = win_remove_dir,
};

}  // namespace

const PlatformOps &plat_native_ops() { return kWin32Ops; }

ConsoleCodePages plat_console_code_pages() { return g_console; }

#endif  // _WIN32
