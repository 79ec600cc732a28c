// Message files on arbitrary bytes: one line through msg_parse_line, and the
// whole input as a message file loaded into a catalogue.
//
// A parsed key holds no blank, "|", tab or line end; every
// key the file adds is found again in the catalogue, in any letter case.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_util.h"
#include "support/msg.h"

namespace {

using namespace fuzz_util;

std::string upper(std::string text) {
  for (char &c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void check_line(std::string_view input) {
  std::string key;
  std::string text;
  if (!msg_parse_line(std::string(input), &key, &text)) return;
  check(key.find_first_of(std::string(" |\t\n\0", 5)) == std::string::npos, "key");
  check(input.empty() || (input[0] != '*' && input[0] != '#'), "comment taken as a key");
}

void check_file(std::string_view input) {
  write_file("msg/en/fuzz.txt", input);
  // The search list is the working directory, the scratch directory.
  msg_set_base_dir(".");
  MessageCatalogue root;
  const int added = msg_load_file(&root, "fuzz", "EN");
  check(added >= 0, "the message file loads");
  // Every line that parses is in the catalogue, under its key in any case.
  for (std::size_t at = 0; at < input.size();) {
    std::size_t end = input.find('\n', at);
    end = end == std::string_view::npos ? input.size() : end + 1;
    const std::string_view line = input.substr(at, end - at);
    at = end;
    // A Ctrl-Z ends the file. Long lines are read in several pieces and a
    // carriage return before the line feed is dropped: only plain short
    // lines are looked up.
    if (line.find('\x1a') != std::string_view::npos) break;
    if (line.size() >= kMessageLineCapacity - 1 || line.find_first_of(std::string("\r\0", 2)) != std::string_view::npos) {
      continue;
    }
    std::string key;
    std::string text;
    if (!msg_parse_line(std::string(line), &key, &text)) continue;
    check(msg_find(root, key) != nullptr && msg_find(root, upper(key)) != nullptr, "key found in the catalogue");
  }
  // The catalogue is released without recursion, however deep the tree.
  MessageCatalogue &global = msg_catalogue();
  global = std::move(root);
  msg_reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  make_dirs(scratch_dir() + "/msg/en");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  return check_as_line_and_file(data, size, check_line, check_file);
}
