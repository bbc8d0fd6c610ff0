#include <cstdint>
#include <cstring>

#include "critbit0.h"

// Inserts through critbit0_insert and finds the right edge again.
static int insertandrestart(critbit0_appender *a, limitmalloc_pool *pool, str0 *key) {
  int inserted = critbit0_insert(a->set, pool, key);
  if (inserted == 2) critbit0_appendstart(a, a->set);
  return inserted;
}

int critbit0_append(critbit0_appender *a, limitmalloc_pool *pool, str0 *key) {
  const uint8_t *m = reinterpret_cast<const uint8_t *>(a->largest);
  if (!m || a->depth < 0) return insertandrestart(a, pool, key);
  const uint8_t *k = reinterpret_cast<const uint8_t *>(*key ? *key : "");
  // First difference from the largest key, a NUL counting as a byte.
  int64_t i = 0;
  while (k[i] == m[i] && k[i]) ++i;
  if (k[i] == m[i]) return 1;
  int64_t n = i + static_cast<int64_t>(strlen(reinterpret_cast<const char *>(k) + i));
  if (k[i] < m[i] || n > 1073741824) return insertandrestart(a, pool, key);

  // The highest bit in which the bytes differ.
  uint32_t x = 0x80000000u >> __builtin_clz(static_cast<uint32_t>(k[i] ^ m[i]));
  uint8_t otherbits = static_cast<uint8_t>(x ^ 255);
  critbit0_node *node =
      static_cast<critbit0_node *>(limitmalloc_opennode(pool, sizeof(critbit0_node)));
  if (!node) return 0;
  char *leaf = static_cast<char *>(limitmalloc_opennode(pool, n + 1));
  if (!leaf) {
    limitmalloc_close(pool, sizeof(critbit0_node), node);
    return 0;
  }
  memcpy(leaf, k, static_cast<size_t>(n));
  node->byte = static_cast<uint32_t>(i);
  node->otherbits = otherbits;
  node->child[1] = leaf;

  // The key is larger, so the new node goes on the right edge, below the
  // last node whose critical position comes before its own.
  int d = a->depth;
  while (d > 0) {
    critbit0_node *q = a->edge[d - 1];
    if (q->byte < node->byte || (q->byte == node->byte && q->otherbits <= otherbits)) break;
    --d;
  }
  void **where = d ? &a->edge[d - 1]->child[1] : a->set;
  node->child[0] = *where;
  *where = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(node) + 1);
  if (d == critbit0_edgeroom) {
    a->depth = -1;
  } else {
    a->edge[d] = node;
    a->depth = d + 1;
  }
  a->largest = leaf;
  return 2;
}
