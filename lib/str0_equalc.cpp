#include <cstring>

#include "str0.h"

// Neither side holds a NUL before its end, so equal bytes up to the first NUL
// of either side mean equal lengths too; a difference ends the comparison
// without measuring either side, most often at the first byte. The first
// bytes are compared here, which settles most comparisons with a short
// word; the rest, if any, by the library.
int str0_equalc(str0 *s, const char *text) {
  const char *a = *s ? *s : "";
  const char *b = text ? text : "";
  for (int i = 0; i < 8; ++i) {
    if (a[i] != b[i]) return 0;
    if (!a[i]) return 1;
  }
  return strcmp(a + 8, b + 8) == 0;
}
