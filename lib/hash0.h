// Hash table from byte keys to pointers: open addressing with linear probing
// in a power-of-two room of slots, at most half of them in use. The table
// does not copy the keys: the bytes a slot points to must stay as they are
// while the slot holds them (the caller may point the slot at other bytes
// that are equal). A slot keeps the low 32 bits of its key's hash, which
// settle most mismatches without a look at the key and let the table grow
// without hashing its keys again.
#ifndef CORLA_HASH0_H
#define CORLA_HASH0_H

#include <cstdint>
#include <cstring>

#include "limitmalloc.h"

struct hash0_slot {
  const char *key;  // null: a free slot
  uint32_t length;  // bytes of key
  uint32_t check;   // the low 32 bits of the key's hash
  void *value;
};

struct hash0 {
  hash0_slot *slots;  // room slots, or null while room is 0
  int64_t room;       // a power of two, or 0
  int64_t count;      // slots in use
};

// The routines of look-up are inline: they run once per word of a source
// line, where a call costs as much as the probe.

// The hash of the n bytes at key: FNV-1a over 64 bits. The table takes its
// slots from the low bits, which need no further mixing for the names and
// look-up keys of the programs.
inline uint64_t hash0_hash(const char *key, int64_t n) {
  uint64_t h = 14695981039346656037u;
  for (int64_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(key[i])) * 1099511628211u;
  return h;
}

// The slot of the n bytes at key with hash h in a table with room: the one
// that holds them, or the free one where they would go. Probing starts at
// the low bits of the hash, as many as the room has slots.
inline hash0_slot *hash0_slotof(hash0 *t, const char *key, int64_t n, uint64_t h) {
  uint64_t mask = static_cast<uint64_t>(t->room) - 1;
  uint32_t check = static_cast<uint32_t>(h);
  for (uint64_t i = h & mask;; i = (i + 1) & mask) {
    hash0_slot *s = &t->slots[i];
    if (!s->key) return s;
    if (s->check == check && s->length == static_cast<uint64_t>(n) &&
        memcmp(s->key, key, static_cast<size_t>(n)) == 0)
      return s;
  }
}

// The slot that holds the n bytes at key, or null when there is none.
inline hash0_slot *hash0_find(hash0 *t, const char *key, int64_t n) {
  if (!t->count) return nullptr;
  hash0_slot *s = hash0_slotof(t, key, n, hash0_hash(key, n));
  return s->key ? s : nullptr;
}

// Puts the n bytes at key (never null) into *slot: 2 added (its value
// null), 1 already there, 0 failure (ENOMEM, or EINVAL for a key of
// limitmalloc_cap bytes or more), the table unchanged.
int hash0_insert(hash0 *t, limitmalloc_pool *pool, const char *key, int64_t n, hash0_slot **slot);
// Releases the slots; the table is then empty. The keys are the caller's.
void hash0_clear(hash0 *t, limitmalloc_pool *pool);

#endif
