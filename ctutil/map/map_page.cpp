/*
 * Builds a single HTML page from a PlantMap: legend, notes, summary tables and empty panels as
 * markup, and the blocks and items to be drawn as one JSON object in a script element.
 * map_page_html writes the frame and calls map_page_data for the JSON, which stands ahead of the
 * page script. Servers, blocks and items are referred to by position, so the order of the vectors
 * in the map is part of the format. The item columns run in parallel: each walks the blocks and
 * their items in the same order. Texts of the plant pass through put_string for JSON and
 * escape_html for markup.
 */
#include "ctutil/map/map_page.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "ctutil/map/map_assets.h"
#include "model/output_records.h"
#include "model/records.h"
#include "model/vocabulary.h"
#include "ctutil/files/text_codec.h"

namespace {

// A JSON string; "<" is written as \u003c so that no text can end the
// script element it stands in.
void put_string(std::string *out, std::string_view text) {
  // Compact output with non-ASCII characters kept as UTF-8. The replace handler puts U+FFFD in
  // place of invalid UTF-8, where the default handler would throw.
  const std::string quoted = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The replacement works on the finished JSON text; done before the dump, its backslash would
  // itself be escaped and the reader would get the six characters instead of the sign.
  for (char c : quoted) {
    if (c == '<')
      *out += "\\u003c";
    else
      *out += c;
  }
}

// Writes no brackets, so an empty list adds nothing and the caller supplies both ends.
void put_list(std::string *out, const std::vector<uint32_t> &values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) *out += ',';
    *out += std::to_string(values[k]);
  }
}

// Each character is looked at once, so the ampersand of an entity just written is not escaped
// again. The apostrophe passes unchanged: the result fits element text and double-quoted
// attributes.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string seconds(int32_t ms) {
  char text[32];
  // %g drops trailing zeros: 500 ms becomes "0.5 s" and 2000 ms "2 s".
  std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
  return text;
}

std::string summary_table(const PlantMap &map, const MapServer &server) {
  std::string out =
      "<table class=\"summary\"><thead><tr><th>poll class</th><th>blocks</th><th>items</th><th>bytes</th>"
      "<th>requests per poll cycle</th><th>poll interval</th></tr></thead><tbody>";
  uint32_t requests = 0, blocks = 0, items = 0;
  uint64_t bytes = 0;
  for (const PollSummary &s : summarise_server(map, server)) {
    // Poll class 0 stands for the write blocks, which have no interval and are sent per write
    // instead of per cycle.
    const bool write = s.poll == 0;
    std::string interval = write ? "" : seconds(s.interval_min);
    // Blocks of one class may differ in their interval; 500 and 2000 ms show as "0.5 s to 2 s".
    if (!write && s.interval_max != s.interval_min) interval = cat({interval, " to ", seconds(s.interval_max)});
    out += cat({"<tr><td><span class=\"swatch p", std::to_string(s.poll), "\"></span>", poll_class_name(s.poll),
                "</td><td>", std::to_string(s.blocks), "</td><td>", std::to_string(s.items), "</td><td>",
                std::to_string(s.bytes), "</td><td>", write ? "per write" : std::to_string(s.blocks),
                "</td><td>", interval, "</td></tr>"});
    // A read block counts as one request per cycle. Write blocks stay out of this sum but are part
    // of the other three totals.
    if (!write) requests += s.blocks;
    blocks += s.blocks;
    items += s.items;
    bytes += s.bytes;
  }
  out += cat({"</tbody><tfoot><tr><th>all</th><th>", std::to_string(blocks), "</th><th>", std::to_string(items),
              "</th><th>", std::to_string(bytes), "</th><th>", std::to_string(requests),
              " read requests</th><th></th></tr></tfoot></table>"});
  return out;
}








// The words the page shows that are the system's own: poll classes, table
// kinds and files, the read class whose items carry a block header.
void put_names(std::string *out) {
  *out += "{\"poll\":[";
  // Starts at 0 and includes kPollOnChange, so that the index in the array is the poll class
  // itself.
  for (uint16_t p = 0; p <= kPollOnChange; ++p) {
    if (p) *out += ',';
    put_string(out, poll_class_word(p));
  }
  *out += "],\"write\":";
  put_string(out, poll_class_name(0));
  out->append(",\"readTable\":");
  put_string(out, kReadTabName);
  out->append(",\"writeTable\":");
  put_string(out, kWriteTabName);
  out->append(",\"runtimeFile\":\"kplrsq.ct\",\"sourceFile\":\"kpl.ct\",\"headeredClass\":");
  *out += std::to_string(kHeaderedReadClass);
  *out += ",\"headerBytes\":";
  *out += std::to_string(kReadBlockHeaderBytes);
  *out += '}';
}

// The number of leading UTF-16 code units two UTF-8 texts share, ending on
// a whole character (texts from Windows-1252 are all in the basic plane:
// one unit a character).
std::size_t shared_units(std::string_view a, std::string_view b, std::size_t *bytes) {
  // Equal bytes may end inside a character: C3 9C against C3 84 share one byte, and the second
  // loop steps back to 0. At the end of a no step is needed, since a complete text ends on a
  // character boundary.
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  while (n > 0 && n < a.size() && (static_cast<uint8_t>(a[n]) & 0xC0) == 0x80) --n;
  *bytes = n;
  // Script strings count in UTF-16 units, not bytes. Each lead byte counts one, or two from F0 up,
  // where the character takes a surrogate pair; for two names sharing "ÜB" bytes is 3 and the
  // result 2.
  std::size_t units = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto c = static_cast<uint8_t>(a[k]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// A column as runs: value, count, value, count ...
template <class Get>
void put_runs(std::string *out, const PlantMap &map, const char *key, Get get) {
  *out += cat({"\"", key, "\":["});
  // open tells a run in progress from the initial value 0; without it a leading 0 would join a run
  // that never began, and a map without items would write the pair 0,0.
  bool first = true, open = false;
  int64_t value = 0;
  uint64_t count = 0;
  const auto flush = [&] {
    if (!open) return;
    if (!first) *out += ',';
    first = false;
    *out += cat({std::to_string(value), ",", std::to_string(count)});
  };
  for (const MapBlock &b : map.blocks) {
    for (const MapItem &item : b.items) {
      const int64_t v = get(b, item);
      // Runs go on across block borders, as the column covers the items of the whole map: 5, 5, 5,
      // 7 becomes 5,3,7,1 wherever the blocks divide.
      if (open && v == value) {
        ++count;
        continue;
      }
      flush();
      open = true;
      value = v;
      count = 1;
    }
  }
  // The loop writes a run only when a different value follows, so the last one is still pending
  // here.
  flush();
  *out += ']';
}

// A column that is mostly one value, as the pairs item, value of the others.
template <class Get>
void put_sparse(std::string *out, const PlantMap &map, const char *key, int64_t usual, Get get) {
  *out += cat({"\"", key, "\":["});
  uint64_t i = 0;
  bool first = true;
  for (const MapBlock &b : map.blocks) {
    for (const MapItem &item : b.items) {
      const int64_t v = get(item);
      if (v != usual) {
        *out += cat({first ? "" : ",", std::to_string(i), ",", std::to_string(v)});
        first = false;
      }
      // Counts the items left out too, so that the number written is the position in the other
      // columns. With the usual value 0, the items 0, 0, 3, 0, 1 give 2,3,4,1.
      ++i;
    }
  }
  *out += ']';
}

}  // namespace

std::string map_page_data(const PlantMap &map) {
  std::string out = "{\"names\":";
  put_names(&out);
  out += ",\"version\":";
  put_string(&out, map.version);
  out += ",\"servers\":[";
  // The position of a server in this array is the number map_page_html writes into data-server and
  // the id of the details element.
  for (std::size_t s = 0; s < map.servers.size(); ++s) {
    const MapServer &server = map.servers[s];
    out += s ? ",{\"name\":" : "{\"name\":";
    put_string(&out, server.name);
    out += ",\"read\":[";
    put_list(&out, server.read_blocks);
    out += "],\"write\":[";
    put_list(&out, server.write_blocks);
    out += "]}";
  }
  out += "],\"blocks\":[";
  // Number of the block's first item within the item columns, which have no block borders of their
  // own: blocks of 10 and 4 items start at 0 and 10, and the next one at 14.
  uint64_t first = 0;
  for (std::size_t k = 0; k < map.blocks.size(); ++k) {
    const MapBlock &b = map.blocks[k];
    // In the order of the script's field indices B.
    out += k ? ",[" : "[";
    for (const int64_t v : {int64_t{b.write}, int64_t{b.table}, int64_t{b.number}}) {
      out += std::to_string(v);
      out += ',';
    }
    put_string(&out, b.header);
    // The fields are known by position only, so inserting or reordering one shifts the index of
    // those behind it. The braces make a narrowing conversion a compile error.
    for (const int64_t v :
         {int64_t{b.server}, int64_t{b.access}, int64_t{b.poll}, int64_t{b.boundary}, int64_t{b.index}, int64_t{b.begin},
          int64_t{b.end}, int64_t{b.min_address}, int64_t{b.data_length}, int64_t{b.interval_change},
          int64_t{b.interval_continuous}, int64_t{b.partner}, int64_t{b.overlaps}}) {
      out += ',';
      out += std::to_string(v);
    }
    out += ',';
    put_string(&out, b.source);
    out += cat({",", std::to_string(first), ",", std::to_string(b.items.size()), ",", std::to_string(b.group), ","});
    // The places that made the block; a write block names those of its
    // read block when they are the same (0 for "as the partner").
    const bool as_partner = b.write && b.partner >= 0 && !b.origins.empty() &&
                            map.blocks[static_cast<std::size_t>(b.partner)].origins == b.origins;
    // The number 0 cannot be mistaken for a list. A write block without origins gets an empty list
    // even if its partner has none either.
    if (as_partner) {
      out += '0';
    } else {
      out += '[';
      for (std::size_t o = 0; o < b.origins.size(); ++o) {
        if (o) out += ',';
        put_string(&out, b.origins[o]);
      }
      out += ']';
    }
    out += ']';
    first += b.items.size();
  }
  // Items, one column per field. Names are written as the part that differs
  // from the name before ("pre": how many characters they share); a write
  // item named as the read row it reads back is 0. Addresses go as the
  // difference to the item before in its block (null: none); lengths follow
  // from array, element and read class; the other fields as runs or as the
  // few items that differ from the usual value.
  out += "],\"items\":{\"pre\":[";
  // Both columns depend on the name before, so one walk fills them together; this one is collected
  // apart and starts by closing "pre".
  std::string names = "],\"name\":[";
  // A view into the map, which does not change during the walk. It is not reset between blocks, so
  // the first name of a block is shortened against the last one written before it.
  std::string_view previous;
  bool any = false;
  for (const MapBlock &b : map.blocks) {
    // Null for read blocks and for write blocks without a partner, whose names are then written in
    // the ordinary way.
    const MapBlock *read = b.write && b.partner >= 0 ? &map.blocks[static_cast<std::size_t>(b.partner)] : nullptr;
    for (const MapItem &item : b.items) {
      if (any) {
        out += ',';
        names += ',';
      }
      any = true;
      // The unquoted 0 sets this case apart from a name, and "pre" gets a 0 as well to keep the
      // columns equally long. Skipping the update of previous matters to a reader: the next prefix
      // counts against the last name written out, not against this one.
      if (read != nullptr && item.read_row >= 0 && read->items[static_cast<std::size_t>(item.read_row)].name == item.name) {
        out += '0';
        names += '0';
        continue;
      }
      std::size_t bytes = 0;
      // After "MOTOR_1" the name "MOTOR_2" goes out as 6 and "2". The count is in UTF-16 units,
      // while the cut below needs the length in bytes. The first name meets an empty previous and
      // is written whole.
      out += std::to_string(shared_units(item.name, previous, &bytes));
      put_string(&names, std::string_view(item.name).substr(bytes));
      previous = item.name;
    }
  }
  out += names;
  out += "],\"addr\":[";
  any = false;
  for (const MapBlock &b : map.blocks) {
    // Starting again at 0 makes the first address of a block absolute. An item without an address
    // leaves last alone: 100, 104, none, 110 becomes 100, 4, null, 6.
    int64_t last = 0;
    for (const MapItem &item : b.items) {
      if (any) out += ',';
      any = true;
      if (item.address == kNone16) {
        out += "null";
        continue;
      }
      // Signed, because an item may lie below the one before it, which gives a negative
      // difference.
      out += std::to_string(int64_t{item.address} - last);
      last = item.address;
    }
  }
  out += "],";
  // Adapts a getter of the item alone to the block and item that put_runs passes. It takes a plain
  // function pointer, so the lambdas given to it cannot capture anything.
  const auto field = [](int64_t (*get)(const MapItem &)) {
    return [get](const MapBlock &, const MapItem &item) { return get(item); };
  };
  put_runs(&out, map, "arr", field([](const MapItem &i) { return int64_t{i.array}; }));
  out += ',';
  put_runs(&out, map, "el", field([](const MapItem &i) { return int64_t{i.element}; }));
  out += ',';
  put_runs(&out, map, "ecode", field([](const MapItem &i) { return int64_t{i.ecode}; }));
  out += ',';
  put_runs(&out, map, "cls", field([](const MapItem &i) { return int64_t{i.cls}; }));
  out += ',';
  put_runs(&out, map, "code", field([](const MapItem &i) { return int64_t{i.code}; }));
  out += ',';
  // The usual value is not written into the data, so a reader has to know it: changing it here
  // changes the meaning of each item left out.
  put_sparse(&out, map, "rref", kNone16, [](const MapItem &i) { return int64_t{i.rref}; });
  out += ',';
  put_sparse(&out, map, "rrow", -1, [](const MapItem &i) { return int64_t{i.read_row}; });
  out += ',';
  put_sparse(&out, map, "ovl", 0, [](const MapItem &i) { return int64_t{i.overlaps}; });
  out += "}}";
  return out;
}

std::string map_page_html(const PlantMap &map, std::string_view title) {
  const std::string name = escape_html(title);
  // The policy forbids loads other than inline style and script and data: images, so whatever the
  // page needs has to be embedded in it. The guard goes into the head to run ahead of the page
  // script.
  std::string out = cat({"<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                         "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
                         "<meta name=\"viewport\" content=\"width=device-width\">\n<title>Request map: ",
                         name, "</title>\n<style>", kMapPageStyle, "</style>\n<script>", kMapPageGuard, "</script>\n</head><body>\n"});
  out += cat({"<header><h1>Request map: ", name, "</h1><span>", escape_html(map.version),
              "</span><span style=\"position:relative\"><input id=\"search\" type=\"search\" "
              "placeholder=\"find an item by name\" autocomplete=\"off\"><div id=\"results\"></div></span>"
              "<span id=\"found\"></span><div class=\"legend\">"});
  // Written out by hand to put class 0, the write blocks, last; a new poll class has to be added
  // here too.
  for (uint16_t p : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}) {
    out += cat({"<span><span class=\"swatch p", std::to_string(p), "\"></span>", poll_class_name(p), "</span>"});
  }
  out +=
      "<span><span class=\"swatch\" style=\"background:#d00\"></span>overlap</span>"
      "<span><span class=\"swatch\" style=\"background:#0a6;border-radius:6px\"></span>write item reads back</span>"
      "</div></header>\n<main>\n";
  out +=
      "<p class=\"help\">One lane per request block, labelled as the generator's listing numbers its groups "
      "(group number and header; the table number in kplrsq.ct where it differs), the poll class and the unit "
      "(\u00d7N: N bytes per address). The axis of a panel counts bytes (address \u00d7 unit), so that blocks of "
      "different units line up; a block outside the view shows as an arrow at the side it lies on. Items are drawn "
      "one by one where a lane shows fewer than one per 3 pixels, otherwise summed into 3-pixel columns until zoomed "
      "in; only the lanes scrolled into view are drawn. Zoom: the buttons (fit: the whole panel), the wheel over the "
      "byte ruler or Ctrl+wheel over the lanes; Shift+wheel pans. Click a block or an item to list the block's items "
      "and fit the axis to the block; click a write item with a green dot to go to the read item it reads back.</p>\n";
  for (const std::string &note : map.notes) out += cat({"<p class=\"notes\">", escape_html(note), "</p>\n"});
  for (std::size_t s = 0; s < map.servers.size(); ++s) {
    const MapServer &server = map.servers[s];
    const std::string id = std::to_string(s);
    out += cat({"<section class=\"server\"><h2>Server ", escape_html(server.name), "</h2><div class=\"ident\">",
                escape_html(server.ident), server.options.empty() ? "" : " \u00b7 ", escape_html(server.options),
                "</div>\n", summary_table(map, server), "\n"});
    for (const bool write : {false, true}) {
      const std::size_t n = (write ? server.write_blocks : server.read_blocks).size();
      // A side without blocks gets no panel, so a server may have none, one or two; its details
      // element is written in any case.
      if (n == 0) continue;
      out += cat({"<div class=\"panel\" data-server=\"", id, "\" data-side=\"", write ? "write" : "read",
                  "\"><div class=\"bar\"><h3>", write ? "Write blocks" : "Read blocks",
                  "</h3><button class=\"fit\">fit</button><button class=\"out\">\u2212</button>"
                  "<button class=\"in\">+</button><button class=\"left\">\u25c0</button>"
                  "<button class=\"right\">\u25b6</button><span class=\"range\"></span></div>"
                  "<div class=\"axis\"><svg></svg></div><div class=\"lanes\"><div class=\"spacer\">"
                  "<svg class=\"view\"></svg></div></div></div>\n"});
    }
    out += cat({"<div class=\"details\" id=\"details-", id, "\"></div></section>\n"});
  }
  out += "</main>\n<svg id=\"links\"></svg>\n<div id=\"tip\"></div>\n<div id=\"selfcheck\" hidden></div>\n";
  // The browser does not execute this type, it only keeps the text. Entities are not decoded
  // inside a script element, so escape_html would spoil the data; the escaping in put_string takes
  // its place.
  out += "<script type=\"application/json\" id=\"map-data\">";
  out += map_page_data(map);
  out += "</script>\n<script>";
  // Comes last because an inline script runs as soon as it is parsed, and the panels and the data
  // must be in the document by then.
  out += kMapPageScript;
  out += "</script>\n</body></html>\n";
  return out;
}
