/*
 * Appends through str0_concatc, which copies before it releases, so t may be s.
 */
#include "str0.h"

int str0_concat(str0 *s, limitmalloc_pool *pool, str0 *t) {
  return str0_concatc(s, pool, *t);
}
