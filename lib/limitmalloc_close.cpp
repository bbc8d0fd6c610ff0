#include <cstdlib>
#include <cstring>

#include "limitmalloc.h"

void limitmalloc_close(limitmalloc_pool *pool, int64_t n, void *block) {
  if (!block) return;
  if (n < 0 || n > limitmalloc_cap) {
    // A block of a slab cannot go back to the system, and its size is not
    // known here: it is left unused.
    if (!CORLA_LIMITMALLOC_SPARE || !limitmalloc_inslab(block)) free(block);
    return;
  }
  if (n == 0) n = 1;
  if (CORLA_LIMITMALLOC_SPARE && n <= limitmalloc_sparesize) {
    int64_t words = (n + 7) / 8;
    memcpy(block, &limitmalloc_spare.first[words], sizeof(void *));
    limitmalloc_spare.first[words] = block;
  } else {
    free(block);
  }
  // A refund larger than a record's charge leaves that record alone, so used
  // never goes below zero.
  for (limitmalloc_pool *r = pool; r; r = r->parent)
    if (r->used >= n) r->used -= n;
}
