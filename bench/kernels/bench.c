/* Times the corla kernels against their portable C references in one run:
   samples of each kernel alternate with samples of its reference, each
   sample timing CALLS calls with the time-stamp counter, and the median and
   the minimum over the samples are reported, per byte for ChaCha20 and per
   call for mul256. With --count it instead calls each function COUNT times
   and nothing else, for an instruction counter (callgrind) to divide. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <x86intrin.h>

void chacha20_block(uint8_t out[64], const uint8_t key[32], uint32_t counter,
                    const uint8_t nonce[12]);
void chacha20_block_c(uint8_t out[64], const uint8_t key[32], uint32_t counter,
                      const uint8_t nonce[12]);
void mul256(uint64_t r[8], const uint64_t a[4], const uint64_t b[4]);
void mul256_c(uint64_t r[8], const uint64_t a[4], const uint64_t b[4]);

enum { CALLS = 1000, SAMPLES = 401 };
static uint8_t key[32], nonce[12], block[64];
static uint64_t a[4], b[4], r[8];

static uint64_t ticks(void) {
  unsigned aux;
  _mm_lfence();
  uint64_t t = __rdtscp(&aux);
  _mm_lfence();
  return t;
}

typedef void chachafn(uint8_t *, const uint8_t *, uint32_t, const uint8_t *);
typedef void mulfn(uint64_t *, const uint64_t *, const uint64_t *);

static uint64_t time_chacha(chachafn *f) {
  uint64_t t0 = ticks();
  for (uint32_t i = 0; i < CALLS; i++) f(block, key, i, nonce);
  return ticks() - t0;
}
static uint64_t time_mul(mulfn *f) {
  uint64_t t0 = ticks();
  for (int i = 0; i < CALLS; i++) {
    f(r, a, b);
    a[i & 3] ^= r[7]; /* a new input for every call */
  }
  return ticks() - t0;
}

static int cmp(const void *x, const void *y) {
  uint64_t u = *(const uint64_t *)x, v = *(const uint64_t *)y;
  return (u > v) - (u < v);
}
static void report(const char *name, uint64_t *s, double per) {
  qsort(s, SAMPLES, sizeof *s, cmp);
  printf("%-22s median %7.2f  min %7.2f\n", name, (double)s[SAMPLES / 2] / per,
         (double)s[0] / per);
}

int main(int argc, char **argv) {
  for (int i = 0; i < 32; i++) key[i] = (uint8_t)(i * 7 + 1);
  for (int i = 0; i < 12; i++) nonce[i] = (uint8_t)(i * 13 + 5);
  for (int i = 0; i < 4; i++) a[i] = 0x0123456789abcdefu * (uint64_t)(i + 3), b[i] = ~a[i];
  if (argc == 3 && strcmp(argv[1], "--count") == 0) {
    long n = atol(argv[2]);
    for (long i = 0; i < n; i++) {
      chacha20_block(block, key, (uint32_t)i, nonce);
      chacha20_block_c(block, key, (uint32_t)i, nonce);
      mul256(r, a, b);
      mul256_c(r, a, b);
    }
    return 0;
  }
  static uint64_t s[4][SAMPLES];
  for (int i = 0; i < 10; i++) time_chacha(chacha20_block), time_chacha(chacha20_block_c);
  for (int k = 0; k < SAMPLES; k++) {
    s[0][k] = time_chacha(chacha20_block);
    s[1][k] = time_chacha(chacha20_block_c);
    s[2][k] = time_mul(mul256);
    s[3][k] = time_mul(mul256_c);
  }
  printf("time-stamp counter ticks, %d samples of %d calls, alternating\n", SAMPLES, CALLS);
  printf("ticks per byte (64-byte blocks):\n");
  report("chacha20 corla", s[0], 64.0 * CALLS);
  report("chacha20 gcc -O2", s[1], 64.0 * CALLS);
  printf("ticks per call:\n");
  report("mul256 corla", s[2], CALLS);
  report("mul256 gcc -O2", s[3], CALLS);
  return 0;
}
