// The words of the source configuration and of a run that every stage
// shares: table types, access bits, poll classes, the "FILE=" clause of a
// server's options, the fixed files and the version text. Each is defined
// here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The version text of the program: the banner and kplrsq.ct carry it.
constexpr const char *kVersionText = "DAD_AVAZ V7.02e";

// The fixed files of a run, below the application directory.
constexpr const char *kSourceFile = "shared\\ct\\kpl.ct";
constexpr const char *kRuntimeFile = "shared\\ct\\kplrsq.ct";
constexpr const char *kRsqFile = "shared\\ct\\rsq.ct";

// Table types of kpl.ct. A group's Type is the type of the table it was
// matched with, or kNoTable while it has none.
enum : uint16_t { kNoTable = 0, kServerTable = 1, kTypaTable = 2, kTypbTable = 3 };

// Access bits of a group definition's low byte. Values from kStatisticModes
// up are the statistics modes; the high byte carries the keyword's digit + 1.
constexpr uint16_t kReadAccess = 0x0001;
constexpr uint16_t kWriteAccess = 0x0002;
constexpr uint16_t kStatisticModes = 16;

// Bytes per address unit of a group's data, by the low four bits of its
// header's DataType: 1 for type 2, 2 for type 3, else 4.
constexpr uint16_t boundary_of(uint8_t data_type) {
  switch (data_type & 0x0F) {
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 4;
  }
}

// Poll classes (ReadPrio): 1 to 9 are polled ("1POLL" to "9POLL"), 10 is
// read on change ("ONCHG").
constexpr uint16_t kFirstPollClass = 1;
constexpr uint16_t kLastPollClass = 9;
constexpr uint16_t kPollOnChange = 10;

// The "FILE=" clause of a server's option text, which names its ASCII item
// file: "FILE=" at `begin`, the name from `name` to `end`, the blank behind
// it (or the end of the text) at `end`.
struct FileClause {
  std::size_t begin;
  std::size_t name;
  std::size_t end;
};

// The first "FILE=" of `options`, found without regard to case.
std::optional<FileClause> find_file_clause(std::string_view options);
