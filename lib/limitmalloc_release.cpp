#include <cstdlib>
#include <cstring>

#include "limitmalloc.h"

// Gives every slab back to the system and empties the spare lists, leaving
// the small-block allocator as a new process has it. Every block of a slab
// is gone after this: only for a program that has dropped all of them.
void limitmalloc_release() {
  limitmalloc_sparelists &s = limitmalloc_spare;
  for (void *slab = s.slabs; slab;) {
    void *next;
    memcpy(&next, slab, sizeof next);
    free(slab);
    slab = next;
  }
  memset(&s, 0, sizeof s);
}
