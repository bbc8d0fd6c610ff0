#include <cstring>

#include "str0.h"

int str0_copycl(str0 *s, limitmalloc_pool *pool, const char *text, int64_t n) {
  int64_t len = 0;
  if (text && n > 0) {
    // The parts that the iterators copy are mostly a few bytes long, for
    // which a plain loop beats calling the library's search.
    if (n <= 16) {
      while (len < n && text[len]) ++len;
    } else {
      const void *nul = memchr(text, 0, static_cast<size_t>(n));
      len = nul ? static_cast<const char *>(nul) - text : n;
    }
  }
  char *block = static_cast<char *>(limitmalloc_open(pool, len + 1));
  if (!block) return 0;
  // As str0_free does, without the calls.
  if (*s) limitmalloc_close(pool, static_cast<int64_t>(strlen(*s)) + 1, *s);
  if (len) memcpy(block, text, static_cast<size_t>(len));
  *s = block;
  return 1;
}
