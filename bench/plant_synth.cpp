// plant_synth: writes the source configuration of a synthetic plant of a
// given size, for measuring the generator at plant scale.
//
//   plant_synth APPDIR ITEMS [--pathological]
//
// Writes APPDIR/shared/ct/kpl.ct (the directory must exist) and a small
// APPDIR/shared/ct/rsq.ct holding a table of another part of the
// installation. The plant has about ITEMS items on several OPC servers: TYP-A
// name patterns counting up and (read only) down, single TYP-A items, chains
// of groups that share a TYP-A table, and TYP-B tables whose rows share names
// and use every code class, element offsets and the option words; no two
// items of one block read the same bytes, except rows of one name that share
// their block by design. --pathological adds the two groups that cost a
// literal ordering the most: a pattern of 32767 elements counting down with
// write access, and a TYP-B table of 20000 rows over 200 names. The pattern
// steps down by one byte and reads 4 bytes per element, so its items overlap
// (3 pairs an element). Every dataset stays within its size limit, so the
// generator writes its outputs without errors. The same arguments always
// give the same files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ct/ct.h"
#include "model/records.h"
#include "model/text.h"
#include "tests/support/ct_fixture.h"

namespace {

using testing_util::group_definition;
using testing_util::group_header;

struct Table {
  uint16_t type;
  GroupHeader header;
  std::vector<ItemRecord> rows;  // TYP-B only
};

struct Server {
  ServerRecord record;
  std::vector<GroupDefinition> groups;
};

struct Plant {
  std::vector<Server> servers;
  std::vector<Table> tables;
  uint64_t items = 0;
};

// Table types of kpl.ct.
constexpr uint16_t kServerTable = 1;
constexpr uint16_t kTypaTable = 2;
constexpr uint16_t kTypbTable = 3;

constexpr uint16_t kRead = 1;
constexpr uint16_t kReadWrite = 3;

class Synth {
 public:
  explicit Synth(uint32_t seed) : rng_(seed) {}

  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  std::string table_name() {
    std::string name = "T";
    name += std::to_string(next_table_++);
    return name;
  }

  GroupHeader header(const std::string &name, uint8_t data_type) {
    GroupHeader h = group_header(name, pick(4) == 0 ? "0.5;30" : "1,10");
    h.ValueA = pick(100);
    h.ValueC = pick(100);
    h.DataType = data_type;
    return h;
  }

  // A name pattern of `nr` elements; one in ten counts its addresses down,
  // and is read only: counting down with a write side would write a
  // negative length.
  void add_pattern(Plant &plant, Server &server, int16_t nr) {
    const std::string table = table_name();
    plant.tables.push_back(Table{kTypaTable, header(table, 4), {}});
    std::string item = "AREA";
    item += std::to_string(pick(40));
    item += ".UNIT";
    item += std::to_string(next_table_);
    item += ".T{1}.PV";
    const bool down = pick(10) == 0;
    std::string first = std::to_string(down ? 200 + 2 * nr : static_cast<int>(pick(1000)));
    first += down ? ":-2" : ":1";
    const uint16_t prio = static_cast<uint16_t>(1 + pick(3));
    const uint16_t access = pick(3) == 0 && !down ? kReadWrite : kRead;
    server.groups.push_back(group_definition(table, item, first, access, nr, prio));
    plant.items += static_cast<uint64_t>(nr);
  }

  // Groups of one server that name one TYP-A table with one priority: request
  // building merges them into the first.
  void add_chain(Plant &plant, Server &server, bool single_items) {
    const std::string table = table_name();
    plant.tables.push_back(Table{kTypaTable, header(table, 3), {}});
    const uint16_t prio = static_cast<uint16_t>(1 + pick(3));
    const uint32_t groups = 3 + pick(4);
    for (uint32_t k = 0; k < groups; ++k) {
      std::string item = "LINE";
      item += std::to_string(next_table_);
      item += ".M";
      item += std::to_string(k);
      if (single_items) {
        item += ".RUN";
        std::string first = std::to_string(10 * k);
        first += ":2";
        server.groups.push_back(group_definition(table, item, first, kReadWrite, 1, prio));
        plant.items += 1;
      } else {
        item += ".V{0}";
        const int16_t nr = static_cast<int16_t>(20 + pick(60));
        std::string first = std::to_string(200 * k);
        first += ":1";
        server.groups.push_back(group_definition(table, item, first, kRead, nr, prio));
        plant.items += static_cast<uint64_t>(nr);
      }
    }
  }

  // One row of a TYP-B table, of the code class `cls`.
  ItemRecord typb_row(const std::string &name, uint32_t cls) {
    ItemRecord r{};
    r.ReadTagRef = kNone16;
    r.WriteTagRef = kNone16;
    static const int16_t codes[] = {0x0100, 0x1010, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000};
    r.ReadCode = codes[cls];
    std::string read = name;
    if (cls == 0) {
      if (pick(3) == 0) r.ReadCode = 0x0B00;  // a long code: 8 bytes
      if (pick(2) == 0) {
        read += "{";
        read += std::to_string(pick(4));
      }
    }
    if (cls == 4 && pick(2) == 0) r.ReadCode = 0x4B10;
    set_field_text(r.ReadName, read);
    switch (pick(4)) {
      case 0:
        set_field_text(r.WriteName, "=");
        break;
      case 1:
        set_field_text(r.WriteName, name);
        r.WriteCode = r.ReadCode;
        break;
      default:
        break;
    }
    switch (pick(6)) {
      case 0:
        set_field_text(r.Options, "Mux=*");
        break;
      case 1:
        set_field_text(r.Options, "LN8");
        break;
      case 2:
        if (cls == 0) set_field_text(r.Options, "ARY4:1:1:1");
        break;
      default:
        break;
    }
    for (std::size_t b = 0; b < sizeof r.Carried280; ++b) r.Carried280[b] = static_cast<uint8_t>(rng_());
    return r;
  }

  // The code class of a TYP-B row, by a table's mix.
  enum class Mix { class0, every_class, mostly_rcod1 };
  uint32_t code_class(Mix mix) {
    static const uint32_t rcod1[] = {0, 1, 2, 3, 6};
    switch (mix) {
      case Mix::class0:
        return 0;
      case Mix::every_class:
        return pick(7);
      case Mix::mostly_rcod1:
        return pick(100) == 0 ? 4 + pick(2) : rcod1[pick(5)];
    }
    return 0;
  }

  // A TYP-B table of `rows` rows over `names` names.
  void add_typb(Plant &plant, Server &server, uint32_t rows, uint32_t names, Mix mix, const std::string &prefix) {
    const std::string table = table_name();
    Table t{kTypbTable, header(table, 0x25), {}};
    t.rows.reserve(rows);
    const uint32_t block = next_table_;
    for (uint32_t k = 0; k < rows; ++k) {
      std::string name = "DB";
      name += std::to_string(block % 500);
      name += ".DBW";
      name += std::to_string(pick(names) * 2);
      const uint32_t cls = code_class(mix);
      // Each row of read class 4 is read on its own, also beside rows of its
      // name: it gets a name of its own, so that no two read the same bytes.
      if (cls == 4) {
        name = "DB";
        name += std::to_string(block % 500);
        name += ".DBQ";
        name += std::to_string(k);
      }
      t.rows.push_back(typb_row(name, cls));
    }
    plant.tables.push_back(std::move(t));
    server.groups.push_back(group_definition(table, prefix, "", kReadWrite, 0, static_cast<uint16_t>(1 + pick(10))));
    plant.items += rows;
  }

  Plant plant(uint64_t items, bool pathological) {
    Plant p;
    const uint64_t server_count = 2 + items / 50000;
    for (uint64_t s = 0; s < server_count; ++s) {
      Server server{};
      std::string name = "OPC";
      name += std::to_string(s);
      set_field_text(server.record.ServerName, name);
      std::string ident = "Vendor.OPC.Server.";
      ident += std::to_string(s);
      set_field_text(server.record.ServerIdent, ident);
      std::string options = "Mux=";
      options += std::to_string(s + 1);
      set_field_text(server.record.ServerOptions, s % 2 == 0 ? options : "");
      p.servers.push_back(server);
    }
    if (pathological) {
      // Counting down with write access: the write-address order reverses
      // the whole group.
      const std::string table = table_name();
      p.tables.push_back(Table{kTypaTable, header(table, 2), {}});
      p.servers[0].groups.push_back(group_definition(table, "RAMP.C{1}.SP", "40000:-1", kReadWrite, 32767, 1));
      p.items += 32767;
      // Heavy sharing: 100 rows a name, mostly of one Rcod (so that the
      // read blocks stay within the dataset limit) with a few of others.
      add_typb(p, p.servers[1], 20000, 200, Mix::mostly_rcod1, "HEAVY.");
    }
    while (p.items < items) {
      Server &server = p.servers[pick(static_cast<uint32_t>(p.servers.size()))];
      const uint32_t kind = pick(100);
      if (kind < 40) {
        add_pattern(p, server, static_cast<int16_t>(20 + pick(480)));
      } else if (kind < 43) {
        add_chain(p, server, true);
      } else if (kind < 46) {
        add_chain(p, server, false);
      } else {
        const uint32_t rows = 50 + pick(1500);
        add_typb(p, server, rows, rows / (1 + pick(3)), pick(8) == 0 ? Mix::class0 : Mix::every_class,
                 pick(2) == 0 ? "PLC." : "");
      }
    }
    return p;
  }

 private:
  std::mt19937 rng_;
  uint32_t next_table_ = 0;
};

// The index entry's name of a table: the first 10 characters of its name.
std::string entry_name(const char *name) { return std::string(name, strnlen(name, 10)); }

bool write_kpl(const char *app_dir, const Plant &plant) {
  CtHandle h;
  if (ct_create(&h, app_dir, "shared\\ct\\kpl.ct") != CT_OK) return false;
  bool ok = true;
  // Server tables first: a table classifies only the groups loaded before it.
  for (const Server &s : plant.servers) {
    ok = ok && ct_add_table(&h, entry_name(s.record.ServerName).c_str(), kServerTable, sizeof s.record,
                            sizeof(GroupDefinition)) == CT_OK;
    ok = ok && ct_write_header(&h, &s.record) == CT_OK;
    if (!s.groups.empty()) {
      ok = ok && ct_write_rows(&h, s.groups.data(), 0, static_cast<uint32_t>(s.groups.size())) == CT_OK;
    }
  }
  for (const Table &t : plant.tables) {
    const uint32_t row_length = t.type == kTypbTable ? sizeof(ItemRecord) : 0;
    ok = ok && ct_add_table(&h, entry_name(t.header.TableName).c_str(), t.type, sizeof t.header, row_length) == CT_OK;
    ok = ok && ct_write_header(&h, &t.header) == CT_OK;
    if (!t.rows.empty()) ok = ok && ct_write_rows(&h, t.rows.data(), 0, static_cast<uint32_t>(t.rows.size())) == CT_OK;
  }
  return ct_close(&h) == CT_OK && ok;
}

bool write_rsq(const char *app_dir) {
  CtHandle h;
  if (ct_create(&h, app_dir, "shared\\ct\\rsq.ct") != CT_OK) return false;
  const uint8_t header[16] = {1, 2, 3};
  const uint8_t rows[4][8] = {{1}, {2}, {3}, {4}};
  bool ok = ct_add_table(&h, "FOREIGN", 5, sizeof header, sizeof rows[0]) == CT_OK;
  ok = ok && ct_write_header(&h, header) == CT_OK;
  ok = ok && ct_write_rows(&h, rows, 0, 4) == CT_OK;
  return ct_close(&h) == CT_OK && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--pathological") != 0)) {
    std::fputs("usage: plant_synth APPDIR ITEMS [--pathological]\n", stderr);
    return 2;
  }
  const uint64_t items = std::strtoull(argv[2], nullptr, 10);
  Synth synth(20240611);
  const Plant plant = synth.plant(items, argc == 4);
  if (!write_kpl(argv[1], plant) || !write_rsq(argv[1])) {
    std::fprintf(stderr, "plant_synth: cannot write the CT files below %s\n", argv[1]);
    return 1;
  }
  uint64_t groups = 0;
  for (const Server &s : plant.servers) groups += s.groups.size();
  std::printf("%llu items in %llu groups on %llu servers, %llu tables\n", static_cast<unsigned long long>(plant.items),
              static_cast<unsigned long long>(groups), static_cast<unsigned long long>(plant.servers.size()),
              static_cast<unsigned long long>(plant.tables.size()));
  return 0;
}
