#include <cerrno>
#include <cstdint>
#include <cstring>

#include "critbit0.h"

int critbit0_insert(critbit0 *set, limitmalloc_pool *pool, str0 *key) {
  int64_t n = str0_length(key);
  if (n > 1073741824) {
    errno = ENOMEM;
    return 0;
  }
  const uint8_t *k = reinterpret_cast<const uint8_t *>(*key ? *key : "");
  if (!*set) {
    char *leaf = static_cast<char *>(limitmalloc_opennode(pool, n + 1));
    if (!leaf) return 0;
    memcpy(leaf, k, static_cast<size_t>(n));
    *set = leaf;
    return 2;
  }

  // Descend to the only leaf the key can equal, noting the first links of
  // the way: the new node goes on one of them.
  constexpr int pathroom = 64;
  void **path[pathroom];
  int64_t depth = 0;
  void **link = set;
  void *p = *set;
  while (reinterpret_cast<uintptr_t>(p) & 1) {
    if (depth < pathroom) path[depth] = link;
    ++depth;
    critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
    uint8_t c = q->byte < n ? k[q->byte] : 0;
    link = &q->child[(1 + (q->otherbits | c)) >> 8];
    p = *link;
  }
  const uint8_t *leafkey = static_cast<const uint8_t *>(p);

  // First differing position, the key counting as NUL at position n.
  int64_t i = 0;
  uint32_t x = 0;
  for (; i < n; ++i) {
    x = leafkey[i] ^ k[i];
    if (x) break;
  }
  if (i == n) {
    if (leafkey[n] == 0) return 1;
    x = leafkey[n];
  }
  x = 0x80000000u >> __builtin_clz(x);  // the highest bit in which they differ
  uint8_t otherbits = static_cast<uint8_t>(x ^ 255);
  int newdirection = (1 + (otherbits | leafkey[i])) >> 8;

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
  node->child[1 - newdirection] = leaf;

  // Find the link to replace: the first one of the way down below which the
  // critical positions come after the new node's, or else the leaf's. A way
  // longer than the path noted is walked again.
  auto after = [&](void *w) {
    critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(w) - 1);
    return q->byte > static_cast<uint32_t>(i) ||
           (q->byte == static_cast<uint32_t>(i) && q->otherbits > otherbits);
  };
  void **where = link;
  if (depth <= pathroom) {
    for (int64_t d = 0; d < depth; ++d)
      if (after(*path[d])) {
        where = path[d];
        break;
      }
  } else {
    where = set;
    for (;;) {
      void *w = *where;
      if (!(reinterpret_cast<uintptr_t>(w) & 1) || after(w)) break;
      critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(w) - 1);
      uint8_t c = q->byte < n ? k[q->byte] : 0;
      where = &q->child[(1 + (q->otherbits | c)) >> 8];
    }
  }
  node->child[newdirection] = *where;
  *where = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(node) + 1);
  return 2;
}
