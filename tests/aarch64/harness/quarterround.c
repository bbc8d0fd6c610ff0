#include "common.h"

void quarterround(uint32_t *p);

#include "../../../examples/demo/quarterround.h"

int main(void) {
  char what[100];
  for (int n = 0; n < 50000; ++n) {
    /* The words around the four are guards: the routine must not touch them. */
    uint32_t got[6], want[6];
    for (int i = 0; i < 6; ++i) got[i] = want[i] = (uint32_t)value();
    uint64_t args[10] = {(uint64_t)(got + 1)};
    call((void *)quarterround, args, 0);
    quarterround_c(want + 1);
    int ok = 1;
    for (int i = 0; i < 6; ++i) ok &= got[i] == want[i];
    snprintf(what, sizeof what, "quarterround of %08x %08x %08x %08x", want[1], want[2], want[3], want[4]);
    check(ok, what);
  }
  return done();
}
