/* What a generated program's C equivalent is built from on AArch64: the
   routine table that the harness runs, the calling convention (AAPCS64), and
   the meaning of each instruction form of examples/aarch64.desc, flags
   included.

   The flags are CF, ZF, NF, VF and LF (the description's carry, zero,
   negative, overflow and less). The m_ helpers are the flag-setting forms
   (adds, subs, adcs, sbcs, ands, cmp, tst): each sets all five, carry after a
   subtraction meaning no borrow. The plain forms are written as C operators
   and leave the flags alone. */
#ifndef CORLA_RUN_MODEL_H
#define CORLA_RUN_MODEL_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef uint64_t u64;
typedef uint32_t u32;

/* The memory block every pointer input points to: ldr and str reach offsets
   below 256, so the block is 256 bytes of 64-bit integers (no floats). */
#define CORLA_MEMBYTES 256
#define CORLA_FLOATS 256

struct corla_routine {
  const char *name;
  void *fn;
  u64 (*ref)(const u64 *regs, const u64 *stack, u64 *outputs);
  int nstack;         /* stack64 inputs: arguments 9 and up */
  unsigned ptrmask;   /* bit k: argument register k+1 holds the block */
  int returns;        /* the routine returns a value in x0 */
  int noutputs;       /* its outputs leave in the first argument registers */
};

extern const struct corla_routine corla_routines[];
extern const int corla_nroutines;

/* The calling convention, as the harness and aarch64/tramp.S see it. */
#define CORLA_NARGS 8
#define CORLA_NPRESERVED 10
static const char *const corla_argregs[CORLA_NARGS] = {"x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7"};
static const char *const corla_preserved[CORLA_NPRESERVED] = {"x19", "x20", "x21", "x22", "x23",
                                                              "x24", "x25", "x26", "x27", "x28"};
#define CORLA_SP "sp"
#define CORLA_NSTATE 31
#define CORLA_S_CANARY 10    /* in: the canary; [0, CORLA_S_OUT) are set at random */
#define CORLA_S_OUT 11       /* out: x19 to x28 after the call */
#define CORLA_S_ARGS 21      /* out: x0 to x7 after the call */
#define CORLA_S_SP 29        /* out: how far sp moved */
#define CORLA_S_CANARYOUT 30 /* out: the canary after the call */

/* AArch64 has no other state that a routine must restore here. */
static inline int corla_machine_faults(const u64 *state, char *why, int size) {
  (void)state, (void)why, (void)size;
  return 0;
}
static inline void corla_machine_clean(void) {}

/* The flag values: a stale one is 2, which no read expects. */
static int CF = 2, ZF = 2, NF = 2, VF = 2, LF = 2;

static inline u64 ld64(u64 a) { u64 v; memcpy(&v, (void *)a, 8); return v; }
static inline u64 ld32(u64 a) { u32 v; memcpy(&v, (void *)a, 4); return v; }
static inline void st64(u64 a, u64 v) { memcpy((void *)a, &v, 8); }
static inline void st32(u64 a, u64 v) { u32 w = (u32)v; memcpy((void *)a, &w, 4); }

static inline void setnzcv(u64 r, int c, int v) {
  NF = (int)(r >> 63); ZF = r == 0; CF = c; VF = v; LF = NF != VF;
}

/* a + b + c with the carry out of 64 bits and the signed overflow. */
static inline u64 addcarry(u64 a, u64 b, int c) {
  unsigned __int128 u = (unsigned __int128)a + b + (unsigned)c;
  __int128 s = (__int128)(int64_t)a + (int64_t)b + c;
  u64 r = (u64)u;
  setnzcv(r, (int)(u >> 64), s != (__int128)(int64_t)r);
  return r;
}

static inline u64 m_add(u64 a, u64 b) { return addcarry(a, b, 0); }
static inline u64 m_adc(u64 a, u64 b) { return addcarry(a, b, CF); }
/* subs is a + ~b + 1, sbcs a + ~b + C: carry is "no borrow". */
static inline u64 m_sub(u64 a, u64 b) { return addcarry(a, ~b, 1); }
static inline u64 m_sbc(u64 a, u64 b) { return addcarry(a, ~b, CF); }
static inline u64 m_ands(u64 r) { setnzcv(r, 0, 0); return r; }

/* Rotates (no flags), used by the fold at the end of a routine. */
static inline u64 m_rol(u64 a, u64 n) {
  unsigned c = (unsigned)(n & 63);
  return c ? (a << c) | (a >> (64 - c)) : a;
}
static inline u64 m_ror(u64 a, u64 n) { return m_rol(a, (64 - (n & 63)) & 63); }
static inline u64 m_rol32(u64 a, u64 n) {
  unsigned c = (unsigned)(n & 31);
  u32 x = (u32)a;
  return c ? (u32)((x << c) | (x >> (32 - c))) : x;
}

#endif
