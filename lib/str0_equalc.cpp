#include <cstring>

#include "str0.h"

int str0_equalc(str0 *s, const char *text) {
  int64_t b = text ? static_cast<int64_t>(strlen(text)) : 0;
  int64_t a = str0_length(s);
  if (a != b) return 0;
  if (a == 0) return 1;
  return memcmp(*s, text, static_cast<size_t>(a)) == 0;
}
