#include "requests/tangled_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "requests/ordering_workspace.h"
#include "requests/tangle_key.h"

namespace {

constexpr uint64_t kKeyMask = (uint64_t{1} << 40) - 1;
constexpr std::size_t kMaxFewKeys = 64;
constexpr uint64_t kFewPasses = 4;

// ------------------------------------------------------------ few keys
//
// A slot holds an item (its position before the sort, below 2^24: groups are
// far smaller) and the index of its key in bits 24-31. The slots of each key
// are also kept as a bit set, so that a pass whose winner seldom changes can
// look for the next item beating it 64 slots at a time; a pass whose winner
// changes often goes slot by slot without branches.
struct FewKeys {
  std::vector<uint32_t> slot;
  std::vector<uint64_t> bits;  // bits[k * words + w]: the slots 64w .. 64w+63 holding key k
  std::size_t words = 0;
  std::size_t key_count = 0;
  uint64_t beaten_by[kMaxFewKeys] = {};  // per key: the keys that beat it
  uint8_t beaters[kMaxFewKeys][kMaxFewKeys] = {};
  uint8_t beater_count[kMaxFewKeys] = {};
  uint32_t held[kMaxFewKeys] = {};  // slots of the window holding each key
  std::size_t from = 0;
  std::size_t to = 0;
  bool sparse = true;      // whether the next pass skips by bit sets
  bool bits_kept = true;   // whether the bit sets are up to date
};

inline uint32_t key_of(uint32_t slot) { return slot >> 24; }

void flip(FewKeys &w, std::size_t s, uint32_t key) {
  if (w.bits_kept) w.bits[key * w.words + s / 64] ^= uint64_t{1} << (s % 64);
}

// The bit sets again, from the window's slots, after passes that left them.
void rebuild_bits(FewKeys &w) {
  const std::size_t first = w.from / 64;
  const std::size_t last = (w.to + 63) / 64;
  for (std::size_t k = 0; k < w.key_count; ++k) {
    std::fill(w.bits.begin() + static_cast<std::ptrdiff_t>(k * w.words + first),
              w.bits.begin() + static_cast<std::ptrdiff_t>(k * w.words + last), 0);
  }
  for (std::size_t s = w.from; s < w.to; ++s) {
    w.bits[key_of(w.slot[s]) * w.words + s / 64] |= uint64_t{1} << (s % 64);
  }
  w.bits_kept = true;
}

void set_slot(FewKeys &w, std::size_t s, uint32_t value) {
  flip(w, s, key_of(w.slot[s]));
  w.slot[s] = value;
  flip(w, s, key_of(value));
}

// The first slot in [start, end) whose key beats key k; end when none does.
std::size_t next_beater(const FewKeys &w, uint32_t k, std::size_t start, std::size_t end) {
  const std::size_t n = w.beater_count[k];
  if (start >= end || n == 0) return end;
  const uint8_t *beaters = w.beaters[k];
  uint64_t first_mask = ~uint64_t{0} << (start % 64);
  for (std::size_t word = start / 64; word * 64 < end; ++word) {
    uint64_t found = 0;
    for (std::size_t b = 0; b < n; ++b) found |= w.bits[beaters[b] * w.words + word];
    found &= first_mask;
    first_mask = ~uint64_t{0};
    if (found != 0) return std::min(end, word * 64 + static_cast<std::size_t>(std::countr_zero(found)));
  }
  return end;
}

std::size_t sparse_pass(FewKeys &w) {
  const std::size_t f = w.from;
  uint32_t winner = w.slot[f];
  std::size_t changes = 0;
  for (std::size_t q = next_beater(w, key_of(winner), f + 1, w.to); q < w.to;
       q = next_beater(w, key_of(winner), q + 1, w.to)) {
    const uint32_t beaten = winner;
    winner = w.slot[q];
    set_slot(w, q, beaten);
    ++changes;
  }
  if (changes > 0) set_slot(w, f, winner);
  return changes;
}

// Slot by slot, with selections in place of branches; the bit sets are left
// behind and rebuilt when skipping pays again.
std::size_t dense_pass(FewKeys &w) {
  w.bits_kept = false;
  const std::size_t f = w.from;
  uint32_t *slot = w.slot.data();
  uint32_t winner = slot[f];
  uint64_t beaten_by = w.beaten_by[key_of(winner)];
  std::size_t changes = 0;
  for (std::size_t q = f + 1; q < w.to; ++q) {
    const uint32_t item = slot[q];
    const uint64_t beats = (beaten_by >> key_of(item)) & 1;
    slot[q] = beats != 0 ? winner : item;
    beaten_by = beats != 0 ? w.beaten_by[key_of(item)] : beaten_by;
    winner = beats != 0 ? item : winner;
    changes += beats;
  }
  if (changes > 0) set_slot(w, f, winner);
  return changes;
}

// One exchange pass over the window [from, to): the winner ends in slot
// `from`, each item it passed on the way in the slot of the item that beat
// it. Returns how many times the winner changed.
std::size_t pass(FewKeys &w) {
  const std::size_t size = w.to - w.from;
  if (w.sparse && !w.bits_kept) rebuild_bits(w);
  const std::size_t changes = w.sparse ? sparse_pass(w) : dense_pass(w);
  // Skipping pays while the winner changes at fewer than one slot in 32; a
  // pass going slot by slot goes on so until fewer than one in 64 change.
  w.sparse = changes * (w.sparse ? 32 : 64) < size;
  return changes;
}

void append(FewKeys &w, uint32_t value) {
  w.slot[w.to] = value;
  flip(w, w.to, key_of(value));
  ++w.held[key_of(value)];
  ++w.to;
}

// The winner leaves the first slot for the place behind the last.
void winner_to_back(FewKeys &w) {
  const uint32_t value = w.slot[w.from];
  flip(w, w.from, key_of(value));
  ++w.from;
  w.slot[w.to] = value;
  flip(w, w.to, key_of(value));
  ++w.to;
}

// The first slot is final: it leaves the window.
void close_first(FewKeys &w) {
  const uint32_t value = w.slot[w.from];
  flip(w, w.from, key_of(value));
  --w.held[key_of(value)];
  ++w.from;
}

// No key held in the window beats another: no pass changes anything.
bool settled(const FewKeys &w) {
  uint64_t present = 0;
  for (std::size_t k = 0; k < w.key_count; ++k) present |= uint64_t{w.held[k] > 0} << k;
  for (std::size_t k = 0; k < w.key_count; ++k) {
    if (w.held[k] > 0 && (w.beaten_by[k] & present) != 0) return false;
  }
  return true;
}

uint64_t key_at(const FewKeys &w, std::size_t s) { return key_of(w.slot[s]); }
uint32_t item_at(const FewKeys &w, std::size_t s) { return w.slot[s] & 0xFFFFFFu; }
// Another item of the same key into slot s.
void put_item(FewKeys &w, std::size_t s, uint32_t item) { w.slot[s] = (w.slot[s] & 0xFF000000u) | item; }
void reverse_rest(FewKeys &w) {
  std::reverse(w.slot.begin() + static_cast<std::ptrdiff_t>(w.from), w.slot.begin() + static_cast<std::ptrdiff_t>(w.to));
}

// ----------------------------------------------------------- many keys
//
// A slot holds the item's tangle key (bits 0-39) and the item (bits 40-63).
// Beside each slot a flag says whether the next slot's item beats its own:
// a run of such flags is a stretch that a pass, once its winner is beaten at
// the stretch's start, goes through whole, each item beating the one before.
// The pass moves such a stretch up by one slot in one copy.
struct ManyKeys {
  std::vector<uint64_t> slot;
  std::vector<uint8_t> next_beats;
  std::size_t from = 0;
  std::size_t to = 0;
};

inline bool slot_beats(uint64_t later, uint64_t current) { return tangled_beats(later & kKeyMask, current & kKeyMask); }

void mark(ManyKeys &w, std::size_t s) {
  if (s + 1 < w.to) w.next_beats[s] = slot_beats(w.slot[s + 1], w.slot[s]) ? 1 : 0;
}

std::size_t pass(ManyKeys &w) {
  const std::size_t f = w.from;
  uint64_t *slot = w.slot.data();
  uint8_t *next_beats = w.next_beats.data();
  uint64_t winner = slot[f];
  std::size_t changes = 0;
  for (std::size_t q = f + 1; q < w.to; ++q) {
    if (!slot_beats(slot[q], winner)) continue;
    // The stretch from q: each of its items beats the one before.
    const void *stop = std::memchr(next_beats + q, 0, w.to - 1 - q);
    const std::size_t e = stop != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t *>(stop) - next_beats)
                                          : w.to - 1;
    const uint64_t last = slot[e];
    std::memmove(slot + q + 1, slot + q, (e - q) * sizeof *slot);
    slot[q] = winner;
    winner = last;
    changes += e - q + 1;
    // Inside the stretch the pairs are the same pairs, moved up by one.
    if (q - 1 > f) mark(w, q - 1);
    mark(w, e);
    q = e;
  }
  slot[f] = winner;
  mark(w, f);
  return changes;
}

void append(ManyKeys &w, uint64_t value) {
  w.slot[w.to] = value;
  ++w.to;
  if (w.to - w.from > 1) mark(w, w.to - 2);
}

void winner_to_back(ManyKeys &w) {
  const uint64_t value = w.slot[w.from];
  ++w.from;
  append(w, value);
}

void close_first(ManyKeys &w) { ++w.from; }
bool settled(const ManyKeys &) { return false; }
uint64_t key_at(const ManyKeys &w, std::size_t s) { return w.slot[s] & kKeyMask; }
uint32_t item_at(const ManyKeys &w, std::size_t s) { return static_cast<uint32_t>(w.slot[s] >> 40); }
void put_item(ManyKeys &w, std::size_t s, uint32_t item) { w.slot[s] = (w.slot[s] & kKeyMask) | (uint64_t{item} << 40); }
void reverse_rest(ManyKeys &w) {
  std::reverse(w.slot.begin() + static_cast<std::ptrdiff_t>(w.from), w.slot.begin() + static_cast<std::ptrdiff_t>(w.to));
}

// ------------------------------------------------------------- driver

}  // namespace

// Working memory of the tangled passes.
struct OrderingWorkspace::Tangles {
  FewKeys few;
  ManyKeys many;
  std::vector<uint64_t> distinct;
  // The run's keys and items when the passes were last looked back at.
  std::vector<uint64_t> seen_keys;
  std::vector<uint32_t> seen_items;
  std::vector<uint32_t> slot_of_item;  // by item: its slot in the run, counted from `from`
  std::vector<uint32_t> to_slot;       // per slot of the run: where its item went in one period
  std::vector<uint8_t> visited;
  std::vector<uint32_t> no_gaps;  // gaps of a class sorted among itself
};

OrderingWorkspace::Tangles *OrderingWorkspace::make_tangles() { return new Tangles; }
void OrderingWorkspace::remove(Tangles *part) { delete part; }

namespace {

using Buffers = OrderingWorkspace::Tangles;

template <class Window>
bool same_keys_as_seen(const Window &w, const Buffers &b) {
  for (std::size_t s = 0; s < b.seen_keys.size(); ++s) {
    if (key_at(w, w.from + s) != b.seen_keys[s]) return false;
  }
  return true;
}

template <class Window>
void remember(const Window &w, Buffers &b) {
  const std::size_t size = w.to - w.from;
  b.seen_keys.resize(size);
  b.seen_items.resize(size);
  for (std::size_t s = 0; s < size; ++s) {
    b.seen_keys[s] = key_at(w, w.from + s);
    b.seen_items[s] = item_at(w, w.from + s);
  }
}

// The run's keys are back where they were `period` passes ago: every item
// went from its slot then to its slot now, and the same passes will move the
// items of the same slots the same way again. Applies that move `times`
// times more, cycle by cycle.
template <class Window>
void repeat_period(Window &w, Buffers &b, uint64_t times) {
  const std::size_t size = w.to - w.from;
  for (std::size_t s = 0; s < size; ++s) b.slot_of_item[item_at(w, w.from + s)] = static_cast<uint32_t>(s);
  b.to_slot.resize(size);
  for (std::size_t s = 0; s < size; ++s) b.to_slot[s] = b.slot_of_item[b.seen_items[s]];
  // The items now, by slot; each goes `times` steps further round its cycle.
  for (std::size_t s = 0; s < size; ++s) b.seen_items[s] = item_at(w, w.from + s);
  b.visited.assign(size, 0);
  for (std::size_t start = 0; start < size; ++start) {
    if (b.visited[start] != 0) continue;
    std::size_t length = 0;
    for (std::size_t s = start; b.visited[s] == 0; s = b.to_slot[s]) {
      b.visited[s] = 1;
      ++length;
    }
    const uint64_t steps = times % length;
    if (steps == 0) continue;
    std::size_t target = start;
    for (uint64_t k = 0; k < steps; ++k) target = b.to_slot[target];
    std::size_t s = start;
    for (std::size_t k = 0; k < length; ++k) {
      put_item(w, w.from + target, b.seen_items[s]);
      s = b.to_slot[s];
      target = b.to_slot[target];
    }
  }
}

// `passes` passes that each take an item of a smaller class behind the run.
template <class Window>
void run_passes(Window &w, Buffers &b, uint64_t passes) {
  const std::size_t size = w.to - w.from;
  if (size < 2 || passes == 0) return;
  if (settled(w)) {
    // No item beats another: each pass moves the first item behind the last.
    for (uint64_t r = passes % size; r > 0; --r) winner_to_back(w);
    return;
  }
  // The passes depend only on the keys. Once the keys come back to where
  // they were (looked for at steps 1, 2, 4, ... after the last look), the
  // passes go round a period. A few passes are not worth the looking.
  if (passes <= kFewPasses) {
    for (uint64_t r = passes; r > 0; --r) {
      pass(w);
      winner_to_back(w);
    }
    return;
  }
  remember(w, b);
  uint64_t period = 0;
  uint64_t look = 1;
  for (uint64_t done = 0; done < passes;) {
    pass(w);
    winner_to_back(w);
    ++done;
    ++period;
    if (same_keys_as_seen(w, b)) {
      const uint64_t left = passes - done;
      repeat_period(w, b, left / period);
      for (uint64_t r = left % period; r > 0; --r) {
        pass(w);
        winner_to_back(w);
      }
      return;
    }
    if (period == look) {
      remember(w, b);
      look *= 2;
      period = 0;
    }
  }
}

template <class Window>
void sort_run(Window &w) {
  while (w.to - w.from > 1 && !settled(w)) {
    const std::size_t changes = pass(w);
    close_first(w);
    if (changes == w.to - w.from) {
      // Every item beat the one before it, and the items behind still do
      // so (they only moved up by one): each later pass takes the last of
      // them, and they come out reversed.
      reverse_rest(w);
      break;
    }
  }
}

void prepare(FewKeys &w, const std::vector<uint64_t> &keys, std::size_t capacity) {
  w.key_count = keys.size();
  for (std::size_t k = 0; k < w.key_count; ++k) {
    w.beaten_by[k] = 0;
    w.beater_count[k] = 0;
    w.held[k] = 0;
    for (std::size_t j = 0; j < w.key_count; ++j) {
      if (!tangled_beats(keys[j], keys[k])) continue;
      w.beaten_by[k] |= uint64_t{1} << j;
      w.beaters[k][w.beater_count[k]++] = static_cast<uint8_t>(j);
    }
  }
  w.words = (capacity + 63) / 64;
  w.bits.assign(w.key_count * w.words, 0);
  w.slot.resize(capacity);
  w.from = 0;
  w.to = 0;
  w.sparse = true;
  w.bits_kept = true;
}

void prepare(ManyKeys &w, std::size_t capacity) {
  w.slot.resize(capacity);
  w.next_beats.assign(capacity, 0);
  w.from = 0;
  w.to = 0;
}

template <class Window, class Value>
void order_with(Window &w, Buffers &b, const uint32_t *p, const uint32_t *gaps, std::size_t m, Value value,
                uint32_t *out) {
  for (std::size_t k = 0; k < m; ++k) {
    append(w, value(p[k]));
    run_passes(w, b, gaps[k]);
  }
  sort_run(w);
  // The window's last m slots hold the order: those closed one by one, then
  // the rest as it stands.
  std::size_t k = 0;
  for (std::size_t s = w.to - m; s < w.to; ++s) out[k++] = item_at(w, s);
}

}  // namespace

void order_tangled_class(const uint32_t *p, const uint32_t *gaps, std::size_t m, const uint64_t *tangle,
                         uint32_t *out, OrderingWorkspace &workspace) {
  Buffers &b = workspace.tangles();
  uint32_t largest = 0;
  b.distinct.resize(m);
  for (std::size_t k = 0; k < m; ++k) {
    b.distinct[k] = tangle[p[k]] & kKeyMask;
    largest = std::max(largest, p[k]);
  }
  std::sort(b.distinct.begin(), b.distinct.end());
  b.distinct.erase(std::unique(b.distinct.begin(), b.distinct.end()), b.distinct.end());
  if (b.slot_of_item.size() <= largest) b.slot_of_item.resize(largest + 1);
  // Slots: one per item, and one for each pass that takes a winner behind
  // the run (fewer when passes repeat a period).
  std::size_t capacity = m;
  for (std::size_t k = 0; k < m; ++k) capacity += gaps[k];

  if (b.distinct.size() <= kMaxFewKeys) {
    prepare(b.few, b.distinct, capacity);
    const std::vector<uint64_t> &keys = b.distinct;
    order_with(b.few, b, p, gaps, m,
               [&](uint32_t item) {
                 const uint64_t key = tangle[item] & kKeyMask;
                 const auto index = std::lower_bound(keys.begin(), keys.end(), key) - keys.begin();
                 return (static_cast<uint32_t>(index) << 24) | item;
               },
               out);
  } else {
    prepare(b.many, capacity);
    order_with(b.many, b, p, gaps, m, [&](uint32_t item) { return (tangle[item] & kKeyMask) | (uint64_t{item} << 40); },
               out);
  }
}

void tangled_exchange_sort(uint32_t *run, std::size_t n, const uint64_t *tangle, OrderingWorkspace &workspace) {
  std::vector<uint32_t> &no_gaps = workspace.tangles().no_gaps;
  no_gaps.assign(n, 0);
  order_tangled_class(run, no_gaps.data(), n, tangle, run, workspace);
}
