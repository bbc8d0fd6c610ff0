#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "limitmalloc.h"

int limitmalloc_slab() {
  char *slab = static_cast<char *>(calloc(static_cast<size_t>(limitmalloc_slabsize), 1));
  if (!slab) {
    errno = ENOMEM;
    return 0;
  }
  limitmalloc_sparelists &s = limitmalloc_spare;
  // What the newest slab has left, less than the block that did not fit,
  // is a spare block of its size.
  int64_t rest = s.end - s.next;
  if (rest >= 8) {
    memcpy(s.next, &s.first[rest / 8], sizeof(void *));
    s.first[rest / 8] = s.next;
  }
  memcpy(slab, &s.slabs, sizeof(void *));
  s.slabs = slab;
  s.next = slab + 8;
  s.end = slab + limitmalloc_slabsize;
  return 1;
}
