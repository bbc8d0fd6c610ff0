/*
 * Checks a loop that keeps a running sum and product on the x87 stack against a long double model,
 * for 1 to 64 elements.
 */
#include <string.h>

#include "common.h"

void fploop(double *p, const double *q, uint64_t n);

static void reference(double *p, const double *q, uint64_t n) {
  long double s = p[0], t = p[1];
  for (uint64_t i = 0; i < n; ++i) {
    long double x = q[i];
    s += x;
    t *= x;
  }
  p[0] = (double)s;
  p[1] = (double)t;
}

static double number(void) {
  static const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e300, -1e-300, 0.1};
  /* Setting the low bit keeps the divisor from being zero. */
  return (rnd() & 1) ? special[rnd() % 9] : (double)(int64_t)(rnd() >> 20) / (double)((rnd() >> 40) | 1);
}

int main(void) {
  static double q[64];
  for (int n = 0; n < 20000; ++n) {
    uint64_t len = 1 + rnd() % 64;
    double got[4], want[4];
    for (int i = 0; i < 4; ++i) got[i] = want[i] = number();
    for (uint64_t i = 0; i < len; ++i) q[i] = number();
    fploop(got + 1, q, len);
    check(fpempty(), "the x87 stack is not empty after the call");
    reference(want + 1, q, len);
    /* Comparing bytes tells 0.0 from -0.0 and covers the guards got[0] and got[3]. */
    check(!memcmp(got, want, sizeof got), "fploop");
  }
  return done();
}
