#include "str0.h"

// Advances a decimal counter in place. Any byte that is not '0' to '8' counts
// as a 9: it becomes '0' and carries.
int str0_increment(str0 *s, limitmalloc_pool *pool) {
  for (int64_t i = str0_length(s) - 1; i >= 0; --i) {
    char c = (*s)[i];
    if (c >= '0' && c <= '8') {
      (*s)[i] = static_cast<char>(c + 1);
      return 1;
    }
    (*s)[i] = '0';
  }
  if (!str0_concatc(s, pool, "0")) return 0;
  (*s)[0] = '1';
  return 1;
}
