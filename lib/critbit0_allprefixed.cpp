#include <cstdint>

#include "critbit0.h"

// The walk in progress: each key's rest after the prefix goes to out, then
// to the callback. A callback may start a walk of its own, so each walk
// keeps the one it interrupts and puts it back.
struct prefixedwalk {
  limitmalloc_pool *pool;
  str0 *out;
  int64_t n;
  int (*callback)();
};
static prefixedwalk current;

static int visit(const char *key) {
  if (!str0_copyc(current.out, current.pool, key + current.n)) return -1;
  int answer = current.callback();
  return answer == 0 ? 0 : answer == 1 ? 1 : -1;
}

int critbit0_allprefixed(critbit0 *set, limitmalloc_pool *pool, str0 *out, str0 *prefix,
                         int (*callback)()) {
  if (!*set) return 1;
  const uint8_t *u = reinterpret_cast<const uint8_t *>(*prefix ? *prefix : "");
  int64_t n = str0_length(prefix);
  void **top = set;
  void *p = *set;
  while (reinterpret_cast<uintptr_t>(p) & 1) {
    critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
    uint8_t c = q->byte < n ? u[q->byte] : 0;
    int direction = (1 + (q->otherbits | c)) >> 8;
    if (q->byte < n) top = &q->child[direction];
    p = q->child[direction];
  }
  const char *leaf = static_cast<const char *>(p);
  for (int64_t i = 0; i < n; ++i)
    if (static_cast<uint8_t>(leaf[i]) != u[i]) return 1;
  // The keys with the prefix are the subtree at the link top.
  prefixedwalk outer = current;
  current = {pool, out, n, callback};
  int result = critbit0_allkeys(top, visit);
  current = outer;
  return result;
}
