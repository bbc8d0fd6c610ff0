/*
 * Looks a key up by probing, except in an empty table, which may have no slots.
 */
#include "hash0.h"

hash0_slot *hash0_find(hash0 *t, const char *key, int64_t n) {
  if (!t->count) return nullptr;
  hash0_slot *s = hash0_slotof(t, key, n, hash0_hash(key, n));
  return s->key ? s : nullptr;
}
