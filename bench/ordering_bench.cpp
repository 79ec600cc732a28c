// The item orderings on the groups that cost them the most: the literal
// exchange sort against the fast one on the two pathological groups of the
// synthetic plant, and the fast one alone on groups of 32767 and 65535 items
// shaped to be hard for it (equal keys in every arrangement, one name for all
// items, read rules that are no order). Benchmark names are
// "<group>/<literal|fast>".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/text.h"
#include "requests/ordering.h"
#include "tests/support/ordering_reference.h"

namespace {

using Items = std::vector<ItemRecord>;

std::string numbered(const char *prefix, uint32_t k, const char *suffix = "") {
  std::string s = prefix;
  s += std::to_string(k);
  s += suffix;
  return s;
}

// A pattern of n elements counting its addresses down, with write access, as
// TYP-A analysis leaves it.
Items countdown(uint32_t n) {
  Items items(n);
  for (uint32_t i = 0; i < n; ++i) {
    ItemRecord &r = items[i];
    set_field_text(r.ReadName, numbered("RAMP.C", i + 1, ".SP"));
    set_field_text(r.WriteName, numbered("RAMP.C", i + 1, ".SP"));
    r.Item = static_cast<int16_t>(i);
    r.Array = 1;
    r.Rlen = 4;
    r.Wlen = -1;
    r.Radr = r.Wadr = r.ReadAddr = r.WriteAddr = static_cast<uint16_t>(40000 - i);
  }
  return items;
}

// A TYP-B item of code class `cls` as TYP-B analysis leaves it.
ItemRecord typb_item(const std::string &name, uint32_t cls, std::mt19937 &rng) {
  static const int16_t codes[] = {0x0100, 0x1010, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000};
  ItemRecord r{};
  r.ReadCode = codes[cls];
  set_field_text(r.ReadName, name);
  r.Rlen = 4;
  r.Wlen = 4;
  switch (cls) {
    case 0:
      r.Rcod = 1;
      r.Array = static_cast<int16_t>(1 + rng() % 4);
      r.Rofs = static_cast<int16_t>(r.Array - 1);
      if (rng() % 3 == 0) set_field_text(r.WriteName, name);
      break;
    case 5:
      r.Rcod = 5;
      r.Array = 1;
      if (rng() % 3 == 0) set_field_text(r.WriteName, name);
      break;
    case 4:
      r.Rcod = 4;
      r.Array = 2;
      r.Rlen = 8;
      break;
    default:
      r.Rcod = 1;
      r.Array = 0;
      r.Rlen = 0;
      break;
  }
  if (r.WriteName[0] == '\0') {
    r.Wcod = -1;
    r.Wadr = r.WriteAddr = 0xFFFF;
  }
  return r;
}

// A TYP-B table of n rows over `names` names and every code class.
Items shared_names(uint32_t n, uint32_t names) {
  std::mt19937 rng(20000);
  Items items(n);
  for (uint32_t k = 0; k < n; ++k) {
    items[k] = typb_item(numbered("DB7.DBW", rng() % names * 2), rng() % 7, rng);
    items[k].Item = static_cast<int16_t>(k);
  }
  return items;
}

// What request building does with a TYP-B group's items.
void typb_fast(Items &items, OrderingWorkspace &workspace) {
  layout_read_blocks(items.data(), items.size(), workspace);
  layout_write_blocks(items.data(), items.size(), workspace);
  sort_by_write_address(items.data(), items.size(), workspace);
}

void typb_literal(Items &items, OrderingWorkspace &) {
  literal_layout_read_blocks(items.data(), items.size());
  literal_layout_write_blocks(items.data(), items.size());
  literal_sort_by_write_address(items.data(), items.size());
}

void wadr_fast(Items &items, OrderingWorkspace &workspace) {
  sort_by_write_address(items.data(), items.size(), workspace);
}
void wadr_literal(Items &items, OrderingWorkspace &) { literal_sort_by_write_address(items.data(), items.size()); }
void write_fast(Items &items, OrderingWorkspace &workspace) {
  layout_write_blocks(items.data(), items.size(), workspace);
}
void read_fast(Items &items, OrderingWorkspace &workspace) {
  layout_read_blocks(items.data(), items.size(), workspace);
}

// Each iteration orders a fresh copy of the group, with one workspace for
// all, as a run orders its groups.
void run_ordering(benchmark::State &state, const Items *group, void (*order)(Items &, OrderingWorkspace &)) {
  Items items;
  OrderingWorkspace workspace;
  for (auto _ : state) {
    state.PauseTiming();
    items = *group;
    state.ResumeTiming();
    order(items, workspace);
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["items"] = static_cast<double>(group->size());
}

// Groups of n items shaped against the fast orderings.
Items shaped(const std::string &shape, uint32_t n) {
  std::mt19937 rng(n);
  Items items(n);
  for (uint32_t k = 0; k < n; ++k) {
    ItemRecord &r = items[k];
    r.Item = static_cast<int16_t>(k);
    if (shape == "wadr_equal_pairs_down") {
      r.Wadr = static_cast<uint16_t>((n - k) / 2);
    } else if (shape == "wadr_few_values") {
      r.Wadr = static_cast<uint16_t>(rng() % 64);
    } else if (shape == "write_one_name") {
      set_field_text(r.WriteName, "W");
      r.Array = static_cast<int16_t>(rng() % 8);
      r.Wlen = 4;
    } else if (shape == "write_names_down") {
      set_field_text(r.WriteName, numbered("W", (n - k) / 3 + 100000));
      r.Array = 1;
      r.Wlen = 4;
    } else if (shape == "read_one_name_any_rcod") {
      set_field_text(r.ReadName, "R");
      static const int8_t rcods[] = {1, 4, 5};
      r.Rcod = rcods[rng() % 3];
      r.Array = static_cast<int16_t>(rng() % 8);
      r.ReadCode = static_cast<int16_t>(rng() % 0x7000);
    } else if (shape == "read_one_name_classes") {
      r = typb_item("R", rng() % 7, rng);
    } else if (shape == "read_mostly_equal") {
      r = typb_item("R", rng() % 100 == 0 ? 4 + rng() % 3 : 0, rng);
      if (r.Rcod == 1 && r.ReadCode == 0x0100) r.Array = 1;
    } else if (shape == "read_interleaved_names") {
      r = k % 2 == 0 ? typb_item("R", rng() % 7, rng) : typb_item("A", 0, rng);
    } else if (shape == "read_names_down") {
      r = typb_item(numbered("N", (n - k) / 2 + 100000), rng() % 7, rng);
    }
    r.Item = static_cast<int16_t>(k);
  }
  return items;
}

void register_all() {
  static const Items ramp = countdown(32767);
  static const Items heavy = shared_names(20000, 200);
  benchmark::RegisterBenchmark("countdown_32767/literal", run_ordering, &ramp, wadr_literal)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("countdown_32767/fast", run_ordering, &ramp, wadr_fast)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("typb_20000_shared_names/literal", run_ordering, &heavy, typb_literal)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("typb_20000_shared_names/fast", run_ordering, &heavy, typb_fast)
      ->Unit(benchmark::kMillisecond);

  struct Shape {
    const char *name;
    void (*order)(Items &, OrderingWorkspace &);
  };
  static const Shape shapes[] = {
      {"wadr_equal_pairs_down", wadr_fast},   {"wadr_few_values", wadr_fast},
      {"write_one_name", write_fast},         {"write_names_down", write_fast},
      {"read_one_name_any_rcod", read_fast},  {"read_one_name_classes", read_fast},
      {"read_mostly_equal", read_fast},       {"read_interleaved_names", read_fast},
      {"read_names_down", read_fast},         {"read_one_name_classes", typb_fast},
  };
  static std::vector<Items> groups;
  groups.reserve(2 * std::size(shapes));
  for (const uint32_t n : {32767u, 65535u}) {
    for (const Shape &shape : shapes) {
      groups.push_back(shaped(shape.name, n));
      std::string name = shape.name;
      if (shape.order == typb_fast) name += "_typb";
      name += "_";
      name += std::to_string(n);
      name += "/fast";
      benchmark::RegisterBenchmark(name.c_str(), run_ordering, &groups.back(), shape.order)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
