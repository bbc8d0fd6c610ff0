/* Shared by the AArch64 run tests: the values of values.h and the call
   through the trampoline of the generated-program test, which checks that
   x19 to x28 and sp come back unchanged. */
#include "../../asm/harness/values.h"

/* tests/run/aarch64/tramp.S: the call with x19 to x28 set at random and
   read back, arguments 9 and up on the stack, and sp and a canary above the
   stack arguments checked. */
uint64_t corla_tramp(void *fn, const uint64_t *regs, const uint64_t *stack, uint64_t nstack, uint64_t *state);
/* Calls fn with up to ten integer arguments (the last two on the stack);
   x1 after the call goes to *x1 when x1 is not null. */
static uint64_t call(void *fn, const uint64_t args[10], uint64_t *x1) {
  uint64_t state[31];
  for (int i = 0; i < 11; ++i) state[i] = rnd();
  uint64_t r = corla_tramp(fn, args, args + 8, 2, state);
  int kept = 1;
  for (int i = 0; i < 10; ++i) kept &= state[11 + i] == state[i];
  check(kept, "a preserved register (x19 to x28) changed");
  check(state[29] == 0, "sp moved across the call");
  check(state[30] == state[10], "the word above the stack arguments was overwritten");
  if (x1) *x1 = state[22];
  return r;
}
