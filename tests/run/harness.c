/* Runs every routine of a generated program on many inputs, each through the
   trampoline and through its C equivalent, and compares what they leave: the
   return value, the outputs, the memory block, the preserved registers, the
   stack pointer, the canary above the stack arguments, the x87 stack and the
   direction flag.

   usage: harness SEED COUNT [INDEX [LIMIT]]
   Input k of a run is made from SEED and k alone; INDEX runs only input INDEX
   (-1: all). Prints "ok ROUTINES INPUTS" and exits 0, or prints each mismatch
   with the input that shows it, up to LIMIT of them (5), and exits 1. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "model.h"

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

static const char *preserved[] = {"%rbx", "%rbp", "%r12", "%r13", "%r14", "%r15"};
static const char *argregs[] = {"%rdi", "%rsi", "%rdx", "%rcx", "%r8", "%r9"};

static void show_input(const struct corla_routine *r, const u64 *regs, const u64 *stack,
                       const unsigned char *mem) {
  printf("  arguments:");
  for (int i = 0; i < 6; i++)
    if (r->ptrmask >> i & 1)
      printf(" %s=block", argregs[i]);
    else
      printf(" %s=%#llx", argregs[i], (unsigned long long)regs[i]);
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
    u64 regs[6], stack[32], state[25];
    for (int i = 0; i < 6; i++) regs[i] = value();
    for (int i = 0; i < 32; i++) stack[i] = value();
    for (int n = 0; n < corla_nroutines; n++) {
      const struct corla_routine *r = &corla_routines[n];
      u64 args[6], out[6] = {0, 0, 0, 0, 0, 0};
      for (int i = 0; i < 6; i++) args[i] = (r->ptrmask >> i & 1) ? (u64)(uintptr_t)corla_mem : regs[i];
      memcpy(corla_mem, before, CORLA_MEMBYTES);
      u64 want_ret = r->ref(args, stack, out);
      memcpy(want, corla_mem, CORLA_MEMBYTES);
      memcpy(corla_mem, before, CORLA_MEMBYTES);
      for (int i = 0; i < 8; i++) state[i] = next() | 1;
      u64 got_ret = corla_tramp(r->fn, args, stack, (u64)r->nstack, state);
      char why[4096];
      int len = 0;
#define WHY(...) len += snprintf(why + len, len < (int)sizeof why ? sizeof why - len : 0, __VA_ARGS__)
      if (r->returns && got_ret != want_ret)
        WHY("  return value %#llx, C gives %#llx\n", (unsigned long long)got_ret, (unsigned long long)want_ret);
      for (int i = 0; i < r->noutputs; i++)
        if (state[14 + i] != out[i])
          WHY("  output %d (%s) %#llx, C gives %#llx\n", i + 1, argregs[i], (unsigned long long)state[14 + i],
              (unsigned long long)out[i]);
      for (int i = 0; i < CORLA_MEMBYTES; i += 8) {
        u64 g, w;
        memcpy(&g, corla_mem + i, 8);
        memcpy(&w, want + i, 8);
        if (g != w && !(i >= CORLA_FLOATS && samedouble(g, w)))
          WHY("  block offset %d: %#llx, C gives %#llx\n", i, (unsigned long long)g, (unsigned long long)w);
      }
      for (int i = 0; i < 6; i++)
        if (state[8 + i] != state[i])
          WHY("  %s not preserved: %#llx, was %#llx\n", preserved[i], (unsigned long long)state[8 + i],
              (unsigned long long)state[i]);
      if (state[20]) WHY("  %%rsp moved by %lld\n", (long long)state[20]);
      if (state[21] != state[7]) WHY("  the word above the stack arguments was overwritten\n");
      if ((state[22] >> 11 & 7) || state[23] != 0xffff)
        WHY("  x87 stack not empty: status %#llx, tags %#llx\n", (unsigned long long)state[22],
            (unsigned long long)state[23]);
      if (state[24]) WHY("  direction flag left set\n");
      if (len) {
        failures++;
        printf("MISMATCH routine %s, input %ld (harness %s %s %ld):\n%s", r->name, k, argv[0], argv[1], k, why);
        show_input(r, args, stack, before);
        /* the x87 stack may be left dirty by the faulty routine */
        __asm__ volatile("fninit");
      }
      if (failures >= limit) return 1;
    }
  }
  if (failures) return 1;
  printf("ok %d %ld\n", corla_nroutines, only >= 0 ? 1 : count);
  return 0;
}
