/*
 * Scans for the NUL on each call, as no length is stored.
 */
#include <cstring>

#include "str0.h"

int64_t str0_length(str0 *s) {
  if (!*s) return 0;
  return static_cast<int64_t>(strlen(*s));
}
