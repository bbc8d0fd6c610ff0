#include <cerrno>
#include <cstdlib>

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
  void *block = calloc(static_cast<size_t>(n), 1);
  if (!block) return nullptr;
  for (limitmalloc_pool *r = pool; r; r = r->parent) r->used += n;
  return block;
}
