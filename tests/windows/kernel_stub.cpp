// A stand-in for the product's kernel library, for tests only: its setting
// lookup, exported by ordinal 102 alone, answers
//   "CVAPP"  with the directory this library was loaded from,
//   "CVROOT" with 80 letters R that fill the whole buffer, unterminated,
// and stores nothing for any other name.
#include <windows.h>

#include <cstring>

namespace {

HMODULE g_self = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

extern "C" int WINAPI stub_setting_lookup(const char *name, char *buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(capacity);
  if (std::strcmp(name, "CVAPP") == 0) {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    char *slash = std::strrchr(path, '\\');
    if (slash != nullptr) *slash = '\0';
    std::strncpy(buffer, path, room - 1);
    buffer[room - 1] = '\0';
    return 1;
  }
  if (std::strcmp(name, "CVROOT") == 0) {
    std::memset(buffer, 'R', room);
    return 1;
  }
  return 0;
}
