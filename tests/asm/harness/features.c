/*
 * Checks a routine that mixes 128-bit addition, a variable shift and x87 arithmetic against a C
 * model. The model works on a copy of p taken before the call, because both write their results
 * into p. The returned word, the kept %rbx and all of p must match bit for bit.
 */
#include <string.h>

#include "common.h"

/* features.s calls the routine with k as the first argument on the stack,
   %rbx set to keep, and returns its output (in %rdi) and %rbx after it. */
struct result {
  uint64_t out, rbx;
};
struct result callfeatures(uint64_t *p, uint64_t *q, uint64_t k, uint64_t keep);

static uint64_t reference(uint64_t *p, uint64_t *q, uint64_t k) {
  uint64_t lo = p[0], hi = p[1], x = q[0], y = q[1];
  unsigned __int128 sum = ((unsigned __int128)hi << 64 | lo) + ((unsigned __int128)y << 64 | x);
  lo = (uint64_t)sum;
  hi = (uint64_t)(sum >> 64);
  hi <<= k & 63;
  p[1] = hi;
  double fd, gd;
  memcpy(&fd, &q[2], 8);
  memcpy(&gd, &q[3], 8);
  /* The product and sum stay in long double and are rounded to double once, at the end; rounding
     the product first could change the last bit. */
  long double f = fd, g = gd;
  f *= g;
  f += g;
  double r = (double)f;
  memcpy(&p[2], &r, 8);
  return lo;
}

static uint64_t doublebits(void) {
  static const double special[] = {0.0, -0.0, 1.0, -1.5, 1e308, -1e308, 1e-310, 3.0e-320, 0.1};
  double d = (rnd() & 1) ? special[rnd() % 9] : (double)(int64_t)rnd() / (double)(rnd() | 1);
  uint64_t bits;
  memcpy(&bits, &d, 8);
  return bits;
}

int main(void) {
  char what[160];
  for (int n = 0; n < 100000; ++n) {
    uint64_t p[4], q[4], pw[4];
    for (int i = 0; i < 2; ++i) p[i] = value(), q[i] = value();
    p[2] = p[3] = value();
    q[2] = doublebits();
    q[3] = doublebits();
    /* The first 130 runs take k from 0 to 129, so counts past 63 are seen to wrap: 65 shifts by 1. */
    uint64_t k = n < 130 ? (uint64_t)n : value(), keep = value();
    memcpy(pw, p, sizeof p);
    uint64_t want = reference(pw, q, k);
    struct result got = callfeatures(p, q, k, keep);
    snprintf(what, sizeof what, "features(%016lx %016lx, %016lx %016lx, k %lu)", (unsigned long)p[0],
             (unsigned long)p[1], (unsigned long)q[0], (unsigned long)q[1], (unsigned long)k);
    check(got.out == want && got.rbx == keep && !memcmp(p, pw, sizeof p), what);
  }
  return done();
}
