#include <cstring>

#include "str0.h"

// Puts the n bytes at text, which hold no NUL, into out, as str0_copycl does;
// the field lies inside s, so there is no NUL to look for.
static int deliver(str0 *out, limitmalloc_pool *pool, const char *text, int64_t n) {
  char *block = static_cast<char *>(limitmalloc_open(pool, n + 1));
  if (!block) return 0;
  if (*out) limitmalloc_close(pool, static_cast<int64_t>(strlen(*out)) + 1, *out);
  if (n) memcpy(block, text, static_cast<size_t>(n));
  *out = block;
  return 1;
}

// Cuts s at every colon and calls the callback once per field, with the field
// in out. The callback may change out and other strings, but not s.
int str0_colon(str0 *out, limitmalloc_pool *pool, str0 *s, int (*callback)()) {
  int64_t len = str0_length(s);
  if (len == 0) {
    if (!str0_copyc(out, pool, "")) return -1;
    int answer = callback();
    return answer == 0 ? 0 : answer == 1 ? 1 : -1;
  }
  int64_t start = 0;
  for (;;) {
    // The next colon at or after start, or the end.
    const void *colon = memchr(*s + start, ':', static_cast<size_t>(len - start));
    int64_t i = colon ? static_cast<const char *>(colon) - *s : len;
    if (!deliver(out, pool, *s + start, i - start)) return -1;
    int answer = callback();
    if (i == len) return answer == 0 ? 0 : answer == 1 ? 1 : -1;
    if (answer == 0) return 0;
    if (answer != 1) return -1;
    start = i + 1;
  }
}
