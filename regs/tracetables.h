// corla-regs, the shipped engine: the two hash tables of the trace graph,
// numbered strings and numbers by 64-bit keys, and the sets of bits of the
// graph and the traces.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Numbered strings: string i lies in text from at[i], len[i] bytes long,
// and slots is a table from string to number, open addressing with at least
// twice as many slots as strings, each slot 0 (empty) or the number plus
// one with the upper half of the string's hash above it. The lines and the
// variables of the nodes are such sets; the names of the nodes, once they
// are ranked, too (without their table).
struct tracestrings {
  std::string text;
  std::vector<size_t> at;
  std::vector<uint32_t> len;
  std::vector<uint64_t> slots;
};

inline std::string_view tracestrings_get(const tracestrings &t, int i) {
  return std::string_view(t.text.data() + t.at[i], t.len[i]);
}

inline uint64_t tracehash(const char *text, size_t len) {
  return std::hash<std::string_view>()(std::string_view(text, len));
}

// The first slot to try for the hash h: its top bits, which the slot keeps,
// so the table doubles without a look at the strings, and in the order of
// its slots.
inline size_t tracestrings_home(const tracestrings &t, uint64_t h) {
  return size_t(h >> (64 - std::countr_zero(t.slots.size())));
}

inline void tracestrings_grow(tracestrings *t) {
  tracestrings bigger;
  bigger.slots.assign(std::max<size_t>(1024, t->slots.size() * 2), 0);
  size_t mask = bigger.slots.size() - 1;
  for (uint64_t slot : t->slots) {
    if (!slot) continue;
    size_t at = tracestrings_home(bigger, slot);
    while (bigger.slots[at]) at = (at + 1) & mask;
    bigger.slots[at] = slot;
  }
  t->slots.swap(bigger.slots);
}

// The number of the string text[0, len) in t, or -1 for none; with add,
// numbering it if it is new. h is its hash.
inline int tracestrings_findhashed(tracestrings *t, const char *text, size_t len, uint64_t h,
                                   int add) {
  int count = int(t->at.size());
  if (add && t->at.size() * 2 + 2 > t->slots.size()) tracestrings_grow(t);
  if (t->slots.empty()) return -1;
  size_t mask = t->slots.size() - 1;
  for (size_t at = tracestrings_home(*t, h);; at = (at + 1) & mask) {
    uint64_t slot = t->slots[at];
    if (!slot) {
      if (!add) return -1;
      t->at.push_back(t->text.size());
      t->len.push_back(uint32_t(len));
      t->text.append(text, len);
      t->slots[at] = (h >> 32) << 32 | uint64_t(count + 1);
      return count;
    }
    if (slot >> 32 != h >> 32) continue;
    int i = int(uint32_t(slot)) - 1;
    if (t->len[i] == len && std::memcmp(t->text.data() + t->at[i], text, len) == 0) return i;
  }
}

inline int tracestrings_find(tracestrings *t, const char *text, size_t len, int add) {
  return tracestrings_findhashed(t, text, len, tracehash(text, len), add);
}

// Numbers by 64-bit keys (never 0), open addressing with at least twice as
// many slots as keys; a slot holds its key and number together, so a probe
// reads one place.
struct tracekeyslot {
  uint64_t key;  // 0: an empty slot
  int number;
};
struct tracekeys {
  std::vector<tracekeyslot> slots;
  size_t count = 0;
};
// The first slot to try for the key. Keys that differ only in their last
// three bits (the nodes of one line and of nearby variables) have nearby
// slots, so that the lookups of one line meet the cache lines of the one
// before; the rest of the key is mixed.
inline size_t tracekeys_home(const tracekeys &t, uint64_t key) {
  size_t mask = t.slots.size() - 1;
  size_t mixed = size_t(((key >> 3) * 0x9e3779b97f4a7c15ull) >> (64 - std::countr_zero(t.slots.size())));
  return (mixed + size_t(key & 7)) & mask;
}

// The slot of the key in t: where it is, or the empty one where it goes.
inline size_t tracekeys_slot(const tracekeys &t, uint64_t key) {
  size_t mask = t.slots.size() - 1;
  size_t at = tracekeys_home(t, key);
  while (t.slots[at].key && t.slots[at].key != key) at = (at + 1) & mask;
  return at;
}

// The number of the key, or -1 for none.
inline int tracekeys_find(const tracekeys &t, uint64_t key) {
  if (t.slots.empty()) return -1;
  const tracekeyslot &slot = t.slots[tracekeys_slot(t, key)];
  return slot.key ? slot.number : -1;
}

// Numbers the key, which is not there yet.
inline void tracekeys_add(tracekeys *t, uint64_t key, int number) {
  if (t->count * 2 + 2 > t->slots.size()) {
    tracekeys bigger;
    bigger.slots.assign(std::max<size_t>(1024, t->slots.size() * 2), {0, -1});
    for (const tracekeyslot &slot : t->slots)
      if (slot.key) bigger.slots[tracekeys_slot(bigger, slot.key)] = slot;
    bigger.count = t->count;
    *t = std::move(bigger);
  }
  t->slots[tracekeys_slot(*t, key)] = {key, number};
  ++t->count;
}

// The parts of the nodes by rank, each line << 32 | var << 2 | marker code
// as read: held in 32 bits (line << shift | var << 2 | code) where the
// numbers of the lines and the variables fit, else in 64. Empty where the
// names are held instead.
struct traceparts {
  std::vector<uint64_t> wide;
  std::vector<uint32_t> narrow;
  int shift = 0;  // of the line in narrow; 0: the parts are wide
};

// Room for count parts, narrow if lines and variables fit in 32 bits.
inline void traceparts_size(traceparts *p, size_t count, size_t lines, size_t vars) {
  int varbits = std::bit_width(uint64_t(vars));
  if (std::bit_width(uint64_t(lines)) + varbits + 2 <= 32) {
    p->shift = varbits + 2;
    p->wide.clear();
    p->narrow.resize(count);
  } else {
    p->shift = 0;
    p->narrow.clear();
    p->wide.resize(count);
  }
}

inline bool traceparts_empty(const traceparts &p) { return p.wide.empty() && p.narrow.empty(); }

inline void traceparts_set(traceparts *p, size_t at, uint64_t line, uint64_t var, uint64_t code) {
  if (p->shift) p->narrow[at] = uint32_t(line << p->shift | var << 2 | code);
  else p->wide[at] = line << 32 | var << 2 | code;
}

inline uint64_t traceparts_get(const traceparts &p, size_t at) {
  if (!p.shift) return p.wide[at];
  uint32_t parts = p.narrow[at];
  return uint64_t(parts >> p.shift) << 32 | (parts & ((uint32_t(1) << p.shift) - 1));
}

inline void traceparts_forget(traceparts *p) {
  std::vector<uint64_t>().swap(p->wide);
  std::vector<uint32_t>().swap(p->narrow);
  p->shift = 0;
}

// A set of the numbers below a bound, a bit each, in words of 64: a few
// bytes of the cache for many numbers, where the walks meet them far apart.
// The words are read as they are by walks over the set (a word without a
// bit passed at once).
struct tracebitset {
  std::vector<uint64_t> words;
};

// Empty, with room for the numbers below n.
inline void tracebitset_size(tracebitset *s, size_t n) { s->words.assign((n + 63) / 64, 0); }

inline int tracebitset_has(const tracebitset &s, uint64_t k) {
  return int(s.words[size_t(k >> 6)] >> (k & 63) & 1);
}

inline void tracebitset_set(tracebitset *s, uint64_t k) {
  s->words[size_t(k >> 6)] |= uint64_t(1) << (k & 63);
}

inline void tracebitset_clear(tracebitset *s, uint64_t k) {
  s->words[size_t(k >> 6)] &= ~(uint64_t(1) << (k & 63));
}

// Sets k; 0 if it was set already.
inline int tracebitset_add(tracebitset *s, uint64_t k) {
  uint64_t &word = s->words[size_t(k >> 6)], bit = uint64_t(1) << (k & 63);
  if (word & bit) return 0;
  word |= bit;
  return 1;
}

inline void tracebitset_forget(tracebitset *s) { std::vector<uint64_t>().swap(s->words); }
