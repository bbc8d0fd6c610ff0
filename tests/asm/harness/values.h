/* Shared by the run tests of every machine: edge values, random words and a
   failure count. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static const uint64_t edges[] = {
    0, 1, 2, 3, 7, 8, 63, 64, 65, 127, 128, 255, 256,
    0x7fffffff, 0x80000000, 0x80000001, 0xffffffff, 0x100000000, 0x100000001,
    0x7fffffffffffffff, 0x8000000000000000, 0x8000000000000001,
    0xfffffffffffffffe, 0xffffffffffffffff, 0x0123456789abcdef, 0xfedcba9876543210,
};
#define NEDGES (sizeof edges / sizeof edges[0])

static uint64_t rngstate = 0x9e3779b97f4a7c15;
static uint64_t rnd(void) {
  rngstate ^= rngstate << 13;
  rngstate ^= rngstate >> 7;
  rngstate ^= rngstate << 17;
  return rngstate;
}
/* Edge values half of the time, random words otherwise. */
static uint64_t value(void) { return (rnd() & 1) ? edges[rnd() % NEDGES] : rnd(); }

static long failures, runs;
static void check(int ok, const char *what) {
  ++runs;
  if (!ok && failures++ < 10) fprintf(stderr, "mismatch: %s\n", what);
}
static int done(void) {
  printf("%ld runs, %ld mismatches\n", runs, failures);
  return failures != 0;
}
