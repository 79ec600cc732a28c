#include "ctutil/map/overlap.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/vocabulary.h"

namespace {

// Read classes of TYP-B rows as kplrsq.ct holds them: the layout gives the
// rows of one name and read class 1 or 5 one block, large enough for the
// largest (a row that needs no more room is not read on its own, a row that
// needs more is, at the same address); a row of class 4 is read on its own
// whatever came before it, and rows of other classes keep the addresses
// they were stored with.
constexpr int kElementReadClass = 5;

bool is_typb(const MapBlock &b) { return b.index >= static_cast<int32_t>(kFirstTypbIndex); }

// Whether a row may share its bytes with the rows of its name at its address.
bool shares_by_design(const MapBlock &b, const MapItem &item) {
  if (!is_typb(b)) return false;
  return b.write || item.cls == kHeaderedReadClass || item.cls == kElementReadClass;
}

struct Member {
  int64_t first, last;  // bytes [first, last)
  uint32_t row;
  bool shares;
};

// Rows that take one block together: rows that share by design, of one
// name, read class and first byte. Any other row is a span of its own.
struct Span {
  int64_t first;
  std::size_t begin, end;  // into the members
};

void mark_items(MapBlock &b, uint32_t index, Overlaps *out) {
  std::vector<Member> members;
  members.reserve(b.items.size());
  for (uint32_t r = 0; r < b.items.size(); ++r) {
    MapItem &item = b.items[r];
    item.overlaps = false;
    if (item.address == kNone16 || item.length <= 0) continue;
    const int64_t first = int64_t{b.boundary} * item.address;
    members.push_back(Member{first, first + item.length, r, shares_by_design(b, item)});
  }
  const auto same_block = [&](const Member &x, const Member &y) {
    return x.shares && y.shares && x.first == y.first && b.items[x.row].cls == b.items[y.row].cls &&
           b.items[x.row].name == b.items[y.row].name;
  };
  std::sort(members.begin(), members.end(), [&](const Member &x, const Member &y) {
    if (x.first != y.first) return x.first < y.first;
    if (x.shares != y.shares) return x.shares;
    if (x.shares) {
      const MapItem &p = b.items[x.row];
      const MapItem &q = b.items[y.row];
      if (p.cls != q.cls) return p.cls < q.cls;
      if (p.name != q.name) return p.name < q.name;
    }
    return x.row < y.row;
  });
  std::vector<Span> spans;
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (!spans.empty() && same_block(members[spans.back().begin], members[k])) {
      spans.back().end = k + 1;
    } else {
      spans.push_back(Span{members[k].first, k, k + 1});
    }
  }

  // A row overlaps when a row of another span begins before it and reaches
  // into it, or when the next span begins before the row's end.
  ItemOverlaps found;
  found.block = index;
  bool have_pair = false;
  int64_t reach = std::numeric_limits<int64_t>::min();
  for (std::size_t s = 0; s < spans.size(); ++s) {
    const bool before = spans[s].first < reach;
    const int64_t next = s + 1 < spans.size() ? spans[s + 1].first : std::numeric_limits<int64_t>::max();
    for (std::size_t k = spans[s].begin; k < spans[s].end; ++k) {
      const Member &m = members[k];
      const bool after = m.last > next;
      if (after && !have_pair) {
        have_pair = true;
        found.first = m.row;
        found.second = members[spans[s + 1].begin].row;
      }
      if (before || after) {
        b.items[m.row].overlaps = true;
        ++found.items;
      }
      reach = std::max(reach, m.last);
    }
  }
  if (found.items == 0) return;

  // Pairs: each row with the rows before it (in byte order) that reach
  // beyond its first byte, less the pairs inside each span, whose rows all
  // begin at one byte and so all meet.
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> ends;
  for (const Member &m : members) {
    while (!ends.empty() && ends.top() <= m.first) ends.pop();
    found.pairs += ends.size();
    ends.push(m.last);
  }
  for (const Span &s : spans) {
    const uint64_t k = s.end - s.begin;
    found.pairs -= k * (k - 1) / 2;
  }
  out->items.push_back(found);
  out->overlapping_items += found.items;
}

// The bytes a block covers: a read block the dataset its header names, a
// write block its items from the first byte to the last; none when empty.
bool block_bytes(const MapBlock &b, int64_t *first, int64_t *last) {
  if (!b.write) {
    if (b.min_address == kNone16 || b.data_length == 0) return false;
    *first = int64_t{b.boundary} * b.min_address;
    *last = *first + b.data_length;
    return true;
  }
  bool any = false;
  for (const MapItem &item : b.items) {
    if (item.address == kNone16 || item.length <= 0) continue;
    const int64_t at = int64_t{b.boundary} * item.address;
    *first = any ? std::min(*first, at) : at;
    *last = any ? std::max(*last, at + item.length) : at + item.length;
    any = true;
  }
  return any;
}

void mark_blocks(PlantMap *map, Overlaps *out) {
  struct Extent {
    int64_t first, last;
    uint32_t block;
  };
  std::vector<Extent> extents;
  for (uint32_t i = 0; i < map->blocks.size(); ++i) {
    MapBlock &b = map->blocks[i];
    b.overlaps = false;
    Extent e{0, 0, i};
    if (block_bytes(b, &e.first, &e.last)) extents.push_back(e);
  }
  // The area of a block: groups of different headers address different
  // areas, each laid out from its own address 0, and so does each TYP-B
  // group.
  const auto area = [&](const Extent &e) {
    const MapBlock &b = map->blocks[e.block];
    return std::make_tuple(b.server, b.write, std::string_view(b.header),
                           is_typb(b) ? b.index : std::numeric_limits<int32_t>::min());
  };
  std::sort(extents.begin(), extents.end(), [&](const Extent &x, const Extent &y) {
    const auto ax = area(x), ay = area(y);
    if (ax != ay) return ax < ay;
    return x.first != y.first ? x.first < y.first : x.block < y.block;
  });
  int64_t reach = 0;
  uint32_t reach_block = 0;
  for (std::size_t k = 0; k < extents.size(); ++k) {
    const Extent &e = extents[k];
    const bool same_area_before = k > 0 && area(extents[k - 1]) == area(e);
    if (!same_area_before) reach = std::numeric_limits<int64_t>::min();
    const bool before = same_area_before && e.first < reach;
    const bool after = k + 1 < extents.size() && area(extents[k + 1]) == area(e) && extents[k + 1].first < e.last;
    MapBlock &b = map->blocks[e.block];
    if (before || after) b.overlaps = true;
    if (before) {
      const int64_t shared_end = std::min(e.last, reach);
      out->blocks.push_back(BlockOverlap{e.block, reach_block, static_cast<uint32_t>(e.first / b.boundary),
                                         static_cast<uint32_t>((shared_end - 1) / b.boundary)});
    }
    if (e.last > reach) {
      reach = e.last;
      reach_block = e.block;
    }
  }
  std::sort(out->blocks.begin(), out->blocks.end(),
            [](const BlockOverlap &x, const BlockOverlap &y) { return x.block < y.block; });
}

}  // namespace

Overlaps mark_overlaps(PlantMap *map) {
  Overlaps out;
  for (uint32_t i = 0; i < map->blocks.size(); ++i) mark_items(map->blocks[i], i, &out);
  mark_blocks(map, &out);
  return out;
}
