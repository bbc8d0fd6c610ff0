#include <cstdlib>

#include "limitmalloc.h"

void limitmalloc_close(limitmalloc_pool *pool, int64_t n, void *block) {
  if (!block) return;
  free(block);
  if (n < 0 || n > limitmalloc_cap) return;
  if (n == 0) n = 1;
  // A refund larger than a record's charge leaves that record alone, so used
  // never goes below zero.
  for (limitmalloc_pool *r = pool; r; r = r->parent)
    if (r->used >= n) r->used -= n;
}
