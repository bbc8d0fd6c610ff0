/* Shared by the run tests of corla-asm on x86-64: the values of values.h, the
   call that checks the preserved registers, and the x87 check. */
#include "values.h"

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
