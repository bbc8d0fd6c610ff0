#include <cstdint>
#include <cstring>

#include "critbit0.h"

// Releases every block of the tree. Instead of recursing, which a tree of
// many nested keys could take deeper than the stack allows, it rotates each
// node whose child 0 is a node up into the node's place until child 0 is a
// leaf, then releases that leaf and the node. No extra memory is needed.
static void traverse(void **top, limitmalloc_pool *pool) {
  while (*top) {
    void *p = *top;
    if (!(reinterpret_cast<uintptr_t>(p) & 1)) {
      limitmalloc_close(pool, static_cast<int64_t>(strlen(static_cast<char *>(p))) + 1, p);
      *top = nullptr;
      return;
    }
    critbit0_node *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(p) - 1);
    void *left = q->child[0];
    if (reinterpret_cast<uintptr_t>(left) & 1) {
      critbit0_node *l = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(left) - 1);
      q->child[0] = l->child[1];
      l->child[1] = p;
      *top = left;
      continue;
    }
    limitmalloc_close(pool, static_cast<int64_t>(strlen(static_cast<char *>(left))) + 1, left);
    *top = q->child[1];
    limitmalloc_close(pool, sizeof(critbit0_node), q);
  }
}

void critbit0_clear(critbit0 *set, limitmalloc_pool *pool) { traverse(set, pool); }
