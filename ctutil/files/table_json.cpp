/*
 * Turns a CT image into JSON text and builds an image back from such text. Dumping goes from the
 * image through its tables to their headers and rows, written as named fields where a layout of
 * the right size is known and as hexadecimal digits otherwise. Building first checks syntax,
 * repeated keys and nesting on the raw text, then parses it and fills one table after another.
 * Records are built on zeroed bytes, which is why a dump may leave out byte fields that are all
 * zero. The first problem stops the build with false and a message, usually led by the place it
 * concerns, and the image may then be partly filled.
 */
#include "ctutil/files/table_json.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "ctutil/files/record_fields.h"
#include "ctutil/files/text_codec.h"

namespace {

using Json = nlohmann::ordered_json;

// Both directions rely on this value: record_value writes it as "none" and whole_number stores it
// for "none".
constexpr uint16_t kNone = 0xFFFF;
constexpr const char *kComment = "comment";
constexpr std::size_t kMaxNesting = 64;

// ---------------------------------------------------------------- dump

std::string version_text(uint16_t version) {
  // "0x", four digits and the closing zero take 7 bytes; a 16-bit version never needs more digits.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(version));
  return text;
}

// A plain string is enough when only zeros follow the text, because put_text writes into a zeroed
// record. Otherwise the raw bytes go along: 41 42 00 43 with the stored text "AB" becomes {"text":
// "AB", "hex": "41420043"}, or the 43 would be lost.
Json text_value(const FieldDef &field, const uint8_t *record) {
  const uint8_t *p = record + field.offset;
  const std::string_view stored = get_field_text(field, record);
  const std::size_t length = stored.size();
  Json text = cp1252_to_utf8(stored);
  // A text that fills its field has nothing behind it to check.
  if (length == field.width || all_zero(p + length, field.width - length)) return text;
  Json pair = Json::object();
  pair["text"] = std::move(text);
  pair["hex"] = hex_of(p, field.width);
  return pair;
}

Json record_value(const RecordLayout &layout, const uint8_t *record) {
  Json out = Json::object();
  for (const FieldDef &field : layout.fields) {
    const std::string name(field.name);
    switch (field.kind) {
      case FieldKind::text:
        out[name] = text_value(field, record);
        break;
      case FieldKind::bytes:
        // Left out when zero to keep the dump short; record_bytes starts from zeros, so a missing
        // field comes back the same.
        if (!all_zero(record + field.offset, field.width)) out[name] = hex_of(record + field.offset, field.width);
        break;
      case FieldKind::none16:
        if (get_field_number(field, record) == kNone) {
          out[name] = "none";
          break;
        }
        // Other values of a none16 field are ordinary numbers.
        [[fallthrough]];
      default:
        out[name] = get_field_number(field, record);
        break;
    }
  }
  return out;
}

Json table_value(const CtTable &table) {
  const CtIndexEntry &e = table.entry;
  const std::string name = ct_entry_name(e);
  const TableLayout *layout = table_layout(e.type, name, e.header_length, e.row_length);
  Json out = Json::object();
  out["type"] = e.type;
  out["name"] = cp1252_to_utf8(name);
  if (layout != nullptr) out["kind"] = std::string(layout->kind);
  // Both lengths are written even when they are 0 or equal to the layout's, so a build takes them
  // as given and does not have to derive them.
  out["header_length"] = e.header_length;
  out["row_length"] = e.row_length;
  // A table can get its layout by type and name while its lengths differ from it. Reading fields
  // then could run past the record, so header and rows are each checked on their own and fall back
  // to hexadecimal digits.
  const RecordLayout *header = layout != nullptr && layout->header->size == e.header_length ? layout->header : nullptr;
  const RecordLayout *row = layout != nullptr && layout->row->size == e.row_length ? layout->row : nullptr;
  if (e.header_length > 0) {
    out["header"] = header != nullptr ? record_value(*header, table.header.data())
                                      : Json(hex_of(table.header.data(), table.header.size()));
  }
  // Without rows the key is missing, and table_from_json then builds a table with no rows but with
  // its row_length kept.
  if (e.row_count > 0) {
    Json rows = Json::array();
    for (uint32_t r = 0; r < e.row_count; ++r) {
      const uint8_t *bytes = row_bytes(table, r);
      rows.push_back(row != nullptr ? record_value(*row, bytes) : Json(hex_of(bytes, e.row_length)));
    }
    out["rows"] = std::move(rows);
  }
  return out;
}

// ---------------------------------------------------------------- build

// Where a value stands in the description, for messages.
struct Place {
  std::string table;  // "table 3 (READ_TAB)"
  std::string part;   // "header", "row 2", or empty
  std::string field;  // "field Radr", or empty

  // Joins the parts that are set with single spaces, such as "table 3 (READ_TAB) row 2 field
  // Radr". With nothing set the result is empty, and fail then leaves out the colon.
  std::string text() const {
    std::string out = table;
    for (const std::string *piece : {&part, &field}) {
      if (piece->empty()) continue;
      if (!out.empty()) out += ' ';
      out += *piece;
    }
    return out;
  }
};

// Returns false so that a caller can report and leave in one statement. `error` must not be null.
bool fail(std::string *error, const Place &place, const std::string &what) {
  *error = place.text();
  if (!error->empty()) *error += ": ";
  *error += what;
  return false;
}

std::string in_quotes(std::string_view s) { return cat({"\"", s, "\""}); }

std::string range_text(int64_t low, int64_t high) { return cat({std::to_string(low), "..", std::to_string(high)}); }

// A whole number from a JSON number, or from "0x..." hexadecimal digits
// (the bit pattern of the field: at most `hex_max`). `none` allows "none".
bool whole_number(const Json &value, int64_t low, int64_t high, int64_t hex_max, bool none, int64_t *out,
                  const Place &place, std::string *error) {
  // Must come before the signed case, because the library counts unsigned numbers as integers too
  // and a value above INT64_MAX would turn negative there. Comparing with `high` first also keeps
  // the cast of v exact. `high` must not be negative, or its own cast would become a huge limit.
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(high) || static_cast<int64_t>(v) < low) {
      return fail(error, place, cat({std::to_string(v), " is out of range ", range_text(low, high)}));
    }
    *out = static_cast<int64_t>(v);
    return true;
  }
  // From parsed text only numbers with a minus sign get here. Fractions, and numbers too large for
  // 64 bits, are floating point to the library and end in the message at the bottom.
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if (v < low || v > high)
      return fail(error, place, cat({std::to_string(v), " is out of range ", range_text(low, high)}));
    *out = v;
    return true;
  }
  if (value.is_string()) {
    const std::string &s = value.get_ref<const std::string &>();
    // Where `none` is not allowed the word falls through to the general message.
    if (none && s == "none") {
      *out = kNone;
      return true;
    }
    std::vector<uint8_t> digits;
    // At least one digit and at most 16, so that shifting in four bits per digit cannot push any
    // out of the 64-bit value.
    if (s.size() > 2 && (s[0] == '0') && (s[1] == 'x' || s[1] == 'X') && s.size() <= 2 + 16) {
      uint64_t v = 0;
      bool ok = true;
      for (std::size_t i = 2; i < s.size() && ok; ++i) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        ok = d >= 0;
        v = v << 4 | static_cast<uint64_t>(d < 0 ? 0 : d);
      }
      if (ok) {
        // Only hex_max limits this form, not `low` and `high`, so the result may lie above `high`.
        // For a signed 16-bit field "0xFFFF" passes and gives 65535, although the decimal 65535 is
        // refused.
        if (v > static_cast<uint64_t>(hex_max)) {
          char most[24];
          std::snprintf(most, sizeof most, "0x%llX", static_cast<unsigned long long>(hex_max));
          return fail(error, place, cat({s, " is out of range 0x0..", most}));
        }
        *out = static_cast<int64_t>(v);
        return true;
      }
    }
  }
  return fail(error, place, cat({"must be a whole number", none ? " or \"none\"" : "", ", not ", value.dump()}));
}

// A text of Windows-1252 bytes from a JSON string.
bool text_bytes(const Json &value, std::string *bytes, const Place &place, std::string *error) {
  if (!value.is_string()) return fail(error, place, cat({"must be a text, not ", value.dump()}));
  std::string why;
  if (!utf8_to_cp1252(value.get_ref<const std::string &>(), bytes, &why)) return fail(error, place, why);
  // JSON can spell a zero character as an escape. Since put_text ends a short text with a zero,
  // one inside the text could not be told from its end.
  if (bytes->find('\0') != std::string::npos) return fail(error, place, "a text cannot hold a zero character");
  return true;
}

bool hex_bytes(const Json &value, std::size_t width, std::vector<uint8_t> *bytes, const Place &place,
               std::string *error) {
  if (!value.is_string() || !bytes_of_hex(value.get_ref<const std::string &>(), bytes)) {
    return fail(error, place, cat({"must be hexadecimal digits, two per byte, not ", value.dump()}));
  }
  // Callers copy or append exactly `width` bytes from the result, so any other size has to stop
  // here.
  if (bytes->size() != width) {
    return fail(
        error, place,
        cat({"needs ", std::to_string(width), " bytes of hexadecimal digits, not ", std::to_string(bytes->size())}));
  }
  return true;
}

// Accepts a string or the pair that text_value writes. The digits are copied as soon as they are
// met and the text goes over them after the loop, so the order of the two keys does not matter and
// the text wins where they differ: {"text": "A", "hex": "41420043"} gives 41 00 00 43.
bool put_text(const FieldDef &field, const Json &value, uint8_t *record, const Place &place, std::string *error) {
  uint8_t *p = record + field.offset;
  const Json *text = &value;
  if (value.is_object()) {
    text = nullptr;
    for (const auto &[key, v] : value.items()) {
      if (key == "text") {
        text = &v;
      } else if (key == "hex") {
        std::vector<uint8_t> bytes;
        Place hex_place = place;
        hex_place.field += " hex";
        if (!hex_bytes(v, field.width, &bytes, hex_place, error)) return false;
        std::memcpy(p, bytes.data(), field.width);
      } else {
        return fail(error, place, cat({"unknown key ", in_quotes(key), " (a text is \"...\" or {\"text\", \"hex\"})"}));
      }
    }
    // With "hex" alone the whole field is already written; an empty object leaves it as it was.
    if (text == nullptr) return true;
  }
  std::string bytes;
  if (!text_bytes(*text, &bytes, place, error)) return false;
  // A text exactly as long as the field is allowed and is stored without a closing zero.
  if (bytes.size() > field.width) {
    return fail(error, place,
                cat({"text of ", std::to_string(bytes.size()), " bytes is longer than its field of ",
                     std::to_string(field.width)}));
  }
  std::memcpy(p, bytes.data(), bytes.size());
  // One zero ends the text. The bytes after it are not cleared, because they may come from "hex".
  if (bytes.size() < field.width) p[bytes.size()] = 0;
  return true;
}

bool put_field(const FieldDef &field, const Json &value, uint8_t *record, const Place &place, std::string *error) {
  switch (field.kind) {
    case FieldKind::text:
      return put_text(field, value, record, place, error);
    case FieldKind::bytes: {
      std::vector<uint8_t> bytes;
      if (!hex_bytes(value, field.width, &bytes, place, error)) return false;
      std::memcpy(record + field.offset, bytes.data(), field.width);
      return true;
    }
    default: {
      // The largest bit pattern the field can hold, which for signed kinds is above field_max.
      // Widths other than 4 and 2 count as one byte.
      const int64_t hex_max = field.width == 4 ? int64_t{UINT32_MAX} : field.width == 2 ? UINT16_MAX : UINT8_MAX;
      int64_t v = 0;
      if (!whole_number(value, field_min(field.kind), field_max(field.kind), hex_max, field.kind == FieldKind::none16,
                        &v, place, error)) {
        return false;
      }
      put_field_number(field, record, v);
      return true;
    }
  }
}

// A header or row: an object of fields of `layout` (nullptr: none known),
// or hexadecimal digits of `length` bytes.
bool record_bytes(const Json &value, const RecordLayout *layout, uint32_t length, std::vector<uint8_t> *out,
                  Place place, std::string *error) {
  if (value.is_string()) return hex_bytes(value, length, out, place, error);
  if (!value.is_object()) return fail(error, place, "must be an object of fields or hexadecimal digits");
  if (layout == nullptr) {
    return fail(error, place, "fields given, but this table's kind is not known: give its bytes as hexadecimal digits");
  }
  // Field offsets are valid only for the layout's own size; in a shorter record put_field would
  // write past the end of `out`.
  if (layout->size != length) {
    return fail(error, place,
                cat({"fields of ", layout->name, " need a length of ", std::to_string(layout->size), ", not ",
                     std::to_string(length)}));
  }
  // Fields that the description does not name stay zero. The buffer is also used for one row after
  // another, so this removes the previous row.
  out->assign(length, 0);
  for (const auto &[key, v] : value.items()) {
    // A comment that is not a string is treated as a field name and normally refused as unknown.
    if (key == kComment && v.is_string()) continue;
    const FieldDef *field = nullptr;
    for (const FieldDef &f : layout->fields) {
      if (f.name == key) field = &f;
    }
    // `place` is a copy, so the field name set here does not show up in the caller's later
    // messages.
    place.field = cat({"field ", key});
    if (field == nullptr) return fail(error, place, cat({"unknown field of ", layout->name}));
    if (!put_field(*field, v, out->data(), place, error)) return false;
  }
  return true;
}

bool length_value(const Json &table, const char *key, bool *given, uint32_t *out, const Place &place,
                  std::string *error) {
  const auto it = table.find(key);
  *given = it != table.end();
  // A missing key is no error and leaves *out alone; `given` lets the caller tell it from an
  // explicit 0.
  if (!*given) return true;
  int64_t v = 0;
  Place p = place;
  p.field = key;
  if (!whole_number(*it, 0, UINT32_MAX, UINT32_MAX, false, &v, p, error)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The steps depend on each other: the name comes first so that later messages can show it, the
// type and given lengths find the layout, the layout supplies lengths left out, and only with
// final lengths can header and rows be built. `n` counts from 0.
bool table_from_json(const Json &value, std::size_t n, CtTable *table, std::string *error) {
  Place place{cat({"table ", std::to_string(n)}), "", ""};
  if (!value.is_object()) return fail(error, place, "must be an object");
  const auto name_it = value.find("name");
  if (name_it == value.end()) return fail(error, place, "has no \"name\"");
  std::string name;
  place.field = "name";
  if (!text_bytes(*name_it, &name, place, error)) return false;
  if (name.size() > kCtNameSize) {
    return fail(error, place, cat({"name of ", std::to_string(name.size()), " bytes is longer than 10"}));
  }
  // Takes the JSON string and not the converted bytes, so the message stays UTF-8.
  place.table += cat({" (", name_it->get_ref<const std::string &>(), ")"});
  place.field.clear();

  // A misspelt "row_length" would otherwise be ignored and a derived length used in its place.
  for (const auto &[key, v] : value.items()) {
    static constexpr const char *kKeys[] = {"type",       "name",   "kind", "header_length",
                                            "row_length", "header", "rows", kComment};
    bool known = false;
    for (const char *k : kKeys) known = known || key == k;
    if (!known) return fail(error, place, cat({"unknown key ", in_quotes(key)}));
  }

  const auto type_it = value.find("type");
  if (type_it == value.end()) return fail(error, place, "has no \"type\"");
  int64_t type = 0;
  place.field = "type";
  if (!whole_number(*type_it, 0, UINT16_MAX, UINT16_MAX, false, &type, place, error)) return false;
  place.field.clear();

  bool header_length_given = false;
  bool row_length_given = false;
  uint32_t header_length = 0;
  uint32_t row_length = 0;
  if (!length_value(value, "header_length", &header_length_given, &header_length, place, error)) return false;
  if (!length_value(value, "row_length", &row_length_given, &row_length, place, error)) return false;

  // Lengths left out still count as 0 here, so a type that is told apart by name or lengths then
  // depends on its name. The layout is not looked up again once the lengths are filled in.
  const TableLayout *layout = table_layout(static_cast<uint16_t>(type), name, header_length, row_length);
  const auto kind_it = value.find("kind");
  // "kind" only confirms what the lookup found; it cannot choose a layout.
  if (kind_it != value.end()) {
    place.field = "kind";
    if (!kind_it->is_string()) return fail(error, place, "must be a text");
    const std::string &kind = kind_it->get_ref<const std::string &>();
    if (layout == nullptr || layout->kind != kind) {
      const std::string is = layout == nullptr ? "of no known kind" : cat({"a ", layout->kind, " table"});
      return fail(error, place,
                  cat({in_quotes(kind), " does not fit: by its type, name and lengths the table is ", is}));
    }
    place.field.clear();
  }

  const auto header_it = value.find("header");
  const auto rows_it = value.find("rows");
  if (rows_it != value.end() && !rows_it->is_array()) {
    place.field = "rows";
    return fail(error, place, "must be an array");
  }
  // Lengths left out: those of the layout, or of the hexadecimal digits.
  if (!header_length_given) {
    if (header_it != value.end() && header_it->is_string()) {
      // Two digits make a byte. An odd count rounds down here and is refused when hex_bytes
      // converts the digits.
      header_length = static_cast<uint32_t>(header_it->get_ref<const std::string &>().size() / 2);
    } else if (layout != nullptr) {
      header_length = layout->header->size;
    }
  }
  if (!row_length_given) {
    // The first row sets the length for the whole table; a later row of another size fails in
    // hex_bytes. The check for an empty array has to come before front().
    if (rows_it != value.end() && !rows_it->empty() && rows_it->front().is_string()) {
      row_length = static_cast<uint32_t>(rows_it->front().get_ref<const std::string &>().size() / 2);
    } else if (layout != nullptr) {
      row_length = layout->row->size;
    }
  }

  CtIndexEntry &e = table->entry;
  e = CtIndexEntry{};
  e.type = static_cast<uint16_t>(type);
  // text_bytes refused zero characters, so c_str() passes the whole name.
  ct_set_entry_name(&e, name.c_str());
  e.header_length = header_length;
  e.row_length = row_length;

  if (header_it != value.end()) {
    place.part = "header";
    const RecordLayout *header = layout != nullptr ? layout->header : nullptr;
    if (!record_bytes(*header_it, header, header_length, &table->header, place, error)) return false;
  } else {
    // A header that is not described still gets its full length, in zeros.
    table->header.assign(header_length, 0);
  }

  table->rows.clear();
  if (rows_it != value.end()) {
    const std::size_t count = rows_it->size();
    // An empty array is fine without a length; rows without bytes are not.
    if (count > 0 && row_length == 0) {
      place.part.clear();
      place.field = "rows";
      return fail(error, place, "rows need a row_length above 0");
    }
    // row_count holds 32 bits, and a larger count would be cut off by the cast.
    if (count > UINT32_MAX) return fail(error, place, "too many rows");
    e.row_count = static_cast<uint32_t>(count);
    table->rows.reserve(count * row_length);
    std::vector<uint8_t> row;
    for (std::size_t r = 0; r < count; ++r) {
      place.part = cat({"row ", std::to_string(r)});
      place.field.clear();
      const RecordLayout *row_layout = layout != nullptr ? layout->row : nullptr;
      if (!record_bytes((*rows_it)[r], row_layout, row_length, &row, place, error)) return false;
      // Each row has exactly row_length bytes by now, so row r starts at r * row_length.
      table->rows.insert(table->rows.end(), row.begin(), row.end());
    }
  }
  return true;
}

// Checks the syntax of a JSON text, that no object repeats a key and that
// objects and arrays nest at most kMaxNesting deep, with a message on failure.
// The bound keeps every later walk of the document shallow: a description
// nests six deep (document, tables, table, rows, row, text pair).
class SyntaxCheck : public nlohmann::json_sax<Json> {
 public:
  std::string message;
  bool malformed = false;  // a syntax error or repeated key, rather than the nesting

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool string(string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }
  bool start_object(std::size_t) override {
    if (!nest()) return false;
    // One set of keys per open object, so the same key may appear in different objects. Arrays add
    // none, since they have no keys.
    keys_.emplace_back();
    return true;
  }
  bool key(string_t &key) override {
    // Parsing into a document would silently keep one value for a repeated key, so repeats have to
    // be caught here.
    if (keys_.back().insert(key).second) return true;
    message = cat({"the key ", in_quotes(key), " appears twice in one object"});
    malformed = true;
    return false;
  }
  bool end_object() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return nest(); }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Returning false ends the parse, as it does in the other callbacks, and sax_parse then returns
  // false with `message` already set.
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex) override {
    // The library's message without its "[json.exception...] " tag.
    malformed = true;
    message = ex.what();
    const std::size_t tag_end = message.find("] ");
    if (message.rfind("[json.exception", 0) == 0 && tag_end != std::string::npos) message.erase(0, tag_end + 2);
    return false;
  }

 private:
  bool nest() {
    // The 64th level is still accepted and the 65th stops the parse. end_object and end_array take
    // back what is added here.
    if (++depth_ <= kMaxNesting) return true;
    message = cat({"the JSON nests objects and arrays more than ", std::to_string(kMaxNesting), " deep"});
    return false;
  }

  std::size_t depth_ = 0;
  std::vector<std::set<std::string>> keys_;
};

}  // namespace

// Writes the version as it is, old ones included, although image_from_json_text accepts only the
// current one for building.
std::string image_json_text(const CtImage &image) {
  Json out = Json::object();
  out["version"] = version_text(image.version);
  Json tables = Json::array();
  for (const CtTable &t : image.tables) tables.push_back(table_value(t));
  out["tables"] = std::move(tables);
  return out.dump(2);
}

bool image_from_json_text(std::string_view text, CtImage *image, std::string *error) {
  SyntaxCheck check;
  // Runs before the document is built, so deep nesting is refused before anything walks it. The
  // "malformed JSON" lead is left off for nesting, which is valid syntax.
  if (!Json::sax_parse(text, &check)) {
    *error = check.malformed ? cat({"malformed JSON: ", check.message}) : check.message;
    return false;
  }
  // The last argument turns exceptions off, so a failure gives a discarded value that is tested
  // below.
  const Json doc = Json::parse(text, nullptr, false);
  Place place{"", "", ""};
  if (doc.is_discarded() || !doc.is_object()) return fail(error, place, "the description must be a JSON object");
  // A description without "version" gets the current one. From here on the caller's image is
  // changed, even if a later check fails.
  image->version = kCtVersion;
  image->tables.clear();
  for (const auto &[key, v] : doc.items()) {
    if (key == "version") {
      int64_t version = 0;
      place.field = "version";
      // The number 768 is accepted as well as the text "0x0300".
      if (!whole_number(v, 0, UINT16_MAX, UINT16_MAX, false, &version, place, error)) return false;
      if (version < kCtVersionOld || version > kCtVersion) {
        return fail(error, place, "must be a CT file version from 0x0200 to 0x0300");
      }
      // The CT library reads the old layout but writes only the current one:
      // building such a description as it stands would not give its file back.
      if (version != kCtVersion) {
        return fail(error, place,
                    cat({version_text(static_cast<uint16_t>(version)),
                         " cannot be written, build writes version 0x0300 only (set \"version\" to \"0x0300\" "
                         "to write the tables in that layout)"}));
      }
      image->version = static_cast<uint16_t>(version);
    } else if (key != "tables" && key != kComment) {
      return fail(error, place, cat({"unknown key ", in_quotes(key)}));
    }
  }
  const auto tables = doc.find("tables");
  if (tables == doc.end() || !tables->is_array()) return fail(error, place, "the description needs a \"tables\" array");
  // The list was cleared above, so each table starts out new and nothing of the image's earlier
  // tables remains.
  image->tables.resize(tables->size());
  for (std::size_t n = 0; n < tables->size(); ++n) {
    if (!table_from_json((*tables)[n], n, &image->tables[n], error)) return false;
  }
  return true;
}
