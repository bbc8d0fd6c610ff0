#include <cstdio>

#include "str0.h"

// Staging buffer: up to 128 bytes of the line being read and a NUL.
static char buf[129];

int str0_getline(str0 *s, limitmalloc_pool *pool) {
  if (!str0_copyc(s, pool, "")) return -1;
  int staged = 0;
  for (;;) {
    int c = getc_unlocked(stdin);
    if (c == EOF) {
      if (ferror(stdin)) return -2;
      buf[staged] = 0;
      if (!str0_concatc(s, pool, buf)) return -1;
      return str0_length(s) ? 1 : 0;
    }
    if (c == '\n') {
      buf[staged] = 0;
      if (!str0_concatc(s, pool, buf)) return -1;
      return 2;
    }
    // A NUL byte is held as a newline, which cannot otherwise occur in a line.
    if (c == 0) c = '\n';
    buf[staged++] = static_cast<char>(c);
    if (staged == 128) {
      buf[staged] = 0;
      if (!str0_concatc(s, pool, buf)) return -1;
      staged = 0;
    }
  }
}
