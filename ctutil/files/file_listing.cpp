/*
 * Prints a CT image as text: the index as one line per table, or a dump of the headers and rows.
 * The dump looks up a layout for each table and hands every record to print_record, which goes
 * field by field where a layout fits and falls back to hex lines where none does. Names and text
 * fields pass through one escaping step that yields UTF-8 with control bytes spelled out. Single
 * values can also be had as strings, in a shorter form than the dump's.
 */
#include "ctutil/files/file_listing.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "ctutil/print.h"
#include "ctutil/files/record_fields.h"
#include "ctutil/files/text_codec.h"

namespace {

constexpr int kNameColumn = 20;
constexpr std::size_t kHexPerLine = 16;

// Bytes a terminal should not be sent as they are.
bool is_control(uint8_t b) {
  // The five values from 0x81 on are unassigned in Windows-1252; the others are the ASCII control
  // codes.
  return b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

std::string escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (is_control(b)) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", b);
      out += code;
    } else {
      // Backslashes are doubled so that a text that really holds the four characters \x07 prints
      // as \\x07 and cannot be mistaken for an escaped byte.
      if (c == '"' || c == '\\') out += '\\';
      out += cp1252_to_utf8(std::string_view(&c, 1));
    }
  }
  return out;
}

// Bytes in lines of 16, each with its offset; a tail of more than one line
// of zero bytes is summed up in one line.
void print_hex_lines(std::ostream &out, const char *indent, const uint8_t *data, std::size_t size) {
  std::size_t used = size;
  while (used > 0 && data[used - 1] == 0) --used;
  // Rounded up to whole lines. Of 64 bytes whose last nonzero one is at offset 4, used is 5 and
  // shown 16, so one line is printed and the other 48 bytes become "0010  (zero up to 003f)". Of
  // 32 such bytes 16 are left, no more than one line, and they are printed in full.
  const std::size_t shown = (used + kHexPerLine - 1) / kHexPerLine * kHexPerLine;
  // With a partial last line shown can exceed size, and the unsigned difference wraps to a huge
  // number: 20 bytes without a zero tail give shown 32 and end 32. The output still stops at byte
  // 20, because the inner loop also tests against size and the summary needs end < size.
  const std::size_t end = size - shown > kHexPerLine ? shown : size;
  for (std::size_t at = 0; at < end; at += kHexPerLine) {
    print_to(out, "%s%04zx ", indent, at);
    for (std::size_t i = at; i < size && i < at + kHexPerLine; ++i) print_to(out, " %02x", data[i]);
    out << '\n';
  }
  if (end < size) print_to(out, "%s%04zx  (zero up to %04zx)\n", indent, end, size - 1);
}

void print_field(std::ostream &out, const FieldDef &field, const uint8_t *record) {
  const std::string name(field.name);
  const uint8_t *p = record + field.offset;
  switch (field.kind) {
    case FieldKind::bytes:
      if (all_zero(p, field.width)) {
        print_to(out, "    %-*s (%u zero bytes)\n", kNameColumn, name.c_str(), field.width);
      } else if (field.width <= kHexPerLine) {
        print_to(out, "    %-*s %s\n", kNameColumn, name.c_str(), hex_of(p, field.width).c_str());
      } else {
        print_to(out, "    %s\n", name.c_str());
        print_hex_lines(out, "      ", p, field.width);
      }
      return;
    case FieldKind::text: {
      const std::string_view text = get_field_text(field, record);
      print_to(out, "    %-*s %s\n", kNameColumn, name.c_str(), quoted_text(text).c_str());
      // The quoted text stops before these bytes, so without this check leftovers in the field
      // would go unseen. A text that fills the field has no tail to test.
      if (text.size() < field.width && !all_zero(p + text.size(), field.width - text.size())) {
        print_to(out, "    %-*s bytes behind the terminator; the whole field:\n", kNameColumn, "");
        print_hex_lines(out, "      ", p, field.width);
      }
      return;
    }
    default: {
      const int64_t v = get_field_number(field, record);
      // The same 0xFFFF in a field of another number kind prints as a number.
      if (field.kind == FieldKind::none16 && v == 0xFFFF) {
        print_to(out, "    %-*s %11s\n", kNameColumn, name.c_str(), "none");
        return;
      }
      // The number and its bits in hexadecimal, as wide as the field.
      const uint64_t mask = field.width >= 4 ? 0xFFFFFFFFu : (uint64_t{1} << (8 * field.width)) - 1;
      // The mask cuts a negative value, sign-extended to 64 bits, back to its field: -1 in 2 bytes
      // prints as -1 and 0xffff.
      print_to(out, "    %-*s %11lld  0x%0*llx\n", kNameColumn, name.c_str(), static_cast<long long>(v),
                  static_cast<int>(2 * field.width), static_cast<unsigned long long>(static_cast<uint64_t>(v) & mask));
      return;
    }
  }
}

// A layout passed here must match the size of the data, since print_field reads at the layout's
// offsets without knowing where the record ends.
void print_record(std::ostream &out, const char *what, const RecordLayout *layout, const uint8_t *data, std::size_t size) {
  if (layout == nullptr) {
    print_to(out, "  %s (%zu bytes)\n", what, size);
    print_hex_lines(out, "      ", data, size);
    return;
  }
  print_to(out, "  %s (%s)\n", what, std::string(layout->name).c_str());
  for (const FieldDef &field : layout->fields) print_field(out, field, data);
}

}  // namespace

std::string quoted_text(std::string_view bytes) { return cat({"\"", escaped(bytes), "\""}); }

// Unlike print_field, this gives bytes in full on one line however long they are, numbers without
// their hexadecimal form, and no hint of bytes behind a text's terminator.
std::string field_value_text(const FieldDef &field, const uint8_t *record) {
  switch (field.kind) {
    case FieldKind::text:
      return quoted_text(get_field_text(field, record));
    case FieldKind::bytes:
      return hex_of(record + field.offset, field.width);
    default:
      break;
  }
  const int64_t v = get_field_number(field, record);
  if (field.kind == FieldKind::none16 && v == 0xFFFF) return "none";
  return std::to_string(v);
}

std::string version_name(uint16_t version) {
  char text[40];
  std::snprintf(text, sizeof text, "version 0x%04x%s", static_cast<unsigned>(version),
                version == kCtVersionOld ? " (old layout)" : "");
  return text;
}

std::string shown_name(const CtIndexEntry &entry) { return escaped(ct_entry_name(entry)); }

// Reads nothing but the index entries, so an image from read_ct_index is enough.
void print_index(std::ostream &out, const std::string &path, const CtImage &image) {
  print_to(out, "%s: CT file %s, %zu tables\n", path.c_str(), version_name(image.version).c_str(), image.tables.size());
  print_to(out, "%5s %5s  %-10s  %-12s %10s %10s %10s %11s\n", "table", "type", "name", "kind", "header", "row length",
              "rows", "data offset");
  for (std::size_t n = 0; n < image.tables.size(); ++n) {
    const CtIndexEntry &e = image.tables[n].entry;
    const TableLayout *layout = table_layout(e.type, ct_entry_name(e), e.header_length, e.row_length);
    const std::string kind = layout != nullptr ? std::string(layout->kind) : "-";
    print_to(out, "%5zu %5u  %-10s  %-12s %10u %10u %10u %11u\n", n, static_cast<unsigned>(e.type), shown_name(e).c_str(),
                kind.c_str(), e.header_length, e.row_length, e.row_count, e.data_offset);
  }
}

// The header and rows of every table must have been read, as read_ct_image does: lengths and
// counts are taken from the entry, and has_data is not consulted.
void print_dump(std::ostream &out, const std::string &path, const CtImage &image) {
  print_to(out, "%s: CT file %s, %zu tables\n", path.c_str(), version_name(image.version).c_str(), image.tables.size());
  for (std::size_t n = 0; n < image.tables.size(); ++n) {
    const CtTable &t = image.tables[n];
    const CtIndexEntry &e = t.entry;
    const TableLayout *layout = table_layout(e.type, ct_entry_name(e), e.header_length, e.row_length);
    print_to(out, "\ntable %zu %s: type %u", n, quoted_text(ct_entry_name(e)).c_str(), static_cast<unsigned>(e.type));
    if (layout != nullptr) print_to(out, " (%s)", std::string(layout->kind).c_str());
    print_to(out, ", header %u bytes, %u %s of %u bytes\n", e.header_length, e.row_count,
                e.row_count == 1 ? "row" : "rows", e.row_length);
    // Header and row are checked against the entry's lengths separately, so when just one of them
    // fits its layout, that one is shown by fields and the other in hex.
    const RecordLayout *header =
        layout != nullptr && layout->header->size == e.header_length ? layout->header : nullptr;
    const RecordLayout *row = layout != nullptr && layout->row->size == e.row_length ? layout->row : nullptr;
    if (e.header_length > 0) print_record(out, "header", header, t.header.data(), t.header.size());
    for (uint32_t r = 0; r < e.row_count; ++r) {
      const std::string what = cat({"row ", std::to_string(r)});
      print_record(out, what.c_str(), row, row_bytes(t, r), e.row_length);
    }
  }
}
