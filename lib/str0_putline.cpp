#include <cstdio>
#include <cstring>

#include "str0.h"

// Writes s and a newline to the buffered standard output; a newline byte of s
// goes out as the NUL byte it was read as. Never flushes. The runs between
// newline bytes go out in one call each.
void str0_putline(str0 *s) {
  if (*s) {
    const char *p = *s;
    for (;;) {
      size_t run = strcspn(p, "\n");
      if (run) fwrite(p, 1, run, stdout);
      p += run;
      if (!*p) break;
      putc_unlocked(0, stdout);
      ++p;
    }
  }
  putc_unlocked('\n', stdout);
}
