#include <cstring>

#include "str0.h"

// The old content is released first, so on failure s is left empty.
int str0_copy(str0 *s, limitmalloc_pool *pool, str0 *t) {
  if (*s == *t && *s) {
    // Copying a string onto itself: keep the bytes while the block is replaced.
    int64_t len = str0_length(s);
    char *block = static_cast<char *>(limitmalloc_open(pool, len + 1));
    if (!block) {
      str0_free(s, pool);
      return 0;
    }
    memcpy(block, *s, static_cast<size_t>(len));
    str0_free(s, pool);
    *s = block;
    return 1;
  }
  str0_free(s, pool);
  int64_t len = str0_length(t);
  char *block = static_cast<char *>(limitmalloc_open(pool, len + 1));
  if (!block) return 0;
  if (len) memcpy(block, *t, static_cast<size_t>(len));
  *s = block;
  return 1;
}
