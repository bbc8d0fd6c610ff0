// Hash table from byte keys to pointers: open addressing with linear probing
// in a power-of-two room of slots, at most half of them in use. The table
// does not copy the keys: the bytes a slot points to must stay as they are
// while the slot holds them (the caller may point the slot at other bytes
// that are equal). A slot keeps the top 32 bits of its key's hash, which
// settle most mismatches without a look at the key and let the table grow
// without hashing its keys again.
#ifndef CORLA_HASH0_H
#define CORLA_HASH0_H

#include <cstdint>

#include "limitmalloc.h"

struct hash0_slot {
  const char *key;  // null: a free slot
  uint32_t length;  // bytes of key
  uint32_t check;   // the top 32 bits of the key's hash
  void *value;
};

struct hash0 {
  hash0_slot *slots;  // room slots, or null while room is 0
  int64_t room;       // a power of two, or 0
  int64_t count;      // slots in use
};

// The hash of the n bytes at key.
uint64_t hash0_hash(const char *key, int64_t n);
// The slot of the n bytes at key with hash h in a table with room: the one
// that holds them, or the free one where they would go.
hash0_slot *hash0_slotof(hash0 *t, const char *key, int64_t n, uint64_t h);
// The slot that holds the n bytes at key, or null when there is none.
hash0_slot *hash0_find(hash0 *t, const char *key, int64_t n);
// Puts the n bytes at key into *slot: 2 added (its value null), 1 already
// there, 0 failure (ENOMEM, or EINVAL for a key of limitmalloc_cap bytes or
// more), the table unchanged.
int hash0_insert(hash0 *t, limitmalloc_pool *pool, const char *key, int64_t n,
                 hash0_slot **slot);
// Releases the slots; the table is then empty. The keys are the caller's.
void hash0_clear(hash0 *t, limitmalloc_pool *pool);

#endif
