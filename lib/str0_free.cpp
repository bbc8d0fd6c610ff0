#include "str0.h"

void str0_free(str0 *s, limitmalloc_pool *pool) {
  if (!*s) return;
  // The size matters only for the refund; with no limit record there is none.
  limitmalloc_close(pool, pool ? str0_length(s) + 1 : 0, *s);
  *s = nullptr;
}
