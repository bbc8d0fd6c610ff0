/* A float80 value that one edge of a conditional jump needs and the other
   does not (fdies), or that nothing reads (funread): the x87 stack differs
   between the two edges, and the value must still be popped on each. */
#include "model.h"

extern char fdies[], funread[];

static u64 ref_fdies(const u64 *A, const u64 *S, u64 *OUT) {
  (void)S; (void)OUT;
  u64 p = A[0], a = A[1];
  long double x = ldf(p + 384);
  (void)m_sub(a, 0);
  if (!ZF) stf(p + 392, x);
  return 0;
}

static u64 ref_funread(const u64 *A, const u64 *S, u64 *OUT) {
  (void)A; (void)S; (void)OUT;
  return 0;
}

const struct corla_routine corla_routines[] = {
  {"fdies", fdies, ref_fdies, 0, 1u, 0, 0},
  {"funread", funread, ref_funread, 0, 1u, 0, 0},
};
const int corla_nroutines = 2;
