#include <cstring>

#include "str0.h"

// Neither side holds a NUL before its end, so equal bytes up to the first NUL
// of either side mean equal lengths too; a difference ends the comparison
// without measuring either side.
int str0_equalc(str0 *s, const char *text) {
  return strcmp(*s ? *s : "", text ? text : "") == 0;
}
