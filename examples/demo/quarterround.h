/* The quarter-round of examples/cipher.corla in C: the reference that the
   demo and the run test compare the assembled routine with. */
#include <stdint.h>

static uint32_t rol32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static void quarterround_c(uint32_t *p) {
  uint32_t a = p[0], b = p[1], c = p[2], d = p[3];
  a += b; d ^= a; d = rol32(d, 16);
  c += d; b ^= c; b = rol32(b, 12);
  a += b; d ^= a; d = rol32(d, 8);
  c += d; b ^= c; b = rol32(b, 7);
  p[0] = a; p[1] = b; p[2] = c; p[3] = d;
}
