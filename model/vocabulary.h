// The words of the source configuration and of a run that every stage
// shares: table types, passes, access bits, poll classes, TYP-B indices, data
// codes, the fixed files and the version text. Each is defined here and nowhere else.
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

// The keyword of a poll class ("1POLL" to "9POLL", "ONCHG"); empty for a
// number that is no poll class.
constexpr std::string_view poll_class_word(uint16_t read_prio) {
  constexpr std::string_view kWords[] = {"1POLL", "2POLL", "3POLL", "4POLL", "5POLL",
                                         "6POLL", "7POLL", "8POLL", "9POLL", "ONCHG"};
  static_assert(kPollOnChange == kLastPollClass + 1);
  if (read_prio < kFirstPollClass || read_prio > kPollOnChange) return {};
  return kWords[read_prio - kFirstPollClass];
}

// The TYP-B index of the first TYP-B group of a run (RdIdx and WrIdx of its
// header, and of its KPL_HDR table); each further TYP-B group takes the next.
// TYP-A groups keep their own numbers, which lie below it.
constexpr uint32_t kFirstTypbIndex = 10000;

// Data codes of TYP-B items (ReadCode, WriteCode), signed 16-bit: the code
// class is the code divided by 4096, the top four bits (codes from 0x8000 up
// are negative and give negative classes); the rest, as KPL_HDR rows keep
// it, is the truncating remainder, whose sign stays.
constexpr int kCodeClassSize = 4096;
constexpr int code_class(int16_t code) { return code / kCodeClassSize; }
constexpr int16_t reduce_code(int16_t code) { return static_cast<int16_t>(code % kCodeClassSize); }
// Codes from 0x0B00 up, except 0x0C80, take 8 bytes.
constexpr bool is_long_code(int16_t code) { return code >= 0x0B00 && code != 0x0C80; }

// The read class of an item (Rcod of the listing, of kplrsq.ct's READ_TAB
// rows): 0 for TYP-A items; for TYP-B items the code class of the ReadCode
// (ReadCode / 4096), except that the code classes 0, 1, 2, 3 and 6 all give
// read class 1; -1 for an item that is not read on its own. Items of read
// class 1 carry a 16-byte block header in front of their data, which their
// read length (Array x Rlen) does not count but their room in the read
// block does.
constexpr int kHeaderedReadClass = 1;
constexpr uint32_t kReadBlockHeaderBytes = 16;

// The bytes an item of read class `rcod` takes in its read block beyond
// Array x Rlen.
constexpr uint32_t read_header_bytes(int rcod) { return rcod == kHeaderedReadClass ? kReadBlockHeaderBytes : 0; }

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
