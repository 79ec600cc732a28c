/*
 * Supplies a small fixed plant: an item text, a kpl.ct with servers, groups and items, and an
 * rsq.ct that already holds tables. The table lists can be had without touching the disk, or
 * written into an application directory together with the item text.
 */
#include "tests/support/plant_fixture.h"

#include "ct/ct.h"

namespace testing_util {

const char kFixturePlantItems[] = "AT\tRD/WR\tASC{1}.V\t=\t2\t2POLL\r\n\tskipped line\r\n";

namespace {

ItemRecord typb_row(const std::string &read, const std::string &write, int16_t read_code, int16_t write_code,
                    const std::string &options) {
  ItemRecord r = typb_item(read, write, read_code, write_code, options);
  r.Carried280[0] = 0xAB;  // carried unchanged to rsq.ct
  return r;
}

}  // namespace

// item_file goes only into the options text of S1. The group NOPE has no table of that name in
// this list, and *TB has a table without rows, so both cases are present.
std::vector<FixtureTable> fixture_plant_kpl(const std::string &item_file) {
  GroupHeader ta = group_header("TA", "2.5");
  ta.DataType = 3;
  GroupHeader at = group_header("AT", "1,10");
  at.DataType = 4;
  GroupHeader star = group_header("*TB");
  star.ValueA = 77;
  star.ValueC = 88;
  GroupHeader tb = group_header("TB", "5,60");
  tb.ValueA = 1;
  tb.ValueC = 3;
  return {
      server_table(server_record("S1", "OPC.Server.1", "FILE=" + item_file + " Mux=3"),
                   {group_definition("TA", "TANK{3:2}.LEVEL", "100:4", 3, 3, 1),
                    group_definition("TA", "PUMP.ON", "12:3", 1, 1, 1), group_definition("*TB", "PLC1.", "", 3, 0, 10),
                    group_definition("NOPE", "X")}),
      server_table(server_record("S2", "OPC.Server.2"), {group_definition("TA", "COUNTERS", "", 0x10, 1, 1)}),
      typa_table(ta),
      typb_table(star, {}),
      typb_table(tb,
                 {typb_row("DB10.W{3}", "=", 0x0B00, 0, "mux=*"), typb_row("DB20.X", "DB20.X", 0x1010, 0x1010, "LN10"),
                  typb_row("DB30.A", "", 0x4B10, 0, ""), typb_row("DB40", "DB40", 0x0000, 0, "ary10:2:5:3")}),
      typa_table(at),
  };
}

std::vector<FixtureTable> fixture_plant_rsq() {
  // Each row must be as long as its table's row length, here 1 and 72 bytes, or write_ct_tables
  // refuses it. The last table has neither header bytes nor rows.
  return {FixtureTable{5, "FOREIGN", {1, 2}, 1, {{3}, {4}}},
          FixtureTable{2001, "KPL_HDR", Bytes(80, 0xEE), 72, {Bytes(72, 0xEE)}}, FixtureTable{7, "B", {}, 0, {}}};
}

bool write_fixture_plant(const std::filesystem::path &app, const std::string &item_file) {
  const std::filesystem::path ct = make_ct_dir(app);
  write_text(app / "items.txt", kFixturePlantItems);
  // The item text always goes to items.txt in app, whatever item_file says. If kpl.ct fails,
  // rsq.ct is not written.
  return write_ct_tables(ct / "kpl.ct", fixture_plant_kpl(item_file)) == CT_OK &&
         write_ct_tables(ct / "rsq.ct", fixture_plant_rsq()) == CT_OK;
}

}  // namespace testing_util
