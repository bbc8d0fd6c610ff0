/*
 * Walks the tree in key order without recursion: it goes down child 0 links, stacking each node it
 * passes, hands the leaf it reaches to the callback, then pops the nearest node and goes down that
 * node's child 1.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "critbit0.h"

int critbit0_allkeys(critbit0 *set, int (*callback)(const char *key)) {
  if (!*set) return 1;
  // The nodes whose child 1 is still to be visited.
  critbit0_node *local[64];
  critbit0_node **stack = local;
  int64_t depth = 0, room = 64;
  int result = 1;
  void *p = *set;
  for (;;) {
    while (reinterpret_cast<uintptr_t>(p) & 1) {
      critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
      // The stack starts in local and doubles on the heap when full; only a heap stack may be
      // freed.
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
      // Child 1 is visited later: start fetching it now.
      __builtin_prefetch(
          reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(q->child[1]) & ~uintptr_t(1)));
      stack[depth++] = q;
      p = q->child[0];
    }
    {
      int answer = callback(static_cast<const char *>(p));
      // An answer other than 0 or 1 counts as a failure and also ends the walk.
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
