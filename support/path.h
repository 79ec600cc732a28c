// Path parsing, joining and rendering.
//
// The product accepts paths in several notations: Windows paths with drive
// letters or network nodes ("\\node\dir", "host!dir", "file@node"), forward
// slashes, a bracketed directory notation ("DISK1:[APP.DATA]TABLE.CT",
// "[.SUB]", "[-]") and environment references ("{NAME}"). They are parsed into
// a PathSpec and rendered back as a native Windows path. The parse and render
// functions behave the same on every host, so they are tested everywhere.
//
// Files are reached through the *_native functions at the end: on Windows
// they use the rendering above, whole; on POSIX the notations are not
// interpreted (":", "@" and "!" are ordinary characters in POSIX names) and a
// file below a directory is the plain join of the two texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A parsed path. The texts are kept whole: no part of a path is ever cut.
struct PathSpec {
  std::string node;       // network node name
  std::string device;     // drive or device name
  std::string directory;  // "/" separates; absolute when it begins with "/"
  std::string file;       // last component, extension included
  std::string pattern;    // copy of `file` when it holds "*" or "?", else empty
};

PathSpec *path_new();
void path_free(PathSpec *path);  // nullptr is ignored

struct PathFree {
  void operator()(PathSpec *path) const { path_free(path); }
};
using PathPtr = std::unique_ptr<PathSpec, PathFree>;

// Copy of `text` with every {NAME} replaced by the value of the environment
// variable NAME; at most capacity - 1 characters (capacity 0: no limit). An
// unset variable, an empty name and a value that does not fit whole in the
// space left expand to nothing; an unclosed "{" takes the rest of the text.
std::string path_expand_env(const std::string &text, std::size_t capacity);

// Parse a file path (file name split off) or a directory path into `path`, or
// into a new object when `path` is nullptr. An object without the marker
// gives nullptr. A file path empties the object first; a directory path sets
// only the parts its text names. The directory texts ".", "[]" (working
// directory), ".." and "[-]" (its parent) are matched whole.
PathSpec *path_parse_file(PathSpec *path, const std::string &text);
PathSpec *path_parse_dir(PathSpec *path, const std::string &text);
// The working directory, parsed as a directory path into `path` (or a new object).
PathSpec *path_current_dir(PathSpec *path);

// Applies `source` onto `destination`.
void path_join(PathSpec *destination, const PathSpec *source);

// Native (Windows) rendering. `capacity` counts the terminating zero of the
// C text it stands for: the result holds at most capacity - 1 characters.
// capacity 0 means no limit.
std::string path_format(const PathSpec *path, std::size_t capacity);

void path_set_extension(PathSpec *path, const std::string &extension);

// -1 absent, 0 directory (or hidden or system file), 1 read-only file, 3 other
// file: the attributes of path_format's rendering, asked through the platform.
int path_access(const PathSpec *path);

// The first element of `list` that holds `relative_name`, joined with it; nullptr
// when none does. The list is split at its first ",", or at its first ";" once
// no "," remains; an empty element is the working directory.
PathSpec *path_search(const std::string &list, const std::string &relative_name);

// `name` resolved against `base` (nullptr: none) and the working directory,
// rendered with `capacity`.
std::string path_resolve(const char *base, const std::string &name, std::size_t capacity = 128);

// --- Reaching files on this platform -------------------------------------

// The path under which a file `name` below `base` is opened, created and
// removed, never cut: every file below the application directory is reached
// so. POSIX: base + "/" + name, backslashes turned into "/",
// runs of "/" made one, an empty base the working directory. Windows:
// path_resolve without a limit.
std::string path_native(const char *base, const std::string &name);

// The list search of path_search, answered with the native path of the first
// hit; false when no element holds the name. On POSIX the elements are
// directories joined as path_native joins.
bool path_search_native(const std::string &list, const std::string &relative_name, std::string *found);
