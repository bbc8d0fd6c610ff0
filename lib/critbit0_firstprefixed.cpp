/*
 * Finds the smallest key with the prefix through critbit0_findprefixed and copies what follows the
 * prefix.
 */
#include "critbit0.h"

int critbit0_firstprefixed(critbit0 *set, limitmalloc_pool *pool, str0 *out, str0 *prefix) {
  int64_t n = str0_length(prefix);
  const char *leaf = critbit0_findprefixed(set, *prefix ? *prefix : "", n);
  if (!leaf) return 0;
  return str0_copyc(out, pool, leaf + n) ? 1 : -1;
}
