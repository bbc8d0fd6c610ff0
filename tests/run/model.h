/* What a generated program's C equivalent is built from: the routine table
   that the harness runs, and the meaning of each instruction form of the
   bundled x86-64 description, flags included.

   The flags are CF, ZF and LF (the description's carry, zero and less). Each
   helper sets the flags that the form's syntax line names, with the value
   that the flag means (less: the sign of the result differs from the signed
   overflow), and leaves the others as they are. A program reads only the flags
   its syntax line offers, so a flag that the hardware leaves unchanged or
   undefined where the description promises a value shows up as a mismatch. */
#ifndef CORLA_RUN_MODEL_H
#define CORLA_RUN_MODEL_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef uint64_t u64;
typedef uint32_t u32;

/* The memory block every pointer input points to: 64-bit integers below
   CORLA_FLOATS, doubles from there to the end. */
#define CORLA_MEMBYTES 512
#define CORLA_FLOATS 384

struct corla_routine {
  const char *name;
  void *fn;
  u64 (*ref)(const u64 *regs, const u64 *stack, u64 *outputs);
  int nstack;         /* stack64 inputs: arguments 7 and up */
  unsigned ptrmask;   /* bit k: argument register k+1 holds the block */
  int returns;        /* the routine returns a value in %rax */
  int noutputs;       /* its outputs leave in the first argument registers */
};

extern const struct corla_routine corla_routines[];
extern const int corla_nroutines;

/* The calling convention, as the harness and tramp.S see it: the argument
   registers, the registers the routine must preserve, and the words of the
   trampoline's state (see tramp.S). */
#define CORLA_NARGS 6
#define CORLA_NPRESERVED 6
static const char *const corla_argregs[CORLA_NARGS] = {"%rdi", "%rsi", "%rdx", "%rcx", "%r8", "%r9"};
static const char *const corla_preserved[CORLA_NPRESERVED] = {"%rbx", "%rbp", "%r12", "%r13", "%r14", "%r15"};
#define CORLA_SP "%rsp"
#define CORLA_NSTATE 25
#define CORLA_S_CANARY 7     /* in: the canary; [0, CORLA_S_OUT) are set at random */
#define CORLA_S_OUT 8        /* out: the preserved registers after the call */
#define CORLA_S_ARGS 14      /* out: the argument registers after the call */
#define CORLA_S_SP 20        /* out: how far the stack pointer moved */
#define CORLA_S_CANARYOUT 21 /* out: the canary after the call */

/* What else a routine must leave as it found it: the x87 stack empty and the
   direction flag clear. Writes the faults into why (size bytes); returns
   their length. */
static inline int corla_machine_faults(const u64 *state, char *why, int size) {
  int len = 0;
  if ((state[22] >> 11 & 7) || state[23] != 0xffff)
    len += snprintf(why + len, size > len ? (size_t)(size - len) : 0,
                    "  x87 stack not empty: status %#llx, tags %#llx\n", (unsigned long long)state[22],
                    (unsigned long long)state[23]);
  if (state[24]) len += snprintf(why + len, size > len ? (size_t)(size - len) : 0, "  direction flag left set\n");
  return len;
}

/* After a mismatch: the x87 stack may be left dirty by the faulty routine. */
static inline void corla_machine_clean(void) { __asm__ volatile("fninit"); }

/* The flag values: a stale one is 2, which no read expects. */
static int CF = 2, ZF = 2, LF = 2;

static inline u64 ld64(u64 a) { u64 v; memcpy(&v, (void *)a, 8); return v; }
static inline u64 ld32(u64 a) { u32 v; memcpy(&v, (void *)a, 4); return v; }
static inline void st64(u64 a, u64 v) { memcpy((void *)a, &v, 8); }
static inline void st32(u64 a, u64 v) { u32 w = (u32)v; memcpy((void *)a, &w, 4); }
static inline long double ldf(u64 a) { double d; memcpy(&d, (void *)a, 8); return d; }
static inline void stf(u64 a, long double v) { double d = (double)v; memcpy((void *)a, &d, 8); }

static inline int sign64(u64 r) { return (int)(r >> 63); }
static inline int sign32(u64 r) { return (int)((r >> 31) & 1); }

static inline u64 m_add(u64 a, u64 b) {
  u64 r = a + b;
  int of = (int)((((a ^ r) & (b ^ r)) >> 63) & 1);
  CF = r < a; ZF = r == 0; LF = sign64(r) ^ of;
  return r;
}

static inline u64 m_adc(u64 a, u64 b) {
  unsigned __int128 u = (unsigned __int128)a + b + (unsigned)CF;
  __int128 s = (__int128)(int64_t)a + (int64_t)b + CF;
  u64 r = (u64)u;
  int of = s != (__int128)(int64_t)r;
  CF = (int)(u >> 64); ZF = r == 0; LF = sign64(r) ^ of;
  return r;
}

static inline u64 m_sub(u64 a, u64 b) {
  u64 r = a - b;
  CF = a < b; ZF = a == b; LF = (int64_t)a < (int64_t)b;
  return r;
}

static inline u64 m_logic(u64 r) { CF = 0; ZF = r == 0; LF = sign64(r); return r; }

/* Shifts: the count is masked to 6 bits. The flags mean: carry the last bit
   shifted out (0 when none is), zero the result is 0, less the sign of the
   result differs from OF as the hardware defines it for a 1-bit shift. */
static inline u64 m_shl(u64 a, u64 n) {
  unsigned c = (unsigned)(n & 63);
  u64 r = a << c;
  CF = c ? (int)((a >> (64 - c)) & 1) : 0;
  ZF = r == 0;
  LF = sign64(r) ^ (c ? (sign64(r) ^ CF) : 0);
  return r;
}

static inline u64 m_shr(u64 a, u64 n) {
  unsigned c = (unsigned)(n & 63);
  u64 r = a >> c;
  CF = c ? (int)((a >> (c - 1)) & 1) : 0;
  ZF = r == 0;
  LF = sign64(r) ^ (c ? sign64(a) : 0);
  return r;
}

static inline u64 m_sar(u64 a, u64 n) {
  unsigned c = (unsigned)(n & 63);
  u64 r = (u64)((int64_t)a >> c);
  CF = c ? (int)(((int64_t)a >> (c - 1)) & 1) : 0;
  ZF = r == 0;
  LF = sign64(r);
  return r;
}

/* Rotates leave ZF alone. */
static inline u64 m_rol(u64 a, u64 n) {
  unsigned c = (unsigned)(n & 63);
  u64 r = c ? (a << c) | (a >> (64 - c)) : a;
  CF = c ? (int)(r & 1) : 0;
  LF = sign64(r) ^ (c ? (sign64(r) ^ CF) : 0);
  return r;
}

static inline u64 m_ror(u64 a, u64 n) {
  unsigned c = (unsigned)(n & 63);
  u64 r = c ? (a >> c) | (a << (64 - c)) : a;
  CF = c ? sign64(r) : 0;
  LF = sign64(r) ^ (c ? (sign64(r) ^ (int)((r >> 62) & 1)) : 0);
  return r;
}

/* 32-bit forms: the result is zero-extended, the flags are those of the low
   32 bits. */
static inline u64 m_addl(u64 a, u64 b) {
  u32 x = (u32)a, y = (u32)b, r = x + y;
  int of = (int)((((x ^ r) & (y ^ r)) >> 31) & 1);
  CF = r < x; ZF = r == 0; LF = sign32(r) ^ of;
  return r;
}

static inline u64 m_xorl(u64 a, u64 b) {
  u32 r = (u32)a ^ (u32)b;
  CF = 0; ZF = r == 0; LF = sign32(r);
  return r;
}

static inline u64 m_roll(u64 a, u64 n) {
  unsigned c = (unsigned)(n & 31);
  u32 x = (u32)a, r = c ? (x << c) | (x >> (32 - c)) : x;
  CF = c ? (int)(r & 1) : 0;
  LF = sign32(r) ^ (c ? (sign32(r) ^ CF) : 0);
  return r;
}

#endif
