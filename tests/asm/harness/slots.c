/*
 * Checks spill, which folds twenty words into one and writes them back reversed, against a C
 * model.
 */
#include "common.h"

void spill(void);

static uint64_t rol(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }
static void reference(uint64_t *p, uint64_t k1, uint64_t k2) {
  uint64_t s[21], u = 0;
  /* The copy is needed because the reversed store overwrites the inputs: s[1] goes to p[19] and
     s[20] to p[0]. */
  for (int i = 1; i <= 20; ++i) s[i] = p[i - 1];
  for (int i = 1; i <= 20; ++i) {
    if (i % 2) u += s[i]; else u ^= s[i];
    u = rol(u, 7);
  }
  for (int i = 1; i <= 20; ++i) p[20 - i] = s[i];
  u += k1;
  u ^= k2;
  p[20] = u;
}

int main(void) {
  for (int n = 0; n < 20000; ++n) {
    uint64_t got[23], want[23];
    for (int i = 0; i < 23; ++i) got[i] = want[i] = value();
    uint64_t k1 = value(), k2 = value();
    /* The model uses only the pointer and the last two arguments; the five between are random
       filler. */
    uint64_t args[8] = {(uint64_t)(got + 1), rnd(), rnd(), rnd(), rnd(), rnd(), k1, k2};
    call((void *)spill, args, 0);
    reference(want + 1, k1, k2);
    int ok = 1;
    for (int i = 0; i < 23; ++i) ok &= got[i] == want[i];
    check(ok, "spill");
  }
  return done();
}
