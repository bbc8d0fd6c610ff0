/*
 * Follows child 1 links from the root down to the largest key and notes the nodes passed, so that
 * critbit0_append can place larger keys from there.
 */
#include <cstdint>

#include "critbit0.h"

void critbit0_appendstart(critbit0_appender *a, critbit0 *set) {
  a->set = set;
  a->largest = nullptr;
  a->depth = 0;
  void *p = *set;
  if (!p) return;
  while (reinterpret_cast<uintptr_t>(p) & 1) {
    critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
    if (a->depth >= 0) {
      if (a->depth == critbit0_edgeroom)
        a->depth = -1;
      else
        a->edge[a->depth++] = q;
    }
    p = q->child[1];
  }
  a->largest = static_cast<const char *>(p);
}
