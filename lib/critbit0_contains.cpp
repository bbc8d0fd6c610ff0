/*
 * Descends by the key's bits to the one leaf it can equal, then compares in full, because the
 * descent tests only the bits where nodes branch.
 */
#include <cstdint>

#include "critbit0.h"

int critbit0_contains(critbit0 *set, str0 *key) {
  void *p = *set;
  if (!p) return 0;
  const uint8_t *k = reinterpret_cast<const uint8_t *>(*key ? *key : "");
  int64_t n = str0_length(key);
  while (reinterpret_cast<uintptr_t>(p) & 1) {
    critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
    uint8_t c = q->byte < n ? k[q->byte] : 0;
    p = q->child[(1 + (q->otherbits | c)) >> 8];
  }
  return str0_equalc(key, static_cast<const char *>(p));
}
