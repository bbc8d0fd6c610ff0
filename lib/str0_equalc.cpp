#include <cstring>

#include "str0.h"

// Neither side holds a NUL before its end, so equal bytes up to the first NUL
// of either side mean equal lengths too; a difference ends the comparison
// without measuring either side, most often at the first byte.
int str0_equalc(str0 *s, const char *text) {
  const char *a = *s ? *s : "";
  const char *b = text ? text : "";
  if (*a != *b) return 0;
  return *a == 0 || strcmp(a, b) == 0;
}
