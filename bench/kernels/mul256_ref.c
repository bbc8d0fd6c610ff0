/* 4-limb by 4-limb unsigned multiplication to 8 limbs in portable C, with
   unsigned __int128 for the 64x64-bit products: the reference that the
   corla kernel is timed against. */
#include <stdint.h>

void mul256_c(uint64_t r[8], const uint64_t a[4], const uint64_t b[4]) {
  uint64_t t[8] = {0};
  for (int i = 0; i < 4; i++) {
    uint64_t c = 0;
    for (int j = 0; j < 4; j++) {
      unsigned __int128 p = (unsigned __int128)a[i] * b[j] + t[i + j] + c;
      t[i + j] = (uint64_t)p;
      c = (uint64_t)(p >> 64);
    }
    t[i + 4] = c;
  }
  for (int i = 0; i < 8; i++) r[i] = t[i];
}
