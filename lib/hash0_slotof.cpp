#include <bit>
#include <cstdint>
#include <cstring>

#include "hash0.h"

// Probing starts at the top bits of the hash, as many as the room has slots.
hash0_slot *hash0_slotof(hash0 *t, const char *key, int64_t n, uint64_t h) {
  uint64_t room = static_cast<uint64_t>(t->room);
  uint64_t mask = room - 1;
  uint64_t i = h >> (64 - std::countr_zero(room));
  uint32_t check = static_cast<uint32_t>(h >> 32);
  for (;; i = (i + 1) & mask) {
    hash0_slot *s = &t->slots[i];
    if (!s->key) return s;
    if (s->check == check && s->length == static_cast<uint64_t>(n) &&
        memcmp(s->key, key, static_cast<size_t>(n)) == 0)
      return s;
  }
}
