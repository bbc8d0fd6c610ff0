#include <cerrno>
#include <cstdint>

#include "limitmalloc.h"

// Like limitmalloc_open, but refuses a block whose pointer value is odd: the
// crit-bit set uses the lowest bit of a link to mark internal nodes.
void *limitmalloc_open_if2(limitmalloc_pool *pool, int64_t n) {
  void *block = limitmalloc_open(pool, n);
  if (block && (reinterpret_cast<uintptr_t>(block) & 1)) {
    limitmalloc_close(pool, n, block);
    errno = EINVAL;
    return nullptr;
  }
  return block;
}
