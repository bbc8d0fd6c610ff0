/*
 * Compares the assembled mul256 with a schoolbook product of two four-word numbers, lowest word
 * first.
 */
#include "common.h"

void mul256(uint64_t r[8], const uint64_t a[4], const uint64_t b[4]);

static void reference(uint64_t r[8], const uint64_t a[4], const uint64_t b[4]) {
  for (int i = 0; i < 8; ++i) r[i] = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      /* This cannot overflow 128 bits: with all ones, (2^64-1)^2 plus two further words of 2^64-1
         is exactly 2^128-1. */
      unsigned __int128 t = (unsigned __int128)a[i] * b[j] + r[i + j] + carry;
      r[i + j] = (uint64_t)t;
      carry = (uint64_t)(t >> 64);
    }
    r[i + 4] = carry;
  }
}

int main(void) {
  char what[100];
  for (int n = 0; n < 50000; ++n) {
    uint64_t a[4], b[4], got[10], want[10];
    for (int i = 0; i < 4; ++i) a[i] = value(), b[i] = value();
    if (n < 4) /* all ones: every carry of the chains is taken */
      for (int i = 0; i < 4; ++i) a[i] = b[i] = ~(uint64_t)0;
    /* The product fills words 1 to 8; words 0 and 9 are guards, and the random fill exposes a
       result word left unwritten. */
    for (int i = 0; i < 10; ++i) got[i] = want[i] = rnd();
    uint64_t args[10] = {(uint64_t)(got + 1), (uint64_t)a, (uint64_t)b};
    call((void *)mul256, args, 0);
    reference(want + 1, a, b);
    int ok = 1;
    for (int i = 0; i < 10; ++i) ok &= got[i] == want[i];
    snprintf(what, sizeof what, "mul256 of %016llx... by %016llx...", (unsigned long long)a[3],
             (unsigned long long)b[3]);
    check(ok, what);
  }
  return done();
}
