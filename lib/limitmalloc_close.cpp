#include <cstdlib>
#include <cstring>

#include "limitmalloc.h"

void limitmalloc_close(limitmalloc_pool *pool, int64_t n, void *block) {
  if (!block) return;
  if (n < 0 || n > limitmalloc_cap) {
    free(block);
    return;
  }
  if (n == 0) n = 1;
  if (CORLA_LIMITMALLOC_SPARE && n <= limitmalloc_sparesize &&
      limitmalloc_spare.bytes <= limitmalloc_sparebytes - n) {
    memcpy(block, &limitmalloc_spare.first[n], sizeof(void *));
    limitmalloc_spare.first[n] = block;
    limitmalloc_spare.bytes += n;
  } else {
    free(block);
  }
  // A refund larger than a record's charge leaves that record alone, so used
  // never goes below zero.
  for (limitmalloc_pool *r = pool; r; r = r->parent)
    if (r->used >= n) r->used -= n;
}
