/*
 * Descends by the prefix's bits, taking child 0 past its end, which leads to the smallest key that
 * can have the prefix; that leaf is then checked.
 */
#include <cstdint>

#include "critbit0.h"

const char *critbit0_findprefixed(critbit0 *set, const char *prefix, int64_t n) {
  void *p = *set;
  if (!p) return nullptr;
  const uint8_t *u = reinterpret_cast<const uint8_t *>(prefix);
  while (reinterpret_cast<uintptr_t>(p) & 1) {
    critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
    uint8_t c = q->byte < n ? u[q->byte] : 0;
    p = q->child[(1 + (q->otherbits | c)) >> 8];
  }
  const char *leaf = static_cast<const char *>(p);
  // A leaf shorter than the prefix stops the loop at its NUL.
  for (int64_t i = 0; i < n; ++i)
    if (static_cast<uint8_t>(leaf[i]) != u[i]) return nullptr;
  return leaf;
}
