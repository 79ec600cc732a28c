#include "requests/ordering.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/vocabulary.h"
#include "support/numbers.h"
#include "model/text.h"
#include "requests/exchange_order.h"

// The three sorts give exactly the order of the exchange sort on whole
// records, but compute it on integer class values per position (names ranked
// once) and move every record once, at the end. exchange_order.h explains how
// the order inside a class of equal keys comes about.
//
// The read rule is not an order: for two items of the same name, the later
// one is exchanged forward when its Rcod equals the other's and it has the
// larger Array, or the same Array and the larger ReadCode; when the Rcod
// values differ, when it has the larger ReadCode. A name whose items share
// one Rcod is ordered by (Array, ReadCode); the items of a name that mixes
// Rcod values are split into the parts that the rule orders strictly among
// each other, and a part within which the rule goes round is a tangled
// class, sorted by the rule itself.

namespace {

// A 16-bit signed value as an unsigned one of the same order.
uint32_t biased(int16_t value) { return static_cast<uint16_t>(value) ^ 0x8000u; }

// The first eight bytes of a name as a big-endian number: names whose
// prefixes differ compare as their prefixes do.
uint64_t name_prefix(std::string_view name) {
  uint64_t prefix = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    prefix <<= 8;
    if (k < name.size()) prefix |= static_cast<unsigned char>(name[k]);
  }
  return prefix;
}

struct NameEntry {
  uint64_t prefix;
  std::string_view name;
  uint32_t position;
};

// One member of a name's items while its read classes are worked out.
struct ReadMember {
  int16_t code;
  int16_t array;
  int8_t rcod;
  uint32_t position;
  int64_t score;
  uint32_t part;  // its class, counted from the bottom
};

}  // namespace

// Working memory of the sorts.
struct OrderingWorkspace::Sorts {
  std::vector<NameEntry> names;
  std::vector<uint32_t> name_rank;
  std::vector<uint32_t> by_name;
  std::vector<uint64_t> cls;
  std::vector<uint8_t> tangled;
  std::vector<uint64_t> tangle;
  std::vector<uint32_t> order;
  std::vector<uint8_t> placed;
  std::vector<ReadMember> members;
};

OrderingWorkspace::Sorts *OrderingWorkspace::make_sorts() { return new Sorts; }
void OrderingWorkspace::remove(Sorts *part) { delete part; }

OrderingWorkspace::OrderingWorkspace()
    : sorts_(make_sorts()), exchange_(make_exchange()), tangles_(make_tangles()) {}
OrderingWorkspace::~OrderingWorkspace() = default;

namespace {

using Scratch = OrderingWorkspace::Sorts;

// Ranks the names of one field: by_name lists the positions in name order
// (equal names by position) and name_rank gives each position the number of
// distinct names before its own. Names compare as unsigned bytes; a name that
// begins another sorts first.
void rank_names(const ItemRecord *items, std::size_t n, const char (ItemRecord::*field)[128], Scratch &s) {
  s.names.resize(n);
  bool ascending = true;
  for (std::size_t p = 0; p < n; ++p) {
    const std::string_view name = field_text(items[p].*field);
    s.names[p] = NameEntry{name_prefix(name), name, static_cast<uint32_t>(p)};
    if (p > 0 && ascending) {
      const NameEntry &before = s.names[p - 1];
      ascending = before.prefix != s.names[p].prefix ? before.prefix < s.names[p].prefix : before.name <= name;
    }
  }
  if (!ascending) {
    std::sort(s.names.begin(), s.names.end(), [](const NameEntry &a, const NameEntry &b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const int c = a.name.compare(b.name);
      return c != 0 ? c < 0 : a.position < b.position;
    });
  }
  s.by_name.resize(n);
  s.name_rank.resize(n);
  uint32_t rank = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0 && s.names[k].name != s.names[k - 1].name) ++rank;
    s.by_name[k] = s.names[k].position;
    s.name_rank[s.names[k].position] = rank;
  }
}

// Moves every record once: the record that order[k] names goes to k.
void apply_order(ItemRecord *items, const uint32_t *order, std::size_t n, std::vector<uint8_t> &placed) {
  placed.assign(n, 0);
  for (std::size_t start = 0; start < n; ++start) {
    if (placed[start] != 0 || order[start] == start) continue;
    const ItemRecord held = items[start];
    std::size_t k = start;
    for (;;) {
      placed[k] = 1;
      const std::size_t from = order[k];
      if (from == start) {
        items[k] = held;
        break;
      }
      items[k] = items[from];
      k = from;
    }
  }
}

// Sorts the items as the exchange sort would, given each position's class
// (and, for the read rule, tangled classes with their keys).
void order_items(ItemRecord *items, std::size_t count, OrderingWorkspace &workspace, bool with_tangles) {
  Scratch &s = workspace.sorts();
  s.order.resize(count);
  exchange_order(s.cls.data(), with_tangles ? s.tangled.data() : nullptr, s.tangle.data(), count, s.order.data(),
                 workspace);
  apply_order(items, s.order.data(), count, s.placed);
}

uint32_t descending_pair(int16_t high, int16_t low) {
  return ((0xFFFFu - biased(high)) << 16) | (0xFFFFu - biased(low));
}

// Classes of the items of one name that mix Rcod values. Under the read rule
// the later item x is exchanged forward over y when it dominates y: with
// equal Rcod by (Array, code), else by code alone; two items with equal
// Rcod and equal (Array, code), or other Rcod and equal code, are
// incomparable. The classes are the strongly connected parts of this rule
// (incomparable items tied together): between two parts every item of the
// one dominates every item of the other, within a part it goes round. They
// follow from each item's score (2 per item it dominates, 1 per item it is
// incomparable with): taken by ascending score, the first k items form a
// part boundary exactly when their scores add up to k(k - 1), that is when
// every other item dominates all of them. A part whose items are all
// incomparable with each other is a tie class, any other a tangled class.
void classify_mixed_name(std::vector<ReadMember> &members, uint64_t name_bits, Scratch &s) {
  const std::size_t m = members.size();
  for (ReadMember &x : members) x.score = 0;
  // Sorts the members by `less` and adds to each member's score `below`
  // times the number of members before its run of equals, and `equal` times
  // the length of that run (itself included).
  auto count = [&](auto less, int64_t below, int64_t equal) {
    std::sort(members.begin(), members.end(), less);
    for (std::size_t first = 0; first < m;) {
      std::size_t end = first + 1;
      while (end < m && !less(members[first], members[end])) ++end;
      for (std::size_t k = first; k < end; ++k) {
        members[k].score += below * static_cast<int64_t>(first) + equal * static_cast<int64_t>(end - first);
      }
      first = end;
    }
  };
  // Score: 2 x (lower codes) + (equal codes) over all members, less the same
  // over the members of its own Rcod, plus 2 x (lower Array and code) +
  // (equal Array and code) over its own Rcod, less 1 for the member itself.
  // In the last two orders every member has the members of smaller Rcod
  // before it; they are taken once with -2 and once with +2.
  count([](const ReadMember &a, const ReadMember &b) { return a.code < b.code; }, 2, 1);
  count(
      [](const ReadMember &a, const ReadMember &b) { return a.rcod != b.rcod ? a.rcod < b.rcod : a.code < b.code; },
      -2, -1);
  count(
      [](const ReadMember &a, const ReadMember &b) {
        if (a.rcod != b.rcod) return a.rcod < b.rcod;
        return a.array != b.array ? a.array < b.array : a.code < b.code;
      },
      2, 1);
  for (ReadMember &x : members) x.score -= 1;
  std::sort(members.begin(), members.end(), [](const ReadMember &a, const ReadMember &b) { return a.score < b.score; });

  // Parts from the bottom up; the top part comes first in the sort.
  std::size_t parts = 0;
  int64_t sum = 0;
  for (std::size_t k = 0; k < m; ++k) {
    sum += members[k].score;
    members[k].part = static_cast<uint32_t>(parts);
    const int64_t size = static_cast<int64_t>(k + 1);
    if (sum == size * (size - 1)) ++parts;
  }
  for (std::size_t first = 0; first < m;) {
    std::size_t end = first + 1;
    while (end < m && members[end].part == members[first].part) ++end;
    // All incomparable: one code, and one Array within each Rcod.
    std::sort(members.begin() + static_cast<std::ptrdiff_t>(first), members.begin() + static_cast<std::ptrdiff_t>(end),
              [](const ReadMember &a, const ReadMember &b) { return a.rcod != b.rcod ? a.rcod < b.rcod : a.array < b.array; });
    bool ties = true;
    for (std::size_t k = first + 1; k < end && ties; ++k) {
      ties = members[k].code == members[first].code &&
             (members[k].rcod != members[k - 1].rcod || members[k].array == members[k - 1].array);
    }
    for (std::size_t k = first; k < end; ++k) {
      s.tangled[members[k].position] = ties ? 0 : 1;
      s.cls[members[k].position] = name_bits | (parts - 1 - members[k].part);
    }
    first = end;
  }
}

// Class of every item under the read rule: names ascending, then the order
// the rule gives inside a name.
void read_classes(const ItemRecord *items, std::size_t n, Scratch &s) {
  rank_names(items, n, &ItemRecord::ReadName, s);
  s.cls.resize(n);
  s.tangled.assign(n, 0);
  s.tangle.resize(n);
  for (std::size_t p = 0; p < n; ++p) s.tangle[p] = tangle_key(items[p].Rcod, items[p].Array, items[p].ReadCode);
  for (std::size_t first = 0; first < n;) {
    const uint32_t rank = s.name_rank[s.by_name[first]];
    std::size_t end = first;
    bool one_rcod = true;
    while (end < n && s.name_rank[s.by_name[end]] == rank) {
      one_rcod = one_rcod && items[s.by_name[end]].Rcod == items[s.by_name[first]].Rcod;
      ++end;
    }
    const uint64_t name_bits = uint64_t{rank} << 32;
    if (one_rcod) {
      for (std::size_t k = first; k < end; ++k) {
        const ItemRecord &item = items[s.by_name[k]];
        s.cls[s.by_name[k]] = name_bits | descending_pair(item.Array, item.ReadCode);
      }
    } else {
      s.members.clear();
      for (std::size_t k = first; k < end; ++k) {
        const ItemRecord &item = items[s.by_name[k]];
        s.members.push_back(ReadMember{item.ReadCode, item.Array, item.Rcod, s.by_name[k], 0, 0});
      }
      classify_mixed_name(s.members, name_bits, s);
    }
    first = end;
  }
}

// Address of the item's own value inside its read block, by code class; the
// 0x4B10 code is stored as 0x4B00 with its value two words in.
void set_read_address(ItemRecord &item, int cls, uint32_t offset) {
  switch (cls) {
    case 0:
      item.ReadAddr = low16(static_cast<uint32_t>(int32_t{item.Rofs}) + offset + 4u);
      break;
    case 1:
    case 3:
    case 5:
      item.ReadAddr = low16(offset);
      break;
    case 2:
      item.ReadAddr = low16(offset + 2u);
      break;
    case 4:
      item.ReadAddr = low16(offset);
      if (item.ReadCode == 0x4B10) {
        item.ReadCode = 0x4B00;
        item.ReadAddr = low16(offset + 2u);
      }
      break;
    case 6:
      item.ReadAddr = low16(offset + 1u);
      break;
    default:
      break;
  }
}

}  // namespace

bool chain_head_of(const ConfigModel &model, std::size_t g, std::size_t *head) {
  const std::size_t group_count = model.states.size();
  const GroupState &state = model.states[g];
  // A chain always names an earlier head; anything else is not a chain.
  if (state.Type != kTypaTable || state.Chain == -1) return false;
  if (state.Chain < 0 || static_cast<std::size_t>(state.Chain) >= group_count ||
      static_cast<std::size_t>(state.Chain) == g) {
    return false;
  }
  *head = static_cast<std::size_t>(state.Chain);
  return true;
}

void merge_chained_groups(ConfigModel &model) {
  const std::size_t group_count = model.states.size();
  const auto chain_head = [&](std::size_t g, std::size_t *t) { return chain_head_of(model, g, t); };
  // Each head's array is enlarged once, to its final size, so that a long
  // chain costs one copy of each item.
  std::vector<std::size_t> final_size(group_count, 0);
  std::size_t t = 0;
  for (std::size_t g = 0; g < group_count; ++g) {
    if (chain_head(g, &t)) final_size[t] += model.states[g].Items.size();
  }
  for (std::size_t g = 0; g < group_count; ++g) {
    if (!chain_head(g, &t)) continue;
    GroupState &state = model.states[g];
    GroupState &head = model.states[t];
    model.definitions[t].Access = static_cast<uint16_t>(model.definitions[t].Access | model.definitions[g].Access);
    if (final_size[t] > 0) {
      head.Items.reserve(head.Items.size() + final_size[t]);
      final_size[t] = 0;
    }
    head.Items.insert(head.Items.end(), state.Items.begin(), state.Items.end());
    state.Items.clear();
    state.Items.shrink_to_fit();
  }
}

void layout_read_blocks(ItemRecord *items, std::size_t count, OrderingWorkspace &workspace) {
  if (count > 1) {
    read_classes(items, count, workspace.sorts());
    order_items(items, count, workspace, true);
  }
  assign_read_blocks(items, count);
}

void assign_read_blocks(ItemRecord *items, std::size_t count) {
  // Block start and size count 32-bit words. The remembered name refers into
  // the array, which does not move during this pass.
  std::string_view block_name;
  int8_t block_rcod = 0;
  uint32_t offset = 0;
  int32_t size = 0;
  for (std::size_t k = 0; k < count; ++k) {
    ItemRecord &item = items[k];
    const std::string_view name = field_text(item.ReadName);
    if (name != block_name) {
      block_name = name;
      block_rcod = item.Rcod;
      offset += static_cast<uint32_t>(size);
      size = 0;
    }
    if (item.Rcod != block_rcod) {
      block_name = name;
      block_rcod = item.Rcod;
      offset += static_cast<uint32_t>(size);
      size = 0;
    }
    if (name.empty()) continue;

    const int cls = code_class(item.ReadCode);
    if (cls == 4) {
      item.Radr = low16(offset);
      size = 4;
    } else if (cls >= 0 && cls <= 6) {
      item.Radr = low16(offset);
      // Four words of block header, then the data rounded up to whole words.
      const int32_t need = (int32_t{item.Rlen} * int32_t{item.Array} - 1) / 4 + 5;
      if (size < need) {
        size = need;
      } else {
        item.Rcod = -1;
      }
    }
    set_read_address(item, cls, offset);
    if (item.WriteCode == 0) item.WriteCode = item.ReadCode;
  }
}

void layout_write_blocks(ItemRecord *items, std::size_t count, OrderingWorkspace &workspace) {
  if (count > 1) {
    Scratch &s = workspace.sorts();
    rank_names(items, count, &ItemRecord::WriteName, s);
    s.cls.resize(count);
    // Names ascending, then the larger Array first.
    for (std::size_t p = 0; p < count; ++p) {
      s.cls[p] = (uint64_t{s.name_rank[p]} << 16) | (0xFFFFu - biased(items[p].Array));
    }
    order_items(items, count, workspace, false);
  }
  assign_write_blocks(items, count);
}

void assign_write_blocks(ItemRecord *items, std::size_t count) {
  std::string_view block_name;
  uint32_t offset = 0;
  int32_t size = 0;
  for (std::size_t k = 0; k < count; ++k) {
    ItemRecord &item = items[k];
    const std::string_view name = field_text(item.WriteName);
    if (name.empty()) {
      item.WriteAddr = kNone16;
      item.Wadr = kNone16;
      item.Wcod = -1;
      continue;
    }
    if (name != block_name) {
      block_name = name;
      offset += static_cast<uint32_t>(size);
      size = 0;
    }
    item.Wadr = low16(offset);
    const int32_t need = int32_t{item.Wlen} * int32_t{item.Array} / 4;
    if (size < need) {
      size = need;
    } else {
      item.Wcod = -1;
    }
    item.WriteAddr = low16(static_cast<uint32_t>(int32_t{item.Wofs}) + offset);
  }
}

void sort_by_write_address(ItemRecord *items, std::size_t count, OrderingWorkspace &workspace) {
  if (count < 2) return;
  bool ascending = true;
  for (std::size_t p = 1; p < count && ascending; ++p) ascending = items[p - 1].Wadr <= items[p].Wadr;
  if (ascending) return;
  Scratch &s = workspace.sorts();
  s.cls.resize(count);
  for (std::size_t p = 0; p < count; ++p) s.cls[p] = items[p].Wadr;
  order_items(items, count, workspace, false);
}
