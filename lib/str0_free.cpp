#include "str0.h"

void str0_free(str0 *s, limitmalloc_pool *pool) {
  if (!*s) return;
  // The exact size also files the block among the spares of its size.
  limitmalloc_close(pool, str0_length(s) + 1, *s);
  *s = nullptr;
}
