/*
 * Removes a key by descending to its leaf, then putting the leaf's sibling in the place of their
 * parent node.
 */
#include <cstdint>
#include <cstring>

#include "critbit0.h"

int critbit0_delete(critbit0 *set, limitmalloc_pool *pool, str0 *key) {
  if (!*set) return 0;
  const uint8_t *k = reinterpret_cast<const uint8_t *>(*key ? *key : "");
  int64_t n = str0_length(key);
  void **where = set;
  void **whereq = nullptr;
  critbit0_node *q = nullptr;
  int direction = 0;
  void *p = *set;
  while (reinterpret_cast<uintptr_t>(p) & 1) {
    whereq = where;
    q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
    uint8_t c = q->byte < n ? k[q->byte] : 0;
    // With otherbits 0xDF, a byte with bit 0x20 set gives (1 + 0xFF) >> 8 = 1; without it the sum
    // stays below 256 and gives 0.
    direction = (1 + (q->otherbits | c)) >> 8;
    where = &q->child[direction];
    p = *where;
  }
  if (!str0_equalc(key, static_cast<const char *>(p))) return 0;
  limitmalloc_close(pool, n + 1, p);
  // No node was passed, so the leaf was the whole set.
  if (!whereq) {
    *set = nullptr;
    return 1;
  }
  *whereq = q->child[1 - direction];
  limitmalloc_close(pool, sizeof(critbit0_node), q);
  return 1;
}
