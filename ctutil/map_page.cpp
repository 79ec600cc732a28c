/*
 * Builds one self-contained HTML page from a PlantMap. map_page_html writes the markup: a legend,
 * then for each server a summary table and empty panels. It then embeds the JSON of map_page_data
 * and ends with the script. In the JSON a block is an array read by position, while items are
 * split into parallel columns. Both follow the order of map.blocks and of the items in each block,
 * which ties a block to its items. Text from the map passes through put_string on its way into
 * JSON and through escape_html on its way into markup.
 */
#include "ctutil/map_page.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "ctutil/map_assets.h"
#include "ctutil/text_codec.h"

namespace {

// A JSON string; "<" is written as \u003c so that no text can end the
// script element it stands in.
void put_string(std::string *out, std::string_view text) {
  // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw instead and no
  // page would be made.
  const std::string quoted = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (char c : quoted) {
    if (c == '<')
      *out += "\\u003c";
    else
      *out += c;
  }
}

// Writes no brackets, so an empty vector leaves the caller's pair as a valid empty array.
void put_list(std::string *out, const std::vector<uint32_t> &values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) *out += ',';
    *out += std::to_string(values[k]);
  }
}

// Writes one number per item as a named array. Index n must mean the same item in every column, so
// the walk has to match the one that writes the names. The key is written unescaped and must need
// no escaping.
template <class Get>
void put_column(std::string *out, const PlantMap &map, const char *key, Get get) {
  *out += '"';
  *out += key;
  *out += "\":[";
  // Kept across blocks, because a block without items must not add a comma.
  bool first = true;
  for (const MapBlock &b : map.blocks) {
    for (const MapItem &item : b.items) {
      if (!first) *out += ',';
      first = false;
      *out += std::to_string(get(item));
    }
  }
  *out += ']';
}

// Single quotes pass unchanged, so the result suits element text and double-quoted attributes.
// Escape a text once only: a second pass would turn "&lt;" into "&amp;lt;".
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
  // %g drops trailing zeros and keeps six significant digits: 1500 gives "1.5 s", 1000 gives "1 s"
  // and 1234567 gives "1234.57 s".
  char text[32];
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
    // Class 0 holds the writes, which have no interval and take no part in the poll cycle.
    const bool write = s.poll == 0;
    std::string interval = write ? "" : seconds(s.interval_min);
    // A class whose blocks differ shows its range: 500 and 1000 ms give "0.5 s to 1 s".
    if (!write && s.interval_max != s.interval_min) interval = cat({interval, " to ", seconds(s.interval_max)});
    out += cat({"<tr><td><span class=\"swatch p", std::to_string(s.poll), "\"></span>", poll_class_name(s.poll),
                "</td><td>", std::to_string(s.blocks), "</td><td>", std::to_string(s.items), "</td><td>",
                std::to_string(s.bytes), "</td><td>", write ? "per write" : std::to_string(s.blocks),
                "</td><td>", interval, "</td></tr>"});
    // Each read block counts as one request per cycle. With read classes of 3 and 2 blocks and 4
    // write blocks, the footer shows 9 blocks but 5 read requests.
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







}  // namespace

std::string map_page_data(const PlantMap &map) {
  std::string out = "{\"version\":";
  put_string(&out, map.version);
  out += ",\"servers\":[";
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
  // Index of the block's first item in the item columns. Blocks with 3, 0 and 2 items get 0, 3 and
  // 3.
  uint64_t first = 0;
  for (std::size_t k = 0; k < map.blocks.size(); ++k) {
    const MapBlock &b = map.blocks[k];
    // In the order of the script's field indices B.
    out += k ? ",[" : "[";
    // Position is the only key here: these numbers take 0 to 2, header 3, the next loop 4 to 16,
    // source 17, first item 18 and item count 19. Inserting a value shifts all that follow.
    for (const int64_t v : {int64_t{b.write}, int64_t{b.table}, int64_t{b.number}}) {
      out += std::to_string(v);
      out += ',';
    }
    put_string(&out, b.header);
    for (const int64_t v :
         {int64_t{b.server}, int64_t{b.access}, int64_t{b.poll}, int64_t{b.boundary}, int64_t{b.index}, int64_t{b.begin},
          int64_t{b.end}, int64_t{b.min_address}, int64_t{b.data_length}, int64_t{b.interval_change},
          int64_t{b.interval_continuous}, int64_t{b.partner}, int64_t{b.overlaps}}) {
      out += ',';
      out += std::to_string(v);
    }
    out += ',';
    put_string(&out, b.source);
    out += cat({",", std::to_string(first), ",", std::to_string(b.items.size()), "]"});
    first += b.items.size();
  }
  out += "],\"items\":{\"name\":[";
  // Names need quoting, so they are written here and not by put_column, in the same block and item
  // order.
  bool any = false;
  for (const MapBlock &b : map.blocks) {
    for (const MapItem &item : b.items) {
      if (any) out += ',';
      any = true;
      put_string(&out, item.name);
    }
  }
  out += "],";
  // The braces let only lossless conversions to int64_t compile.
  put_column(&out, map, "addr", [](const MapItem &i) { return int64_t{i.address}; });
  out += ',';
  put_column(&out, map, "len", [](const MapItem &i) { return int64_t{i.length}; });
  out += ',';
  put_column(&out, map, "arr", [](const MapItem &i) { return int64_t{i.array}; });
  out += ',';
  put_column(&out, map, "el", [](const MapItem &i) { return int64_t{i.element}; });
  out += ',';
  put_column(&out, map, "ecode", [](const MapItem &i) { return int64_t{i.ecode}; });
  out += ',';
  put_column(&out, map, "cls", [](const MapItem &i) { return int64_t{i.cls}; });
  out += ',';
  put_column(&out, map, "code", [](const MapItem &i) { return int64_t{i.code}; });
  out += ',';
  put_column(&out, map, "rref", [](const MapItem &i) { return int64_t{i.rref}; });
  out += ',';
  put_column(&out, map, "rrow", [](const MapItem &i) { return int64_t{i.read_row}; });
  out += ',';
  put_column(&out, map, "ovl", [](const MapItem &i) { return int64_t{i.overlaps}; });
  out += "}}";
  return out;
}

std::string map_page_html(const PlantMap &map, std::string_view title) {
  const std::string name = escape_html(title);
  // The policy blocks every outside load except data: images, so style and scripts must stay
  // inline. The guard script stands in the head and therefore runs before the body is parsed.
  std::string out = cat({"<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                         "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
                         "<meta name=\"viewport\" content=\"width=device-width\">\n<title>Request map: ",
                         name, "</title>\n<style>", kMapPageStyle, "</style>\n<script>", kMapPageGuard, "</script>\n</head><body>\n"});
  out += cat({"<header><h1>Request map: ", name, "</h1><span>", escape_html(map.version),
              "</span><span style=\"position:relative\"><input id=\"search\" type=\"search\" "
              "placeholder=\"find an item by name\" autocomplete=\"off\"><div id=\"results\"></div></span>"
              "<span id=\"found\"></span><div class=\"legend\">"});
  // Class 0, the writes, comes last in the legend.
  for (uint16_t p : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}) {
    out += cat({"<span><span class=\"swatch p", std::to_string(p), "\"></span>", poll_class_name(p), "</span>"});
  }
  out +=
      "<span><span class=\"swatch\" style=\"background:#d00\"></span>overlap</span>"
      "<span><span class=\"swatch\" style=\"background:#0a6;border-radius:6px\"></span>write item reads back</span>"
      "</div></header>\n<main>\n";
  out +=
      "<p class=\"notes\">One lane per request block, along its address axis in the block's unit (\u00d7N: N bytes per "
      "address). Items are drawn one by one where a lane shows fewer than one per 3 pixels, otherwise summed into "
      "3-pixel columns until zoomed in; only the lanes scrolled into view are drawn. Zoom: the buttons, the wheel "
      "over the address ruler or Ctrl+wheel over the lanes; Shift+wheel pans. Click a block to list its items and fit "
      "it; click a write item to go to the read item it reads back.</p>\n";
  for (const std::string &note : map.notes) out += cat({"<p class=\"notes\">", escape_html(note), "</p>\n"});
  for (std::size_t s = 0; s < map.servers.size(); ++s) {
    const MapServer &server = map.servers[s];
    // The server's index, also its place in the JSON "servers" array, marks its panels and its
    // details element.
    const std::string id = std::to_string(s);
    out += cat({"<section class=\"server\"><h2>Server ", escape_html(server.name), "</h2><div class=\"ident\">",
                escape_html(server.ident), server.options.empty() ? "" : " \u00b7 ", escape_html(server.options),
                "</div>\n", summary_table(map, server), "\n"});
    for (const bool write : {false, true}) {
      const std::size_t n = (write ? server.write_blocks : server.read_blocks).size();
      // A server without blocks on this side gets no panel for it.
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
  // Browsers do not run a script element of this type. Its content is not entity-decoded either,
  // so escape_html would corrupt the data.
  out += "<script type=\"application/json\" id=\"map-data\">";
  out += map_page_data(map);
  out += "</script>\n<script>";
  // Runs as soon as it is parsed, so it must follow the data and the elements above.
  out += kMapPageScript;
  out += "</script>\n</body></html>\n";
  return out;
}
