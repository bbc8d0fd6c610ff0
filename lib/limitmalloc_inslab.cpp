/*
 * Walks the slabs through the link in each one's first word, comparing addresses as integers; a
 * block from calloc gives 0.
 */
#include <cstdint>
#include <cstring>

#include "limitmalloc.h"

int limitmalloc_inslab(const void *block) {
  uintptr_t b = reinterpret_cast<uintptr_t>(block);
  for (void *slab = limitmalloc_spare.slabs; slab;) {
    uintptr_t a = reinterpret_cast<uintptr_t>(slab);
    if (b >= a && b - a < static_cast<uintptr_t>(limitmalloc_slabsize)) return 1;
    memcpy(&slab, slab, sizeof(void *));
  }
  return 0;
}
