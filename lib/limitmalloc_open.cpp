#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "limitmalloc.h"

// Zeroes a spare block of n bytes, n at most limitmalloc_sparesize, with
// word stores: every spare is at least one word long, and a last store that
// overlaps the one before covers a size that is not a multiple of a word.
// (For such short blocks this beats the string instruction that a call of
// memset turns into.)
static void zerospare(char *block, int64_t n) {
  const uint64_t zero = 0;
  const int64_t w = sizeof zero;
  int64_t i = 0;
  for (; i + w < n; i += w) memcpy(block + i, &zero, sizeof zero);
  memcpy(block + (n > w ? n - w : 0), &zero, sizeof zero);
}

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
    zerospare(static_cast<char *>(block), n);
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
