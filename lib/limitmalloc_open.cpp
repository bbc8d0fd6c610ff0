#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "limitmalloc.h"

void *limitmalloc_open(limitmalloc_pool *pool, int64_t n) {
  if (n < 0) {
    errno = ENOMEM;
    return nullptr;
  }
  if (n == 0) n = 1;
  if (n > limitmalloc_cap) {
    errno = ENOMEM;
    return nullptr;
  }
  // Every record of the chain is examined before any is charged, so a refused
  // request charges nothing.
  for (limitmalloc_pool *r = pool; r; r = r->parent) {
    if (n > r->max - r->used) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  void *block;
  if (CORLA_LIMITMALLOC_SPARE && n <= limitmalloc_sparesize && limitmalloc_spare.first[n]) {
    block = limitmalloc_spare.first[n];
    memcpy(&limitmalloc_spare.first[n], block, sizeof(void *));
    limitmalloc_spare.bytes -= n;
    memset(block, 0, static_cast<size_t>(n));
  } else {
    // A block that may become a spare must hold the link of its list.
    size_t size = static_cast<size_t>(n);
    if (CORLA_LIMITMALLOC_SPARE && size < sizeof(void *)) size = sizeof(void *);
    block = calloc(size, 1);
    if (!block) return nullptr;
  }
  for (limitmalloc_pool *r = pool; r; r = r->parent) r->used += n;
  return block;
}
