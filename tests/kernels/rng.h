/* xorshift64*: a reproducible stream of test values from a fixed seed. */
#include <stdint.h>

static uint64_t rngstate;
static uint64_t rng(void) {
  rngstate ^= rngstate >> 12;
  rngstate ^= rngstate << 25;
  rngstate ^= rngstate >> 27;
  return rngstate * 0x2545f4914f6cdd1du;
}
