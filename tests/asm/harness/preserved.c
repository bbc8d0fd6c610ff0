/*
 * Runs mix and its C model on equal buffers with a guard word at each end, through the call that
 * checks preserved registers.
 */
#include "common.h"

void mix(uint64_t *p);

static void reference(uint64_t *p) {
  uint64_t v[12];
  for (int i = 0; i < 12; ++i) v[i] = p[i];
  for (int i = 0; i < 12; ++i) {
    /* The update is in place, so i = 11 reads the new v[0] while earlier steps read a neighbour
       not yet changed. */
    uint64_t s = v[(i + 1) % 12];
    switch (i % 6) {
      case 0: case 5: v[i] += s; break;
      case 1: v[i] ^= s; break;
      case 2: v[i] -= s; break;
      case 3: v[i] &= s; break;
      case 4: v[i] |= s; break;
    }
  }
  for (int i = 0; i < 12; ++i) p[i] = v[i];
}

int main(void) {
  for (int n = 0; n < 20000; ++n) {
    uint64_t got[14], want[14];
    for (int i = 0; i < 14; ++i) got[i] = want[i] = value();
    uint64_t args[8] = {(uint64_t)(got + 1)};
    call((void *)mix, args, 0);
    reference(want + 1);
    int ok = 1;
    for (int i = 0; i < 14; ++i) ok &= got[i] == want[i];
    check(ok, "mix");
  }
  return done();
}
