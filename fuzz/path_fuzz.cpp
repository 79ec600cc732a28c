// Path texts: every parse and render of the path library on arbitrary texts.
//
// The input holds up to three texts separated by line feeds: a path, a
// second path (base directory, search list element or joined path) and an
// extension. Parsing always gives an object; a directory keeps "/" as its
// only separator and a file name holds none; a rendering with a capacity is
// the start of the rendering without one, and no rendering or expansion
// exceeds its capacity. The searches run in a file system of the target's
// own, so that no run depends on what the machine holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "support/path.h"

namespace {

using namespace fuzz_util;

constexpr std::size_t kCapacities[] = {1, 2, 3, 16, 128, 512};

void check_object(const PathSpec *p) {
  check(p != nullptr, "parse gives an object");
  check(p->file.find('/') == std::string::npos, "file name without separator");
  check(p->pattern.empty() || p->pattern == p->file, "pattern is the file name");
}

void check_renderings(const PathSpec *p) {
  const std::string whole = path_format(p, 0);
  for (const std::size_t capacity : kCapacities) {
    const std::string cut = path_format(p, capacity);
    check(cut.size() <= capacity - 1 && whole.compare(0, cut.size(), cut) == 0, "rendering with a capacity");
  }
}

void check_input(std::string_view input) {
  const std::vector<std::string_view> parts = split(input, "\n", 3);
  const std::string text(parts[0]);
  const std::string other(parts.size() > 1 ? parts[1] : std::string_view());
  const std::string extension(parts.size() > 2 ? parts[2] : std::string_view());

  for (const std::size_t capacity : kCapacities) {
    check(path_expand_env(text, capacity).size() <= capacity - 1, "expansion with a capacity");
  }
  path_expand_env(text, 0);

  PathPtr file(path_parse_file(nullptr, text));
  check_object(file.get());
  check(file->directory.find('\\') == std::string::npos, "directory without backslash");
  check_renderings(file.get());

  PathPtr dir(path_parse_dir(nullptr, text));
  check_object(dir.get());
  check_renderings(dir.get());
  // A directory text over an object that holds parts already sets only what it names.
  check(path_parse_dir(file.get(), other) == file.get(), "reparse into the same object");
  check_object(file.get());
  check_renderings(file.get());

  PathPtr joined(path_parse_file(nullptr, other));
  path_join(dir.get(), joined.get());
  check_object(dir.get());
  check_renderings(dir.get());

  path_set_extension(joined.get(), extension);
  check(joined->pattern.empty() || joined->pattern == joined->file, "pattern follows the extension");
  const std::string ext = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
  if (!joined->file.empty() && !ext.empty()) {
    const std::string tail = "." + ext;
    check(joined->file.size() >= tail.size() && joined->file.compare(joined->file.size() - tail.size(), tail.size(), tail) == 0,
          "extension at the end of the file name");
  }

  for (const std::size_t capacity : kCapacities) {
    check(path_resolve(other.c_str(), text, capacity).size() <= capacity - 1, "resolved path with a capacity");
  }
  path_resolve(nullptr, text, 0);

  const std::string native = path_native(other.c_str(), text);
  check(native.find("//") == std::string::npos, "native path without doubled separators");

  PathPtr found(path_search(other, text));
  if (found) check_object(found.get());
  std::string hit;
  path_search_native(other, text, &hit);
}

// The file system of the searches: the working directory is /work/app, and
// a file exists when its name begins with "hit".
PlatformOps g_ops;

int fake_attributes(const std::string &path) {
  const std::size_t slash = path.find_last_of("/\\");
  return path.compare(slash == std::string::npos ? 0 : slash + 1, 3, "hit") == 0 ? 3 : -1;
}

bool fake_current_dir(std::string *dir) {
  *dir = "/work/app";
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_ops = plat_native_ops();
  g_ops.file_attributes = fake_attributes;
  g_ops.current_dir = fake_current_dir;
  plat_set_ops(&g_ops);
  // Variables for "{NAME}" references: a short value, a long one, an empty one.
  setenv("FUZZ_A", "E:\\inst\\app", 1);
  setenv("FUZZ_LONG", std::string(600, 'L').c_str(), 1);
  setenv("FUZZ_EMPTY", "", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  check_input(input);
  return 0;
}
