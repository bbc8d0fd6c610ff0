#include "str0.h"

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
  for (int64_t i = 0; i < len; ++i) {
    if ((*s)[i] != ':') continue;
    if (!str0_copycl(out, pool, *s + start, i - start)) return -1;
    int answer = callback();
    if (answer == 0) return 0;
    if (answer != 1) return -1;
    start = i + 1;
  }
  if (!str0_copycl(out, pool, *s + start, len - start)) return -1;
  int answer = callback();
  return answer == 0 ? 0 : answer == 1 ? 1 : -1;
}
