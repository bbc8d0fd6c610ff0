/*
 * Checks fpbranch, whose two branches depend on n, against a long double model, and that each path
 * leaves the x87 stack empty.
 */
#include <string.h>

#include "common.h"

void fpbranch(double *p, int64_t n);

static void reference(double *p, int64_t n) {
  long double x = p[0], y = p[1], z = p[2];
  if (n != 0) {
    x += y;
    x *= z;
  }
  /* The comparison is signed: n = -1 takes the first branch but skips this squaring. */
  if (!(n < 5)) x *= x;
  p[0] = (double)x;
}

int main(void) {
  static const int64_t ns[] = {0, 1, 4, 5, 6, -1, INT64_MIN, INT64_MAX};
  for (int k = 0; k < 20000; ++k) {
    double got[5], want[5];
    for (int i = 0; i < 5; ++i) got[i] = want[i] = (double)(int64_t)(rnd() >> 16) / 65536.0;
    int64_t n = (rnd() & 1) ? ns[rnd() % 8] : (int64_t)value();
    fpbranch(got + 1, n);
    check(fpempty(), "the x87 stack is not empty after the call");
    reference(want + 1, n);
    check(!memcmp(got, want, sizeof got), "fpbranch");
  }
  return done();
}
