/* Calls the assembled quarterround on a few states and prints each result
   next to the same quarter-round computed in C. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

void quarterround(uint32_t *p);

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
  static const uint32_t states[][4] = {
      {0x11111111, 0x01020304, 0x9b8d6f43, 0x01234567},
      {0, 0, 0, 0},
      {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
      {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574},
  };
  int bad = 0;
  for (size_t i = 0; i < sizeof states / sizeof states[0]; ++i) {
    uint32_t got[4], want[4];
    memcpy(got, states[i], sizeof got);
    memcpy(want, states[i], sizeof want);
    quarterround(got);
    reference(want);
    int same = !memcmp(got, want, sizeof got);
    bad |= !same;
    printf("quarterround  %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32
           "   C: %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "  %s\n",
           got[0], got[1], got[2], got[3], want[0], want[1], want[2], want[3], same ? "same" : "DIFFERENT");
  }
  return bad;
}
