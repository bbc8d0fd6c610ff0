/*
 * Replaces s with a copy of text, null counting as empty; when memory runs out, s keeps its old
 * content.
 */
#include <cstring>

#include "str0.h"

int str0_copyc(str0 *s, limitmalloc_pool *pool, const char *text) {
  int64_t len = text ? static_cast<int64_t>(strlen(text)) : 0;
  char *block = static_cast<char *>(limitmalloc_open(pool, len + 1));
  if (!block) return 0;
  str0_free(s, pool);
  // The block came zero-filled, so its last byte is already the NUL.
  if (len) memcpy(block, text, static_cast<size_t>(len));
  *s = block;
  return 1;
}
