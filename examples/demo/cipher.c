/* Calls the assembled quarterround on a few states and prints each result
   next to the same quarter-round computed in C. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

void quarterround(uint32_t *p);

#include "quarterround.h"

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
    quarterround_c(want);
    int same = !memcmp(got, want, sizeof got);
    bad |= !same;
    printf("quarterround  %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32
           "   C: %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "  %s\n",
           got[0], got[1], got[2], got[3], want[0], want[1], want[2], want[3], same ? "same" : "DIFFERENT");
  }
  return bad;
}
