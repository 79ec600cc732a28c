// ctutil map: the blocks and items taken from small CT files, the links and
// overlaps worked out between them, the per-server summary, and the page as
// a file (self-contained, the same bytes each time, texts that cannot break
// out of it).
#include "ctutil/map/plant_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ctutil/ctutil.h"
#include "ctutil/ctutil_test_run.h"
#include "ctutil/map/map_page.h"
#include "ctutil/map/overlap.h"
#include "model/output_records.h"
#include "model/text.h"
#include "platform/atomic_file.h"
#include "tests/support/ct_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

template <class Record>
std::vector<uint8_t> raw(const Record &r) {
  std::vector<uint8_t> b(sizeof r);
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}

template <class Header, class Row>
CtTable ct_table(uint16_t type, const char *name, const Header &header, const std::vector<Row> &rows) {
  CtTable t;
  t.entry.type = type;
  // A name may fill the field without terminator (SERVER_TAB does).
  std::memcpy(t.entry.name, name, std::min(std::strlen(name), sizeof t.entry.name));
  t.entry.header_length = sizeof(Header);
  t.entry.row_length = sizeof(Row);
  t.entry.row_count = static_cast<uint32_t>(rows.size());
  t.header = raw(header);
  for (const Row &r : rows) {
    const auto bytes = raw(r);
    t.rows.insert(t.rows.end(), bytes.begin(), bytes.end());
  }
  return t;
}

CtTable server_tab(const std::vector<std::string> &names) {
  ServerTabHeader h{};
  set_field_text(h.Version, "DAD_AVAZ V7.02e");
  h.ServerHeaders = static_cast<uint16_t>(names.size());
  std::vector<ServerTabRow> rows;
  for (const std::string &n : names) {
    ServerTabRow r{};
    set_field_text(r.Server.ServerName, n);
    rows.push_back(r);
  }
  return ct_table(kServerTabType, kServerTabName, h, rows);
}

struct R {
  std::string name;
  uint16_t address;
  int16_t array, element;
  int8_t cls = 0;
};

CtTable read_tab(const std::string &header, uint16_t server, uint16_t boundary, uint16_t poll, const std::vector<R> &items,
                 int32_t index = 0) {
  ReadTabHeader h{};
  set_field_text(h.Header, header);
  h.Server = server;
  h.Boundary = boundary;
  h.ReadPrio = poll;
  h.RdIdx = index;
  h.RdIntervalChange = 1000 * poll;
  // Figures as the generator works them out.
  uint32_t min_address = kNone16, end = 0;
  std::vector<ReadTabRow> rows;
  for (const R &i : items) {
    ReadTabRow r{};
    set_field_text(r.ReadName, i.name);
    r.Radr = i.address;
    r.Array = i.array;
    r.Rlen = i.element;
    r.Rcod = i.cls;
    r.ReadCode = 0x0123;
    rows.push_back(r);
    min_address = std::min<uint32_t>(min_address, i.address);
    end = std::max<uint32_t>(end, boundary * i.address + i.array * i.element + (i.cls == 1 ? 16 : 0));
  }
  h.MinAddr = static_cast<uint16_t>(min_address);
  h.ReadItems = static_cast<uint16_t>(rows.size());
  h.DataLength = static_cast<uint16_t>(rows.empty() ? 0 : end - boundary * min_address);
  return ct_table(kReadTabType, kReadTabName, h, rows);
}

struct W {
  std::string name;
  uint16_t address;
  int16_t array, element;
  uint16_t rref = kNone16;
};

CtTable write_tab(const std::string &header, uint16_t server, uint16_t boundary, const std::vector<W> &items) {
  WriteTabHeader h{};
  set_field_text(h.Header, header);
  h.Server = server;
  h.Boundary = boundary;
  h.Fill = 0xFFFF;
  std::vector<WriteTabRow> rows;
  for (const W &i : items) {
    WriteTabRow r{};
    set_field_text(r.WriteName, i.name);
    r.Wadr = i.address;
    r.Array = i.array;
    r.Wlen = i.element;
    r.Rref = i.rref;
    rows.push_back(r);
  }
  h.WriteItems = static_cast<uint16_t>(rows.size());
  return ct_table(kWriteTabType, kWriteTabName, h, rows);
}

PlantMap extract(const CtImage &kplrsq, const CtImage *rsq = nullptr) {
  PlantMap map;
  std::string error;
  EXPECT_TRUE(extract_plant_map(kplrsq, rsq, &map, &error)) << error;
  return map;
}

TEST(CtMapExtract, BlocksAndItemsInTheirUnits) {
  CtImage image;
  image.tables = {server_tab({"S0", "S\xE4"}),
                  read_tab("TA", 1, 2, 3, {{"A", 10, 1, 2}, {"B", 20, 4, 2}, {"STAT", 30, 1, 4, 1}}),
                  write_tab("TA", 1, 2, {{"B", 21, 1, 2, 1}, {"NOADDR", kNone16, 1, 2}}),
                  read_tab("TB", 0, 4, 10, {{"X", 3, 1, 4}})};
  const PlantMap map = extract(image);

  EXPECT_EQ(map.version, "DAD_AVAZ V7.02e");
  ASSERT_EQ(map.servers.size(), 2u);
  EXPECT_EQ(map.servers[1].name, "S\u00e4");  // Windows-1252 as UTF-8
  EXPECT_EQ(map.servers[0].read_blocks, std::vector<uint32_t>{2});
  EXPECT_EQ(map.servers[1].read_blocks, std::vector<uint32_t>{0});
  EXPECT_EQ(map.servers[1].write_blocks, std::vector<uint32_t>{1});

  const MapBlock &r = map.blocks[0];
  EXPECT_FALSE(r.write);
  EXPECT_EQ(r.table, 1u);
  EXPECT_EQ(r.poll, 3);
  // Bytes 20 to 80 (the code-class-1 item ends 16 bytes later): units 10 to 40.
  EXPECT_EQ(r.data_length, 60u);
  EXPECT_EQ(r.begin, 10u);
  EXPECT_EQ(r.end, 40u);
  EXPECT_EQ(r.partner, 1);
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[1].name, "B");
  EXPECT_EQ(r.items[1].address, 20);
  EXPECT_EQ(r.items[1].length, 8);
  EXPECT_EQ(r.items[2].length, 20);
  EXPECT_EQ(r.items[0].code, 0x0123);

  const MapBlock &w = map.blocks[1];
  EXPECT_TRUE(w.write);
  EXPECT_EQ(w.partner, 0);
  // Only addressed items span the block: bytes 42 to 44.
  EXPECT_EQ(w.begin, 21u);
  EXPECT_EQ(w.end, 22u);
  EXPECT_EQ(w.data_length, 2u);
  EXPECT_EQ(w.items[0].read_row, 1);
  EXPECT_EQ(w.items[1].read_row, -1);

  const MapBlock &x = map.blocks[2];
  EXPECT_EQ(x.partner, -1);
  EXPECT_EQ(x.begin, 3u);
  EXPECT_EQ(x.end, 4u);
}

// Rref counts positions among all items of the group, so the read row is
// found by name in the same group's read block, and only there.
TEST(CtMapExtract, WriteItemsLinkToTheReadRowOfTheirGroup) {
  CtImage image;
  image.tables = {server_tab({"S0"}),
                  read_tab("G1", 0, 1, 1, {{"P", 0, 1, 2}, {"Q", 2, 1, 2}, {"Q", 4, 1, 2}}),
                  write_tab("G1", 0, 1,
                            {{"Q", 2, 1, 2, 7},         // Rref past the read rows: the first row named Q
                             {"P", 0, 1, 2},            // no Rref: no link although the name is there
                             {"GONE", 8, 1, 2, 3}}),    // Rref to an item without a read row
                  read_tab("G2", 0, 1, 1, {{"R", 0, 1, 2}}),
                  write_tab("G3", 0, 1, {{"R", 0, 1, 2, 0}}),  // another group's name: no partner
                  write_tab("G2", 0, 1, {{"R", 0, 1, 2, 0}})};  // not directly behind its read block
  const PlantMap map = extract(image);
  ASSERT_EQ(map.blocks.size(), 5u);
  EXPECT_EQ(map.blocks[1].partner, 0);
  EXPECT_EQ(map.blocks[1].items[0].read_row, 1);
  EXPECT_EQ(map.blocks[1].items[1].read_row, -1);
  EXPECT_EQ(map.blocks[1].items[2].read_row, -1);
  EXPECT_EQ(map.blocks[2].partner, -1);
  EXPECT_EQ(map.blocks[3].partner, -1);
  EXPECT_EQ(map.blocks[3].items[0].read_row, -1);
  EXPECT_EQ(map.blocks[4].partner, -1);
  EXPECT_EQ(map.blocks[4].items[0].read_row, -1);
}

TEST(CtMapExtract, RefusesFilesItCannotDraw) {
  struct Case {
    const char *what;
    std::vector<CtTable> tables;
    const char *message;
  };
  CtTable short_rows = read_tab("G", 0, 1, 1, {{"A", 0, 1, 2}});
  short_rows.entry.row_length = 100;
  CtTable no_data = read_tab("G", 0, 1, 1, {{"A", 0, 1, 2}});
  no_data.header.clear();
  no_data.rows.clear();
  const std::vector<Case> cases = {
      {"no SERVER_TAB", {read_tab("G", 0, 1, 1, {})}, "no SERVER_TAB"},
      {"two SERVER_TABs", {server_tab({"S"}), server_tab({"S"})}, "two SERVER_TAB"},
      {"rows of another length", {server_tab({"S"}), short_rows}, "rows of 100 bytes"},
      {"a table without data", {server_tab({"S"}), no_data}, "header and rows are missing"},
      {"a server SERVER_TAB lacks", {server_tab({"S"}), write_tab("G", 1, 1, {})}, "names server 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CtImage image;
    image.tables = c.tables;
    PlantMap map;
    std::string error;
    EXPECT_FALSE(extract_plant_map(image, nullptr, &map, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(CtMapExtract, SourceTableOfTypbBlocksFromRsq) {
  CtImage image;
  image.tables = {server_tab({"S0", "S1"}), read_tab("TANKS", 1, 2, 1, {{"A", 0, 1, 2}}),
                  read_tab("VALVES", 1, 4, 1, {{"V", 0, 1, 4}}, 10001), read_tab("OTHER", 0, 2, 1, {{"O", 0, 1, 2}})};
  CtImage rsq;
  GroupHeader hdr = group_header("VALVES");
  hdr.RdIdx = 10001;
  rsq.tables.push_back(ct_table(kKplHdrType, kKplHdrName, hdr, std::vector<KplHdrRow>(3)));
  hdr.RdIdx = 10000;
  set_field_text(hdr.TableName, "WRONG");
  rsq.tables.push_back(ct_table(kKplHdrType, kKplHdrName, hdr, std::vector<KplHdrRow>(1)));

  const PlantMap map = extract(image, &rsq);
  EXPECT_EQ(map.blocks[0].source, "");
  EXPECT_EQ(map.blocks[1].source, "VALVES (KPL_HDR, 3 rows)");
  EXPECT_EQ(map.blocks[2].source, "");
  // Groups and sources come from a run of the stages only.
  for (const MapBlock &b : map.blocks) {
    EXPECT_EQ(b.group, -1);
    EXPECT_TRUE(b.origins.empty());
  }
}

// The run's blocks name the blocks' groups and sources only when they are
// the blocks of kplrsq.ct: a kpl.ct changed since kplrsq.ct was made must
// not lend its lines to blocks it did not make.
TEST(CtMapGroups, TakenFromTheRunOnlyWhenItMadeTheBlocks) {
  CtImage image;
  image.tables = {server_tab({"S0", "S1"}), read_tab("TANKS", 1, 2, 1, {{"A", 0, 1, 2}, {"B", 1, 1, 2}}),
                  write_tab("TANKS", 1, 2, {{"A", 0, 1, 2}}), read_tab("VALVES", 0, 4, 1, {{"V", 0, 1, 4}})};
  const RunBlock tanks{3, "TANKS", 1, 2, {"tankfarm.txt line 0", "kpl.ct S1 row 1"}};
  const RunBlock tanks_write{3, "TANKS", 1, 1, {"tankfarm.txt line 0", "kpl.ct S1 row 1"}};
  const RunBlock valves{5, "VALVES", 0, 1, {"kpl.ct S0 row 0"}};
  struct Case {
    const char *what;
    RunBlocks run;
    bool taken;
  };
  const auto changed = [&](auto change) {
    RunBlocks run{{tanks, valves}, {tanks_write}};
    change(run);
    return run;
  };
  const std::vector<Case> cases = {
      {"the same blocks", changed([](RunBlocks &) {}), true},
      {"another header", changed([](RunBlocks &r) { r.read[1].header = "VALVE"; }), false},
      {"another server", changed([](RunBlocks &r) { r.read[0].server = 0; }), false},
      {"another number of rows", changed([](RunBlocks &r) { r.write[0].rows = 2; }), false},
      {"a block fewer", changed([](RunBlocks &r) { r.read.pop_back(); }), false},
      {"a block more", changed([&](RunBlocks &r) { r.write.push_back(tanks_write); }), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PlantMap map = extract(image);
    const std::size_t notes = map.notes.size();
    name_groups_from_run(c.run, &map);
    if (c.taken) {
      EXPECT_EQ(map.notes.size(), notes);
      EXPECT_EQ(map.blocks[0].group, 3);
      EXPECT_EQ(map.blocks[0].origins, tanks.origins);
      EXPECT_EQ(map.blocks[1].group, 3);
      EXPECT_EQ(map.blocks[2].group, 5);
      EXPECT_EQ(map.blocks[2].origins, valves.origins);
    } else {
      ASSERT_EQ(map.notes.size(), notes + 1);
      EXPECT_NE(map.notes.back().find("sources are unknown"), std::string::npos) << map.notes.back();
      for (const MapBlock &b : map.blocks) {
        EXPECT_EQ(b.group, -1);
        EXPECT_TRUE(b.origins.empty());
      }
    }
  }
}

#ifndef _WIN32
// The title is the directory's own name as the system resolves it. (The
// names are bytes here; Windows gives its names in Unicode.)
TEST(CtMapTitle, TheDirectorysOwnNamePosix) {
  ScratchDir dir;
  const fs::path plant = dir.path() / "Anlage S\xC3\xBC" "d";
  fs::create_directories(plant / "sub");
  fs::create_directories(dir.path() / "Alt\xFC");  // no UTF-8: read as Windows-1252
  struct Case {
    std::string given;
    std::string title;
  };
  const std::vector<Case> cases = {
      {plant.string(), "Anlage S\u00fcd"},
      {plant.string() + "/", "Anlage S\u00fcd"},
      {(plant / "sub" / "..").string(), "Anlage S\u00fcd"},
      {(plant / "." ).string(), "Anlage S\u00fcd"},
      {(dir.path() / "Alt\xFC").string(), "Alt\u00fc"},
      {(dir.path() / "gone" / "plant").string(), "plant"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(plant_title(c.given), c.title);
  }
}
#endif

// Items of one block at [Boundary x address, + length) bytes; the flags
// expected of each.
TEST(CtMapOverlaps, ItemsSharingBytesInsideTheirBlock) {
  struct Case {
    const char *what;
    uint16_t boundary;
    std::vector<std::pair<uint16_t, int32_t>> items;  // address, length
    std::vector<bool> overlaps;
  };
  const std::vector<Case> cases = {
      {"adjacent words", 2, {{0, 2}, {1, 2}, {2, 2}}, {false, false, false}},
      {"a long item runs into the next", 2, {{0, 4}, {1, 2}, {5, 2}}, {true, true, false}},
      {"the unit scales the address", 4, {{1, 4}, {2, 4}, {3, 5}, {4, 4}}, {false, false, true, true}},
      {"one item covers two that come later", 1, {{0, 100}, {10, 2}, {50, 2}, {200, 1}}, {true, true, true, false}},
      {"the same address twice, in any row order", 1, {{9, 1}, {3, 1}, {9, 1}}, {true, false, true}},
      {"no address and no length take no bytes", 1, {{kNone16, 4}, {0, 0}, {0, 4}, {kNone16, 4}},
       {false, false, false, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PlantMap map;
    map.servers.resize(1);
    MapBlock b;
    b.boundary = c.boundary;
    for (const auto &[address, length] : c.items) {
      MapItem item;
      item.address = address;
      item.length = length;
      b.items.push_back(item);
    }
    map.blocks.push_back(b);
    mark_overlaps(&map);
    std::vector<bool> got;
    for (const MapItem &item : map.blocks[0].items) got.push_back(item.overlaps);
    EXPECT_EQ(got, c.overlaps);
  }
}

TEST(CtMapOverlaps, BlocksOfOneAreaSharingBytes) {
  CtImage image;
  image.tables = {server_tab({"S0", "S1"}),
                  read_tab("T", 0, 2, 1, {{"A", 0, 1, 4}}),         // bytes 0..4
                  read_tab("T", 0, 2, 3, {{"B", 1, 1, 2}}),         // bytes 2..4: overlaps the first
                  read_tab("T", 0, 4, 5, {{"C", 1, 1, 4}}),         // bytes 4..8: touches, no overlap
                  read_tab("U", 0, 1, 1, {{"D", 0, 1, 8}}),         // another header: another area
                  read_tab("T", 1, 2, 1, {{"E", 0, 1, 4}}),         // another server
                  write_tab("T", 0, 2, {{"F", 0, 1, 4}}),           // the write side apart
                  read_tab("B", 0, 4, 1, {{"G", 0, 1, 8}}, 10000),  // TYP-B groups of one header: each its own area
                  read_tab("B", 0, 4, 2, {{"H", 0, 1, 8}}, 10001)};
  const PlantMap map = extract(image);
  std::vector<bool> got;
  for (const MapBlock &b : map.blocks) got.push_back(b.overlaps);
  EXPECT_EQ(got, (std::vector<bool>{true, true, false, false, false, false, false, false}));
}

TEST(CtMapSummary, PollClassesThenWrites) {
  CtImage image;
  image.tables = {server_tab({"S0", "S1"}),
                  read_tab("A", 0, 1, 10, {{"a", 0, 1, 2}}),
                  read_tab("B", 0, 1, 2, {{"b", 0, 1, 2}, {"c", 2, 1, 2}}),
                  write_tab("B", 0, 1, {{"c", 2, 1, 2, 1}}),
                  read_tab("C", 0, 1, 2, {{"d", 0, 1, 4}}),
                  read_tab("D", 1, 1, 1, {{"e", 0, 1, 2}})};
  const PlantMap map = extract(image);
  const std::vector<PollSummary> rows = summarise_server(map, map.servers[0]);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(poll_class_name(rows[0].poll), "2POLL");
  EXPECT_EQ(rows[0].blocks, 2u);
  EXPECT_EQ(rows[0].items, 3u);
  EXPECT_EQ(rows[0].bytes, 8u);
  EXPECT_EQ(rows[0].interval_min, 2000);
  EXPECT_EQ(poll_class_name(rows[1].poll), "ONCHG");
  EXPECT_EQ(poll_class_name(rows[2].poll), "WRITE");
  EXPECT_EQ(rows[2].blocks, 1u);
  EXPECT_EQ(rows[2].items, 1u);
}

std::string text_of_file(const fs::path &path) {
  const Bytes b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

std::size_t occurrences(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// kplrsq.ct of a plant whose names try to break out of the page.
void write_map_plant(const fs::path &root) {
  const fs::path ct = make_ct_dir(root);
  ServerTabHeader h{};
  h.ServerHeaders = 1;
  ServerTabRow s{};
  set_field_text(s.Server.ServerName, "<b>S&0</b>");
  FixtureTable servers{kServerTabType, kServerTabName, bytes_of(h), sizeof(ServerTabRow), {bytes_of(s)}};
  const CtTable r = read_tab("G", 0, 2, 1, {{"</script><script>alert(1)</script>", 0, 1, 2}, {"\"q\\", 1, 1, 2}});
  FixtureTable reads{kReadTabType, kReadTabName, r.header, sizeof(ReadTabRow),
                     {Bytes(r.rows.begin(), r.rows.begin() + 160), Bytes(r.rows.begin() + 160, r.rows.end())}};
  write_ct_file(ct / "kplrsq.ct", {servers, reads});
}

// The page grows with what it shows, not with what repeats: names that
// share their start with the name before, addresses that step evenly, codes
// that stay the same and write items named as the read item they read back
// cost a few bytes each.
TEST(CtMapPage, DataInProportionToWhatItShows) {
  std::vector<R> reads;
  std::vector<W> writes;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "AREA" + std::to_string(i / 5000) + ".UNIT" + std::to_string(i / 50) + ".T" +
                             std::to_string(i % 50) + ".PV";
    reads.push_back({name, static_cast<uint16_t>(i), 1, 2});
    if (i % 4 == 0) writes.push_back({name, static_cast<uint16_t>(i), 1, 2, static_cast<uint16_t>(i)});
  }
  CtImage image;
  image.tables = {server_tab({"S0"}), read_tab("AREA", 0, 2, 1, reads), write_tab("AREA", 0, 2, writes)};
  const PlantMap map = extract(image);
  std::size_t name_bytes = 0;
  for (const MapBlock &b : map.blocks) {
    for (const MapItem &item : b.items) name_bytes += item.name.size();
  }
  const std::string data = map_page_data(map);
  // 25000 items whose names alone take 450 KB.
  EXPECT_GT(name_bytes, 450000u);
  EXPECT_LT(data.size(), 25000u * 16) << data.size();
  // The same map, the same bytes.
  EXPECT_EQ(map_page_data(map), data);
}

TEST(CtMapCommand, WritesOneSelfContainedPageTheSameEachTime) {
  ScratchDir dir;
  write_map_plant(dir.path() / "plant");
  const std::string page = dir.file("map.html");
  const Outcome first = ctutil({"map", (dir.path() / "plant").string(), "-o", page});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find(page), std::string::npos);
  const std::string html = text_of_file(page);
  // Neither kpl.ct nor rsq.ct is there: said on the page, not an error.
  EXPECT_NE(html.find("kpl.ct left out"), std::string::npos);
  EXPECT_NE(html.find("rsq.ct left out"), std::string::npos);
  // Names reach the page as data and text, never as markup.
  EXPECT_EQ(occurrences(html, "</script>"), 3u);
  EXPECT_EQ(occurrences(html, "<b>S&0</b>"), 0u);
  EXPECT_NE(html.find("&lt;b&gt;S&amp;0&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(html.find(R"("\"q\\")"), std::string::npos);
  // Nothing is fetched: no link or source attribute, no style import; the
  // only address is the SVG namespace name.
  for (const char *outward : {"src=", "href=", "url(", "@import", "https:", "//cdn"}) {
    EXPECT_EQ(html.find(outward), std::string::npos) << outward;
  }
  EXPECT_EQ(occurrences(html, "http:"), occurrences(html, "'http://www.w3.org/2000/svg'"));
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  // The same files, another directory: the same bytes.
  fs::create_directories(dir.path() / "copy");
  fs::copy(dir.path() / "plant", dir.path() / "copy" / "plant", fs::copy_options::recursive);
  ASSERT_EQ(ctutil({"map", "-o", dir.file("again.html"), (dir.path() / "copy" / "plant").string()}).status, 0);
  EXPECT_EQ(text_of_file(dir.file("again.html")), html);
  // Standard output is a text stream: Windows ends its lines with CR LF.
  std::string printed = ctutil({"map", (dir.path() / "plant").string(), "-o", "-"}).out;
  std::erase(printed, '\r');
  EXPECT_EQ(printed, html);
}

// The names in `dir` that hold "~new.": commit files of a page.
std::vector<std::string> commit_files_in(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find("~new.") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Which step of writing a page the test's table refuses.
enum class PageFault { none, create, write, sync, rename, dir_sync };

PageFault &page_fault() { return ops_context<PageFault>(); }

// A page that cannot be written whole leaves the old page byte for byte and
// no commit file; one that can replaces it. A failure at any step of the
// commit: the commit file cannot be made, the disk fills up halfway through
// the page (half of it written), the flush or the rename fails. A directory
// sync that fails after the rename has replaced the page: that is said as it
// is, with an error status.
TEST(CtMapCommand, APageThatCannotBeWrittenLeavesTheOldOne) {
  ScratchDir dir;
  write_map_plant(dir.path() / "p");
  const std::string plant = (dir.path() / "p").string();
  const std::string page = dir.file("out/map.html");
  fs::create_directories(dir.path() / "out");
  const std::string old_page = "<p>the page of yesterday</p>\n";
  ScopedOps scoped;
  PageFault fault = PageFault::none;
  scoped.ops.context = &fault;
  scoped.ops.create_exclusive = [](const std::string &path, const std::string &like) -> std::FILE * {
    if (page_fault() == PageFault::create) return nullptr;
    return plat_native_ops().create_exclusive(path, like);
  };
  scoped.ops.write_file = [](std::FILE *stream, const void *data, std::size_t size) -> std::size_t {
    if (page_fault() != PageFault::write) return plat_native_ops().write_file(stream, data, size);
    return plat_native_ops().write_file(stream, data, size / 2);
  };
  scoped.ops.sync_file = [](std::FILE *stream) {
    return page_fault() == PageFault::sync ? -1 : plat_native_ops().sync_file(stream);
  };
  scoped.ops.rename_replace = [](const std::string &from, const std::string &to) {
    return page_fault() == PageFault::rename ? -1 : plat_native_ops().rename_replace(from, to);
  };
  scoped.ops.sync_dir = [](const std::string &dir) {
    return page_fault() == PageFault::dir_sync ? -1 : plat_native_ops().sync_dir(dir);
  };
  struct Case {
    PageFault fault;
    const char *message;  // empty: written
    bool replaced = false;
  };
  const Case cases[] = {
      {PageFault::create, "cannot be created"},
      {PageFault::write, "cannot be written"},
      {PageFault::sync, "cannot be written"},
      {PageFault::rename, "cannot be written"},
      {PageFault::dir_sync, "written, but the disk did not confirm it: a power loss may undo the change", true},
      {PageFault::none, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    write_text(page, old_page);
    fault = c.fault;
    const Outcome o = ctutil({"map", plant, "-o", page});
    fault = PageFault::none;
    EXPECT_TRUE(commit_files_in(dir.path() / "out").empty());
    if (*c.message == 0) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_NE(text_of_file(page).find("</html>"), std::string::npos);
      continue;
    }
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "ctutil: " + page + ": " + c.message + "\n");
    if (c.replaced) {
      EXPECT_NE(text_of_file(page).find("</html>"), std::string::npos);
    } else {
      EXPECT_EQ(text_of_file(page), old_page);
    }
  }
}

// Commit files of the page left by killed runs go with the next page: those
// of processes that no longer run, never a running one's, never those of
// another file.
TEST(CtMapCommand, CommitFilesOfKilledRunsAreRemoved) {
  ScratchDir dir;
  write_map_plant(dir.path() / "p");
  constexpr uint64_t kGonePid = 999999;
  ScopedOps scoped;
  scoped.ops.process_alive = [](uint64_t pid) { return pid != kGonePid; };
  const std::string page = dir.file("map.html");
  const std::string dead = atomic_temp_name(page, kGonePid, 0x0badf00d);
  const std::string live = atomic_temp_name(page, 4242, 0x0badf00d);
  const std::string other = atomic_temp_name(dir.file("other.html"), kGonePid, 0x0badf00d);
  for (const std::string &leftover : {dead, live, other}) write_text(leftover, "half a page");
  const Outcome o = ctutil({"map", (dir.path() / "p").string(), "-o", page});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(commit_files_in(dir.path()),
            (std::vector<std::string>{fs::path(live).filename().string(), fs::path(other).filename().string()}));
}

#ifndef _WIN32
// The page, or the line that says where it is, that cannot be written is an
// error.
TEST(CtMapCommand, OutputThatCannotBeWrittenIsAnErrorPosix) {
  ScratchDir dir;
  write_map_plant(dir.path() / "p");
  const std::string plant = (dir.path() / "p").string();
  for (const std::string &out : {std::string("-"), dir.file("map.html")}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(ctutil({"map", plant, "-o", out}).status, 0);
    const Outcome o = ctutil_to_full_output({"map", plant, "-o", out});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "ctutil: standard output cannot be written\n");
  }
  const Outcome o = ctutil_to_full_output({"map", plant, "-o", "/dev/full"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "ctutil: /dev/full: cannot be written\n");
}
#endif

TEST(CtMapCommand, Errors) {
  ScratchDir dir;
  make_ct_dir(dir.path());
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const std::vector<Case> cases = {
      {{"map", dir.path().string(), "-o", dir.file("x.html")}, "kplrsq.ct: no such file"},
      {{"map"}, "usage: ctutil map APPDIR [-o FILE.html]"},
      {{"map", dir.path().string(), "-o"}, "-o needs a file name"},
      {{"list", dir.file("a.ct"), "-o", dir.file("x.html")}, "-o belongs to map"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = ctutil(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  EXPECT_FALSE(fs::exists(dir.file("x.html")));
  write_map_plant(dir.path() / "p");
  const Outcome o = ctutil({"map", (dir.path() / "p").string(), "-o", dir.file("no/such/dir/x.html")});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("cannot be created"), std::string::npos) << o.err;
}

}  // namespace
