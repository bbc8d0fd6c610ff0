/*
 * Checks arraysum against a C sum for lengths 0 to 19 in turn, then random lengths below 1000.
 */
#include "common.h"

uint64_t arraysum(const uint64_t *p, uint64_t len);

int main(void) {
  static uint64_t a[1002];
  char what[100];
  for (int n = 0; n < 3000; ++n) {
    uint64_t len = n < 20 ? (uint64_t)n : rnd() % 1000;
    /* Words 0 and len + 1 lie outside the sum, so reading one too far usually shows. */
    for (uint64_t i = 0; i < len + 2; ++i) a[i] = value();
    uint64_t want = 0;
    for (uint64_t i = 1; i <= len; ++i) want += a[i];
    uint64_t args[10] = {(uint64_t)(a + 1), len};
    snprintf(what, sizeof what, "arraysum of %llu words", (unsigned long long)len);
    check(call((void *)arraysum, args, 0) == want, what);
  }
  return done();
}
