#include <cstring>

#include "str0.h"

// The old block is released only after the copy, so text may lie inside it.
int str0_concatc(str0 *s, limitmalloc_pool *pool, const char *text) {
  int64_t a = str0_length(s);
  int64_t b = text ? static_cast<int64_t>(strlen(text)) : 0;
  char *block = static_cast<char *>(limitmalloc_open(pool, a + b + 1));
  if (!block) return 0;
  if (a) memcpy(block, *s, static_cast<size_t>(a));
  if (b) memcpy(block + a, text, static_cast<size_t>(b));
  str0_free(s, pool);
  *s = block;
  return 1;
}
