#include <cstdio>

#include "str0.h"

// Writes s and a newline to the buffered standard output; a newline byte of s
// goes out as the NUL byte it was read as. Never flushes.
void str0_putline(str0 *s) {
  if (*s)
    for (const char *p = *s; *p; ++p) putc_unlocked(*p == '\n' ? 0 : *p, stdout);
  putc_unlocked('\n', stdout);
}
