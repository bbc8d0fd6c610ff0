/* Shared by the run tests of corla-asm: edge values and a failure count. */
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

/* checkcall.s: the call with the preserved registers set and checked. */
uint64_t checkcall(void *fn, const uint64_t args[8], uint64_t regs[7]);
static uint64_t call(void *fn, const uint64_t args[8], uint64_t *rdi) {
  uint64_t regs[7], want[6];
  for (int i = 0; i < 6; ++i) regs[i] = want[i] = rnd();
  uint64_t r = checkcall(fn, args, regs);
  int kept = 1;
  for (int i = 0; i < 6; ++i) kept &= regs[i] == want[i];
  check(kept, "a preserved register changed");
  if (rdi) *rdi = regs[6];
  return r;
}

/* Whether the x87 stack is empty: every tag of the saved environment says so. */
static int fpempty(void) {
  uint16_t env[14];
  __asm__ volatile("fnstenv %0; fldenv %0" : "=m"(env));
  return env[4] == 0xffff;
}
