#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "critbit0.h"

// Visits the subtree at the link top in ascending order. The walk keeps its
// own stack of nodes whose child 1 is still to be visited instead of
// recursing, so a deep tree cannot exhaust the call stack. It reads each link
// only when it goes down it, and a node's child 1 link only after child 0's
// subtree is done, so keys that the callback inserts meanwhile are visited
// exactly when their new node lands on a link not read yet.
static int traverse(void **top, limitmalloc_pool *pool, str0 *out, int64_t n, int (*callback)()) {
  critbit0_node *local[64];
  critbit0_node **stack = local;
  int64_t depth = 0, room = 64;
  int result = 1;
  void *p = *top;
  for (;;) {
    while (reinterpret_cast<uintptr_t>(p) & 1) {
      critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
      if (depth == room) {
        critbit0_node **bigger =
            static_cast<critbit0_node **>(malloc(sizeof(critbit0_node *) * room * 2));
        if (!bigger) {
          result = -1;
          goto done;
        }
        memcpy(bigger, stack, sizeof(critbit0_node *) * room);
        if (stack != local) free(stack);
        stack = bigger;
        room *= 2;
      }
      stack[depth++] = q;
      p = q->child[0];
    }
    if (!str0_copyc(out, pool, static_cast<const char *>(p) + n)) {
      result = -1;
      goto done;
    }
    {
      int answer = callback();
      if (answer != 1) {
        result = answer == 0 ? 0 : -1;
        goto done;
      }
    }
    if (depth == 0) goto done;
    p = stack[--depth]->child[1];
  }
done:
  if (stack != local) free(stack);
  return result;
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
  return traverse(top, pool, out, n, callback);
}
