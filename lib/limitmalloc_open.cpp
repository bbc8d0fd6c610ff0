/*
 * Opens a zero-filled block: the request is checked first, then a block is found, and the limit
 * records are charged last, so a failure at any step charges nothing. Small blocks come from a
 * spare list or else the newest slab, larger ones from calloc.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "limitmalloc.h"

void *limitmalloc_open(limitmalloc_pool *pool, int64_t n) {
  if (corla_failrequest && corla_failrequest()) {
    errno = ENOMEM;
    return nullptr;
  }
  if (n < 0) {
    errno = ENOMEM;
    return nullptr;
  }
  // limitmalloc_close makes the same change, so charge and refund agree.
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
  if (CORLA_LIMITMALLOC_SPARE && n <= limitmalloc_sparesize) {
    limitmalloc_sparelists &s = limitmalloc_spare;
    // For n = 9, words is 2 and the block has 16 bytes, but the records are charged 9.
    int64_t words = (n + 7) / 8;
    block = s.first[words];
    if (block) {
      memcpy(&s.first[words], block, sizeof(void *));
      limitmalloc_zerospare(static_cast<char *>(block), n);
    } else {
      if (s.end - s.next < words * 8 && !limitmalloc_slab()) return nullptr;
      block = s.next;
      s.next += words * 8;
    }
  } else {
    block = calloc(static_cast<size_t>(n), 1);
    if (!block) return nullptr;
  }
  for (limitmalloc_pool *r = pool; r; r = r->parent) r->used += n;
  return block;
}
