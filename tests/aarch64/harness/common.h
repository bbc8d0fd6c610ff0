/* Shared by the AArch64 run tests: the values of values.h and the call
   through checkcall.s, which checks that x19 to x28 and sp come back
   unchanged. */
#include "../../asm/harness/values.h"

uint64_t checkcall(void *fn, const uint64_t args[10], uint64_t regs[12]);
/* Calls fn with up to ten integer arguments (the last two on the stack);
   x1 after the call goes to *x1 when x1 is not null. */
static uint64_t call(void *fn, const uint64_t args[10], uint64_t *x1) {
  uint64_t regs[12], want[10];
  for (int i = 0; i < 10; ++i) regs[i] = want[i] = rnd();
  uint64_t r = checkcall(fn, args, regs);
  int kept = 1;
  for (int i = 0; i < 10; ++i) kept &= regs[i] == want[i];
  check(kept, "a preserved register (x19 to x28) changed");
  check(regs[11] == 0, "sp moved across the call");
  if (x1) *x1 = regs[10];
  return r;
}
