// A whole run of the generator, in-process, on an arbitrary kpl.ct with an
// arbitrary rsq.ct and ASCII item file beside it.
//
// The input is kpl.ct, optionally followed by the separator and rsq.ct, and
// by a second separator and the item file ITEMS.TXT (which a server names
// with "FILE=ITEMS.TXT"); without the rsq.ct part there is no rsq.ct. The run
// happens in a scratch directory that is also the working directory; the
// platform seam keeps every file the run opens inside it.
//
// After each run: kpl.ct holds its bytes; kplrsq.ct, when there is one, has
// the layout of a committed CT file; rsq.ct is untouched, or it was a file
// that may be rewritten (or was missing) and now holds its old tables of
// other types, in their order and with their bytes, followed by KPL_HDR
// tables only; no temporary file of a commit is left.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "model/records.h"
#include "model/text.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "reader/ascii_file.h"
#include "tool/run.h"

namespace {

using namespace fuzz_util;

constexpr std::string_view kSeparator = "\n=====\n";
// Inputs whose tables and groups could make more items than this are left
// out: a fuzz run should take milliseconds, and the program's own limits on
// items are tested elsewhere.
constexpr uint64_t kMaxItems = 20000;
constexpr uint16_t kKplHdrType = 2001;

// The files of a run, relative to the scratch directory, the working
// directory while an input runs.
const std::string kKpl = "shared/ct/kpl.ct";
const std::string kRsq = "shared/ct/rsq.ct";
const std::string kRuntime = "shared/ct/kplrsq.ct";
const std::string kItems = "ITEMS.TXT";

PlatformOps g_ops;

// Paths the run may reach: relative ones without "..", and no absolute ones,
// so that nothing outside the scratch directory is read.
bool allowed(const std::string &path) {
  return path.find("..") == std::string::npos && (path.empty() || path[0] != '/');
}

FileKind fenced_file_kind(const std::string &path) {
  return allowed(path) ? plat_native_ops().file_kind(path) : FileKind::missing;
}

bool fenced_list_dir(const std::string &dir, std::vector<std::string> *names) {
  return allowed(dir) && plat_native_ops().list_dir(dir, names);
}

std::FILE *fenced_open_file(const std::string &path, const char *mode, OpenFailure *failure) {
  if (!allowed(path)) {
    if (failure != nullptr) *failure = OpenFailure::other;
    return nullptr;
  }
  return plat_native_ops().open_file(path, mode, failure);
}

uint32_t get_u16(std::string_view b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t get_u32(std::string_view b, std::size_t at) { return get_u16(b, at) | get_u16(b, at + 2) << 16; }

std::string without_stars(std::string_view name) {
  while (!name.empty() && name.front() == '*') name.remove_prefix(1);
  return std::string(name);
}

template <class Record>
Record record_at(std::string_view file, uint64_t offset, uint64_t length) {
  Record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, file.data() + offset, static_cast<std::size_t>(std::min<uint64_t>(length, sizeof r)));
  return r;
}

// An upper bound of the items the run can make: every table is taken to
// match every group whose Header equals its name with any leading stars
// dropped from both, a TYP-B table giving its rows, a TYP-A table the
// group's element count.
uint64_t item_bound(std::string_view kpl, std::string_view items) {
  if (kpl.size() < 8 || get_u16(kpl, 0) != 0x5443) return 0;
  const uint32_t version = get_u16(kpl, 2);
  const bool old = version == 0x0200;
  const uint64_t count = old ? get_u16(kpl, 4) : get_u32(kpl, 4);
  const uint64_t entry_size = old ? 22 : 28;
  const uint64_t index = old ? 6 : 8;

  // Item file lines, once for each server that names a file.
  std::vector<GroupDefinition> lines;
  for (std::size_t at = 0; at < items.size();) {
    std::size_t end = items.find('\n', at);
    end = end == std::string_view::npos ? items.size() : end + 1;
    const std::string piece(items.substr(at, std::min<std::size_t>(end - at, kItemLinePiece)));
    at += std::min<std::size_t>(end - at, kItemLinePiece);
    GroupDefinition d;
    if (parse_item_line(piece.c_str(), &d)) lines.push_back(d);
  }

  struct Table {
    uint16_t type;
    std::string name;
    uint64_t rows;
  };
  std::vector<Table> tables;
  std::unordered_map<std::string, std::vector<int16_t>> groups;  // element counts by name
  for (uint64_t i = 0; i < count && index + entry_size * (i + 1) <= kpl.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(index + entry_size * i);
    const uint16_t type = static_cast<uint16_t>(get_u16(kpl, at));
    const uint64_t offset = get_u32(kpl, at + 12);
    const uint64_t header = old ? get_u16(kpl, at + 16) : get_u32(kpl, at + 16);
    const uint64_t row_length = old ? get_u16(kpl, at + 18) : get_u32(kpl, at + 20);
    const uint64_t rows = old ? get_u16(kpl, at + 20) : get_u32(kpl, at + 24);
    const uint64_t size = header + row_length * rows;
    if (offset == 0 || size > kpl.size() || offset > kpl.size() - size) continue;
    if (type == 1) {
      const auto server = record_at<ServerRecord>(kpl, offset, header);
      std::string options(field_text(server.ServerOptions));
      for (char &c : options) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (options.find("FILE=") != std::string::npos) {
        for (const GroupDefinition &d : lines) groups[without_stars(field_text(d.Header))].push_back(d.Nr);
      }
      if (row_length != sizeof(GroupDefinition)) continue;
      for (uint64_t r = 0; r < rows; ++r) {
        const auto d = record_at<GroupDefinition>(kpl, offset + header + r * row_length, row_length);
        groups[without_stars(field_text(d.Header))].push_back(d.Nr);
      }
    } else if (type == 2 || type == 3) {
      const auto h = record_at<GroupHeader>(kpl, offset, header);
      tables.push_back({type, without_stars(field_text(h.TableName)), rows});
    }
  }
  uint64_t bound = 0;
  for (const Table &t : tables) {
    const auto found = groups.find(t.name);
    if (found == groups.end()) continue;
    for (const int16_t nr : found->second) bound += t.type == 3 ? t.rows : static_cast<uint64_t>(std::max<int>(nr, 1));
    if (bound > kMaxItems) break;
  }
  return bound;
}

// The tables of `file` that are not KPL_HDR tables, and whether any KPL_HDR
// table stands before one of them.
std::vector<RawTable> foreign_tables(const std::vector<RawTable> &tables, bool *hdr_first) {
  std::vector<RawTable> out;
  bool seen_hdr = false;
  *hdr_first = false;
  for (const RawTable &t : tables) {
    if (t.type == kKplHdrType) {
      seen_hdr = true;
    } else {
      if (seen_hdr) *hdr_first = true;
      out.push_back(t);
    }
  }
  return out;
}

bool same_tables(const std::vector<RawTable> &a, const std::vector<RawTable> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].header_length != b[i].header_length ||
        a[i].row_length != b[i].row_length || a[i].row_count != b[i].row_count || a[i].data != b[i].data) {
      return false;
    }
  }
  return true;
}

void check_rsq(bool existed, std::string_view before, std::string_view after) {
  if (existed && before == after) return;
  check(is_committed_layout(after), "rsq.ct rewritten without the committed layout");
  std::vector<RawTable> old_tables;
  if (existed) check(parse_sound_ct(before, &old_tables), "an rsq.ct that may not be rewritten was changed");
  std::vector<RawTable> new_tables;
  check(parse_sound_ct(after, &new_tables), "rewritten rsq.ct cannot be read back");
  bool unused = false;
  bool hdr_first = false;
  check(same_tables(foreign_tables(old_tables, &unused), foreign_tables(new_tables, &hdr_first)),
        "tables of other types in rsq.ct changed");
  check(!hdr_first, "a KPL_HDR table stands before a table of another type");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silence_stdout();
  make_dirs(scratch_dir() + "/shared/ct");
  setenv("CVROOT", ".", 1);
  unsetenv("CVAPP");
  unsetenv("CVPATH");
  g_ops = quick_ops();
  g_ops.file_kind = fenced_file_kind;
  g_ops.list_dir = fenced_list_dir;
  g_ops.open_file = fenced_open_file;
  plat_set_ops(&g_ops);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::vector<std::string_view> parts = split(input, kSeparator, 3);
  const std::string_view kpl = parts[0];
  const bool has_rsq = parts.size() > 1;
  const std::string_view rsq = has_rsq ? parts[1] : std::string_view();
  const std::string_view items = parts.size() > 2 ? parts[2] : std::string_view();
  if (item_bound(kpl, items) > kMaxItems) return -1;

  enter_dir();
  write_file(kKpl, kpl);
  if (has_rsq) {
    write_file(kRsq, rsq);
  } else {
    remove_file(kRsq);
  }
  write_file(kItems, items);
  remove_file(kRuntime);

  // The application directory is the working directory, so that no listing
  // depends on where the scratch directory lies.
  const char *argv[] = {"dad_avaz", "-A.", "-C", "-V2"};
  Listing listing(stdout);
  const int status = run_generator(4, argv, listing);
  std::fflush(stdout);

  check(read_file(kKpl) == kpl, "kpl.ct changed");
  if (status == 0) {
    // No output stage (a kpl.ct that cannot be read whole, a fatal dataset,
    // nothing to do): no output is written.
    check(!file_exists(kRuntime), "a run without an output stage left kplrsq.ct");
    check(has_rsq ? file_exists(kRsq) && read_file(kRsq) == rsq : !file_exists(kRsq),
          "a run without an output stage changed rsq.ct");
  }
  if (file_exists(kRuntime)) check(is_committed_layout(read_file(kRuntime)), "kplrsq.ct is not complete");
  if (file_exists(kRsq)) check_rsq(has_rsq, rsq, read_file(kRsq));
  std::vector<std::string> names;
  plat_native_ops().list_dir("shared/ct", &names);
  for (const std::string &name : names) {
    uint64_t pid = 0;
    check(!atomic_is_temp_name(name, "rsq.ct", &pid) && !atomic_is_temp_name(name, "kplrsq.ct", &pid),
          "a commit file was left");
  }
  leave_dir();
  return 0;
}
