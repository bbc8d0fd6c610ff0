#include <cerrno>
#include <cstdint>

#include "hash0.h"

// Doubles the room (or makes the first 64 slots), moving every slot to its
// place by the hash bits it keeps. 1, or 0 when memory runs out.
static int grow(hash0 *t, limitmalloc_pool *pool) {
  int64_t room = t->room ? t->room * 2 : 64;
  int64_t bytes = room * static_cast<int64_t>(sizeof(hash0_slot));
  if (room > limitmalloc_cap / static_cast<int64_t>(sizeof(hash0_slot))) {
    errno = ENOMEM;
    return 0;
  }
  hash0_slot *slots = static_cast<hash0_slot *>(limitmalloc_open(pool, bytes));
  if (!slots) return 0;
  uint64_t mask = static_cast<uint64_t>(room) - 1;
  for (int64_t i = 0; i < t->room; ++i) {
    const hash0_slot &s = t->slots[i];
    if (!s.key) continue;
    uint64_t at = s.check & mask;
    while (slots[at].key) at = (at + 1) & mask;
    slots[at] = s;
  }
  if (t->slots)
    limitmalloc_close(pool, t->room * static_cast<int64_t>(sizeof(hash0_slot)), t->slots);
  t->slots = slots;
  t->room = room;
  return 1;
}

int hash0_insert(hash0 *t, limitmalloc_pool *pool, const char *key, int64_t n, hash0_slot **slot) {
  if (n < 0 || n >= limitmalloc_cap) {
    errno = EINVAL;
    return 0;
  }
  // The room is made first, so that one probe does: a key already there may
  // make the table grow too.
  if (2 * (t->count + 1) > t->room && !grow(t, pool)) return 0;
  uint64_t h = hash0_hash(key, n);
  hash0_slot *s = hash0_slotof(t, key, n, h);
  if (s->key) {
    *slot = s;
    return 1;
  }
  s->key = key;
  s->length = static_cast<uint32_t>(n);
  s->check = static_cast<uint32_t>(h);
  s->value = nullptr;
  t->count += 1;
  *slot = s;
  return 2;
}
