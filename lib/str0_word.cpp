#include "str0.h"

static bool wordbyte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Cuts s into identifier runs (kind 1), single blanks (kind -1) and single
// other bytes (kind 0), calling the callback once per part with the part in out.
int str0_word(str0 *out, limitmalloc_pool *pool, str0 *s, int (*callback)(int kind)) {
  int64_t len = str0_length(s);
  int64_t start = 0;
  for (int64_t i = 0; i <= len; ++i) {
    unsigned char c = i < len ? static_cast<unsigned char>((*s)[i]) : 0;
    if (i < len && wordbyte(c)) continue;
    if (start < i) {
      if (!str0_copycl(out, pool, *s + start, i - start)) return -1;
      int answer = callback(1);
      if (answer == 0) return 0;
      if (answer != 1) return -1;
    }
    if (i == len) return 1;
    if (!str0_copycl(out, pool, *s + i, 1)) return -1;
    bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    int answer = callback(blank ? -1 : 0);
    if (answer == 0) return 0;
    if (answer != 1) return -1;
    start = i + 1;
  }
  return 1;
}
