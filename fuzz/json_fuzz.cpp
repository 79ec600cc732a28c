// ctutil build on arbitrary bytes: the input as a JSON description of a CT
// file, checked, written, read back and dumped again.
//
// A refused description gives a message of one line and writes nothing. An
// accepted one is written; the file reads back as exactly the tables the
// description gave, and the dump of that file (dump --json) builds the same
// tables again.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ctutil/files/file_image.h"
#include "ctutil/files/table_json.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace fuzz_util;
using Json = nlohmann::ordered_json;

// A bound of the target, not of ctutil: descriptions that name lengths above
// it are left out, as they ask build for memory in proportion to the number
// (a header of 4000000000 bytes is a valid request) and the fuzzer stops at
// 1 GB per allocation.
constexpr uint64_t kMaxLength = 4096;

bool lengths_within_bound(std::string_view input) {
  const Json doc = Json::parse(input, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return true;
  const auto tables = doc.find("tables");
  if (tables == doc.end() || !tables->is_array()) return true;
  for (const Json &table : *tables) {
    if (!table.is_object()) continue;
    for (const char *key : {"header_length", "row_length"}) {
      const auto it = table.find(key);
      if (it == table.end()) continue;
      if (it->is_string()) return false;  // "0x..." may name any length
      if (it->is_number_unsigned() && it->get<uint64_t>() > kMaxLength) return false;
    }
  }
  return true;
}

bool same_tables(const CtImage &a, const CtImage &b) {
  if (a.tables.size() != b.tables.size()) return false;
  for (std::size_t n = 0; n < a.tables.size(); ++n) {
    const CtTable &x = a.tables[n];
    const CtTable &y = b.tables[n];
    if (x.entry.type != y.entry.type || ct_entry_name(x.entry) != ct_entry_name(y.entry) ||
        x.entry.header_length != y.entry.header_length || x.entry.row_length != y.entry.row_length ||
        x.entry.row_count != y.entry.row_count || x.header != y.header || x.rows != y.rows) {
      return false;
    }
  }
  return true;
}

std::string g_out;
PlatformOps g_ops;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_ops = quick_ops();
  plat_set_ops(&g_ops);
  g_out = scratch_dir() + "/out.ct";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  if (!lengths_within_bound(input)) return 0;
  remove_file(g_out);

  CtImage image;
  std::string error;
  if (!image_from_json_text(input, &image, &error)) {
    check(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  check(image.version == kCtVersion, "only the current version is accepted");
  if (!write_ct_image(g_out, image, &error)) {
    check(!error.empty(), "a write failure has a message");
    check(!file_exists(g_out), "a failed write leaves no file");
    return 0;
  }

  CtImage back;
  check(read_ct_image(g_out, &back, &error), "the written file reads back");
  check(same_tables(image, back), "the file holds the tables of the description");

  CtImage again;
  check(image_from_json_text(image_json_text(back), &again, &error), "the dump of the file builds");
  check(same_tables(back, again), "the dump builds the same tables");
  return 0;
}
