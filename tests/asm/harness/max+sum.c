#include "common.h"

long max(long a, long b);
uint64_t arraysum(const uint64_t *p, uint64_t len);

/* Both routines of one file, each allocated on its own. */
int main(void) {
  for (int n = 0; n < 10000; ++n) {
    uint64_t data[8], s = 0;
    long a = (long)value(), b = (long)value();
    for (int i = 0; i < 8; ++i) s += data[i] = value();
    check(max(a, b) == (a < b ? b : a), "max");
    check(arraysum(data, 8) == s, "arraysum");
  }
  return done();
}
