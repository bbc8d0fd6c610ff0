/*
 * Runs the assembled wide and a C model of it on equal copies of a random buffer, then compares
 * the return value and all the words. The model works on a copy v of the first 16 words and keeps
 * the carry, zero, sign and overflow flags as C, Z, N and V. Its statements run in a fixed order,
 * since later ones read words and flags set by earlier ones.
 */
#include "common.h"

/* tests/aarch64/programs/wide.corla: ten arguments (two on the stack), more
   live values than scratch registers, every form of the description. */
uint64_t wide(uint64_t *p, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f,
              uint64_t g, uint64_t s9, uint64_t s10);

/* A count of 0 is handled apart because a shift by 64 is undefined in C. */
static uint64_t ror(uint64_t v, unsigned n) { return n ? v >> n | v << (64 - n) : v; }
static uint32_t rol32(uint32_t v, unsigned n) { return n ? v << n | v >> (32 - n) : v; }
static uint64_t umulh(uint64_t a, uint64_t b) { return (uint64_t)((unsigned __int128)a * b >> 64); }
static uint64_t smulh(uint64_t a, uint64_t b) { return (uint64_t)((__int128)(int64_t)a * (int64_t)b >> 64); }

static uint64_t reference(uint64_t *p, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f,
                          uint64_t g, uint64_t s9, uint64_t s10) {
  uint64_t v[16], x = s9, y = s10, r;
  int C, Z, N, V;
  for (int i = 0; i < 16; ++i) v[i] = p[i];
  v[0] += x;
  v[1] -= y;
  v[2] = v[3] + v[4];
  v[3] = v[4] - v[5];
  v[4] = v[5] & v[6];
  v[5] = v[6] | v[7];
  v[6] = v[7] ^ v[8];
  v[7] = v[8] * v[9];
  v[8] = umulh(v[9], v[10]);
  v[9] = smulh(v[10], v[11]);
  v[10] = v[11] * v[12] + v[13];
  v[11] = v[14] - v[12] * v[13];
  v[12] <<= e & 63;
  v[13] >>= f & 63;
  v[14] = (uint64_t)((int64_t)v[14] >> (g & 63));
  v[15] = ror(v[15], a & 63);
  v[0] = ror(v[0], 64 - 13);
  v[1] = ror(v[1], 7);
  v[2] = (uint64_t)((int64_t)v[2] >> 63);
  v[4] += 4095;
  v[5] -= 1;
  C = v[6] + v[7] < v[6];
  v[6] += v[7];
  v[8] += v[9] + C;
  /* After a subtraction C is 1 when there was no borrow, the AArch64 convention, so the next step
     subtracts 1 - C. */
  C = v[10] >= v[11];
  v[10] -= v[11];
  v[12] = v[12] - v[13] - (1 - C);
  C = v[14] >= v[15];
  v[14] -= v[15];
  {
    /* The subtrahend is widened because v[1] of all ones plus a borrow is 2^64, which would wrap
       to 0 and give the wrong carry. */
    unsigned __int128 sub = (unsigned __int128)v[1] + (1 - C);
    int out = (unsigned __int128)v[0] >= sub;
    v[0] = v[0] - v[1] - (1 - C);
    C = out;
  }
  v[2] += C;
  v[3] &= v[4];
  v[4] |= v[5];
  v[5] ^= v[6];
  v[6] = v[7] - 17;
  v[7] = v[8] + 4000;
  v[3] = (uint32_t)(v[3] + v[4]);
  v[5] = (uint32_t)(v[5] - v[6]);
  v[7] = (uint32_t)(v[7] ^ v[8]);
  v[9] = (uint32_t)(v[9] & v[10]);
  v[11] = (uint32_t)(v[11] | v[12]);
  v[13] = rol32((uint32_t)v[13], 5);
  v[14] = (uint32_t)v[14];
  v[15] = (uint32_t)v[15];
  v[9] = ror(v[9], 63);
  v[10] >>= 1;
  if (f != 0) v[0] ^= v[1];
  uint64_t diff = a - b;
  C = a >= b;
  Z = a == b;
  N = (int64_t)diff < 0;
  /* A subtraction overflows when the operands differ in sign and the result's sign differs from
     that of a. */
  V = (int)(((a ^ b) & (a ^ diff)) >> 63);
  int conds[10] = {C, !C, Z, !Z, N, !N, V, !V, N != V, N == V};
  for (int k = 0; k < 10; ++k) p[16 + k] = conds[k] ? c : d;
  p[26] = (c & d) == 0 ? a : b;
  p[27] = (int64_t)(c & d) < 0 ? a : b;
  x = a + b;
  C = x < a;
  V = (int)((~(a ^ b) & (a ^ x)) >> 63);
  p[28] = (C ? c : d) ^ (V ? d : c);
  /* These two read the buffer's original words, so they must come before the loop that stores v
     over p[0] to p[15]. */
  p[29] = p[1];
  p[30] = p[3];
  for (int i = 0; i < 16; ++i) p[i] = v[i];
  r = (int64_t)e < 100 ? x : y;
  return r + g;
}

int main(void) {
  char what[160];
  /* Shift counts on both sides of 32 and 64, and values around the signed comparison of e with
     100. */
  static const uint64_t counts[] = {0, 1, 31, 32, 63, 64, 65, 99, 100, 101};
  for (int n = 0; n < 20000; ++n) {
    /* The routine gets got + 1 and the model writes up to p[30], so words 0, 32 and 33 are guards. */
    uint64_t got[34], want[34], args[10];
    for (int i = 0; i < 34; ++i) got[i] = want[i] = value();
    args[0] = (uint64_t)(got + 1);
    for (int i = 1; i < 10; ++i) args[i] = value();
    if (n & 1) args[2] = args[1]; /* equal operands of the compare */
    for (int i = 5; i < 8; ++i)
      if (rnd() & 1) args[i] = counts[rnd() % (sizeof counts / sizeof counts[0])];
    uint64_t r = call((void *)wide, args, 0);
    uint64_t w = reference(want + 1, args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8],
                           args[9]);
    int ok = r == w;
    for (int i = 0; i < 34; ++i) ok &= got[i] == want[i];
    snprintf(what, sizeof what, "wide with a=%llx b=%llx e=%llu f=%llu g=%llu", (unsigned long long)args[1],
             (unsigned long long)args[2], (unsigned long long)args[5], (unsigned long long)args[6],
             (unsigned long long)args[7]);
    check(ok, what);
  }
  return done();
}
