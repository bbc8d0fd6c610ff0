/* The C equivalents of aarch64/selftest.S: what each routine should have done. */
#include "model.h"

/* Labels in the assembly, declared as char arrays so that the bare name is an address that fits
   the fn field. */
extern char st_good[], st_good_stack1[], st_good_stack2[];
extern char st_x19[], st_x24[], st_x28[], st_canary[], st_sp[], st_ret[], st_block[], st_output[];

static u64 first(const u64 *A, const u64 *S, u64 *OUT) { (void)S; (void)OUT; return A[0]; }
static u64 second(const u64 *A, const u64 *S, u64 *OUT) { (void)S; (void)OUT; return A[1]; }
static u64 stack1(const u64 *A, const u64 *S, u64 *OUT) { (void)A; (void)OUT; return S[0]; }
static u64 stack2(const u64 *A, const u64 *S, u64 *OUT) { (void)A; (void)OUT; return S[1]; }
/* The returned 0 is a filler: its row has returns 0, so the harness compares OUT[0] and OUT[1] but
   not this value. */
static u64 outputs(const u64 *A, const u64 *S, u64 *OUT) { (void)S; OUT[0] = A[0]; OUT[1] = A[1]; return 0; }

/* In the st_block row ptrmask 2u has bit 1 set, so A[1] is the block's address and that address is
   the expected return value. */
const struct corla_routine corla_routines[] = {
  {"st_good", st_good, first, 0, 0u, 1, 0},
  {"st_good_stack1", st_good_stack1, stack1, 1, 0u, 1, 0},
  {"st_good_stack2", st_good_stack2, stack2, 2, 0u, 1, 0},
  {"st_x19", st_x19, first, 0, 0u, 1, 0},
  {"st_x24", st_x24, first, 0, 0u, 1, 0},
  {"st_x28", st_x28, first, 0, 0u, 1, 0},
  {"st_canary", st_canary, first, 1, 0u, 1, 0},
  {"st_sp", st_sp, first, 0, 0u, 1, 0},
  {"st_ret", st_ret, first, 0, 0u, 1, 0},
  {"st_block", st_block, second, 0, 2u, 1, 0},
  {"st_output", st_output, outputs, 0, 0u, 0, 2},
};
/* Must equal the number of rows above, since the harness indexes the table up to it. */
const int corla_nroutines = 11;
