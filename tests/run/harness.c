/* Runs every routine of a generated program on many inputs, each through the
   trampoline and through its C equivalent, and compares what they leave: the
   return value, the outputs, the memory block, the preserved registers, the
   stack pointer, the canary above the stack arguments, and what else the
   machine's model header checks (on x86-64 the x87 stack and the direction
   flag). The model header (CORLA_MODEL, model.h unless the build names
   another) gives the calling convention: the argument and preserved
   registers and where the trampoline leaves them in its state words.

   usage: harness SEED COUNT [INDEX [LIMIT]]
   Input k of a run is made from SEED and k alone; INDEX runs only input INDEX
   (-1: all). Prints "ok ROUTINES INPUTS" and exits 0, or prints each mismatch
   with the input that shows it, up to LIMIT of them (5), and exits 1. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef CORLA_MODEL
#define CORLA_MODEL "model.h"
#endif
#include CORLA_MODEL

u64 corla_tramp(void *fn, const u64 *regs, const u64 *stack, u64 nstack, u64 *state);

static unsigned char corla_mem[CORLA_MEMBYTES] __attribute__((aligned(16)));

static u64 rng;
static u64 next(void) {
  rng ^= rng << 13;
  rng ^= rng >> 7;
  rng ^= rng << 17;
  return rng;
}

/* Values near the edges of the 32- and 64-bit ranges and the shift counts. */
static const u64 edges[] = {
  0, 1, 2, 3, 7, 8, 31, 32, 33, 63, 64, 65, 127, 128, 255, 256,
  0x7ffffffeull, 0x7fffffffull, 0x80000000ull, 0x80000001ull,
  0xfffffffeull, 0xffffffffull, 0x100000000ull, 0x100000001ull,
  0x7ffffffffffffffeull, 0x7fffffffffffffffull, 0x8000000000000000ull,
  0x8000000000000001ull, 0xfffffffffffffffeull, 0xffffffffffffffffull,
  0xffffffff80000000ull, 0xffffffff7fffffffull, 0xffffffff00000000ull,
};

static u64 value(void) {
  u64 r = next() % 10;
  if (r < 5) return edges[next() % (sizeof edges / sizeof edges[0])];
  if (r < 7) return next() % 70;
  if (r < 8) return edges[next() % (sizeof edges / sizeof edges[0])] + (next() % 5) - 2;
  return next();
}

static double dvalue(void) {
  static const double dedges[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e308, -1e308, 2.2250738585072014e-308,
                                  4.9406564584124654e-324, INFINITY, -INFINITY, 1.0 / 3.0, 1e-300,
                                  9007199254740993.0, 1.5};
  if (next() % 2) return dedges[next() % (sizeof dedges / sizeof dedges[0])];
  return ((double)(int64_t)next() / 9.223372036854775807e18) * pow(10.0, (double)(next() % 40) - 20.0);
}

static int samedouble(u64 a, u64 b) {
  double x, y;
  memcpy(&x, &a, 8);
  memcpy(&y, &b, 8);
  return a == b || (isnan(x) && isnan(y));
}


static void show_input(const struct corla_routine *r, const u64 *regs, const u64 *stack,
                       const unsigned char *mem) {
  printf("  arguments:");
  for (int i = 0; i < CORLA_NARGS; i++)
    if (r->ptrmask >> i & 1)
      printf(" %s=block", corla_argregs[i]);
    else
      printf(" %s=%#llx", corla_argregs[i], (unsigned long long)regs[i]);
  printf("\n");
  if (r->nstack) {
    printf("  stack arguments:");
    for (int i = 0; i < r->nstack; i++) printf(" %#llx", (unsigned long long)stack[i]);
    printf("\n");
  }
  printf("  block before the call (8-byte words, doubles from offset %d):\n", CORLA_FLOATS);
  for (int i = 0; i < CORLA_MEMBYTES; i += 8) {
    u64 w;
    memcpy(&w, mem + i, 8);
    printf("%s%#llx", i % 64 == 0 ? "   " : " ", (unsigned long long)w);
    if (i % 64 == 56) printf("\n");
  }
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s SEED COUNT [INDEX]\n", argv[0]);
    return 2;
  }
  u64 seed = strtoull(argv[1], 0, 0);
  long count = strtol(argv[2], 0, 0);
  long only = argc > 3 ? strtol(argv[3], 0, 0) : -1;
  long limit = argc > 4 ? strtol(argv[4], 0, 0) : 5;
  int failures = 0;
  static unsigned char before[CORLA_MEMBYTES], want[CORLA_MEMBYTES];
  for (long k = 0; k < count; k++) {
    if (only >= 0 && k != only) continue;
    rng = (seed * 0x9e3779b97f4a7c15ull) ^ ((u64)k * 0xbf58476d1ce4e5b9ull) ^ 0x94d049bb133111ebull;
    if (!rng) rng = 1;
    for (int i = 0; i < 20; i++) next();
    for (int i = 0; i < CORLA_FLOATS; i += 8) {
      u64 v = value();
      memcpy(before + i, &v, 8);
    }
    for (int i = CORLA_FLOATS; i < CORLA_MEMBYTES; i += 8) {
      double d = dvalue();
      memcpy(before + i, &d, 8);
    }
    u64 regs[CORLA_NARGS], stack[32], state[CORLA_NSTATE];
    for (int i = 0; i < CORLA_NARGS; i++) regs[i] = value();
    for (int i = 0; i < 32; i++) stack[i] = value();
    for (int n = 0; n < corla_nroutines; n++) {
      const struct corla_routine *r = &corla_routines[n];
      u64 args[CORLA_NARGS], out[CORLA_NARGS] = {0};
      for (int i = 0; i < CORLA_NARGS; i++) args[i] = (r->ptrmask >> i & 1) ? (u64)(uintptr_t)corla_mem : regs[i];
      memcpy(corla_mem, before, CORLA_MEMBYTES);
      u64 want_ret = r->ref(args, stack, out);
      memcpy(want, corla_mem, CORLA_MEMBYTES);
      memcpy(corla_mem, before, CORLA_MEMBYTES);
      for (int i = 0; i < CORLA_S_OUT; i++) state[i] = next() | 1;
      u64 got_ret = corla_tramp(r->fn, args, stack, (u64)r->nstack, state);
      char why[4096];
      int len = 0;
#define WHY(...) len += snprintf(why + len, len < (int)sizeof why ? sizeof why - len : 0, __VA_ARGS__)
      if (r->returns && got_ret != want_ret)
        WHY("  return value %#llx, C gives %#llx\n", (unsigned long long)got_ret, (unsigned long long)want_ret);
      for (int i = 0; i < r->noutputs; i++)
        if (state[CORLA_S_ARGS + i] != out[i])
          WHY("  output %d (%s) %#llx, C gives %#llx\n", i + 1, corla_argregs[i],
              (unsigned long long)state[CORLA_S_ARGS + i],
              (unsigned long long)out[i]);
      for (int i = 0; i < CORLA_MEMBYTES; i += 8) {
        u64 g, w;
        memcpy(&g, corla_mem + i, 8);
        memcpy(&w, want + i, 8);
        if (g != w && !(i >= CORLA_FLOATS && samedouble(g, w)))
          WHY("  block offset %d: %#llx, C gives %#llx\n", i, (unsigned long long)g, (unsigned long long)w);
      }
      for (int i = 0; i < CORLA_NPRESERVED; i++)
        if (state[CORLA_S_OUT + i] != state[i])
          WHY("  %s not preserved: %#llx, was %#llx\n", corla_preserved[i],
              (unsigned long long)state[CORLA_S_OUT + i], (unsigned long long)state[i]);
      if (state[CORLA_S_SP]) WHY("  %s moved by %lld\n", CORLA_SP, (long long)state[CORLA_S_SP]);
      if (state[CORLA_S_CANARYOUT] != state[CORLA_S_CANARY])
        WHY("  the word above the stack arguments was overwritten\n");
      len += corla_machine_faults(state, why + len, len < (int)sizeof why ? (int)sizeof why - len : 0);
      if (len) {
        failures++;
        printf("MISMATCH routine %s, input %ld (harness %s %s %ld):\n%s", r->name, k, argv[0], argv[1], k, why);
        show_input(r, args, stack, before);
        corla_machine_clean();
      }
      if (failures >= limit) return 1;
    }
  }
  if (failures) return 1;
  printf("ok %d %ld\n", corla_nroutines, only >= 0 ? 1 : count);
  return 0;
}
