/*
 * Writes n in decimal, counting the digits first to size the block; on failure s is left null.
 */
#include "str0.h"

int str0_uint64(str0 *s, limitmalloc_pool *pool, uint64_t n) {
  str0_free(s, pool);
  int64_t digits = 0;
  uint64_t q = n;
  do {
    ++digits;
    q /= 10;
  } while (q);
  char *block = static_cast<char *>(limitmalloc_open(pool, digits + 1));
  if (!block) return 0;
  *s = block;
  // Fills from the right: 305 stores 5, 0, then 3.
  for (int64_t i = digits - 1; i >= 0; --i) {
    block[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return 1;
}
