/*
 * Compares the assembled quarterround with a C model on 100000 random blocks of four words.
 */
#include "common.h"

void quarterround(uint32_t *p);

/* The counts used are 16, 12, 8 and 7, so neither shift reaches 32, which would be undefined. */
static uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static void reference(uint32_t *p) {
  uint32_t a = p[0], b = p[1], c = p[2], d = p[3];
  a += b; d ^= a; d = rol(d, 16);
  c += d; b ^= c; b = rol(b, 12);
  a += b; d ^= a; d = rol(d, 8);
  c += d; b ^= c; b = rol(b, 7);
  p[0] = a; p[1] = b; p[2] = c; p[3] = d;
}

int main(void) {
  char what[100];
  for (int n = 0; n < 100000; ++n) {
    /* The words around the four are guards: the routine must not touch them. */
    uint32_t got[6], want[6];
    for (int i = 0; i < 6; ++i) got[i] = want[i] = (uint32_t)value();
    quarterround(got + 1);
    reference(want + 1);
    int ok = 1;
    for (int i = 0; i < 6; ++i) ok &= got[i] == want[i];
    /* The model has already run in place, so these are the expected results, not the inputs. */
    snprintf(what, sizeof what, "quarterround of %08x %08x %08x %08x", want[1], want[2], want[3], want[4]);
    check(ok, what);
  }
  return done();
}
