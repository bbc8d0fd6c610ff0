/* The C equivalents of selftest.S: what each routine should have done. */
#include "model.h"

/* Labels in the assembly; the table needs just their addresses, so the char type carries no
   meaning. */
extern char st_good[], st_rbx[], st_rbp[], st_r12[], st_r15[], st_x87[], st_df[];
extern char st_canary[], st_rsp[], st_ret[], st_block[], st_output[];
extern char st_good_stack1[], st_good_stack2[], st_good_align1[], st_good_align2[];

static u64 first(const u64 *A, const u64 *S, u64 *OUT) { (void)S; (void)OUT; return A[0]; }
static u64 second(const u64 *A, const u64 *S, u64 *OUT) { (void)S; (void)OUT; return A[1]; }
static u64 stack1(const u64 *A, const u64 *S, u64 *OUT) { (void)A; (void)OUT; return S[0]; }
static u64 stack2(const u64 *A, const u64 *S, u64 *OUT) { (void)A; (void)OUT; return S[1]; }
/* Expects the constant 8 whatever the inputs are. Its two rows pass one and two stack words, so
   the same answer is required for an odd and an even count. */
static u64 eight(const u64 *A, const u64 *S, u64 *OUT) { (void)A; (void)S; (void)OUT; return 8; }
/* Gives A[0] both as output 1 and as the return value; its row has returns 1 and noutputs 1, so
   the harness checks both. */
static u64 output(const u64 *A, const u64 *S, u64 *OUT) { (void)S; OUT[0] = A[0]; return A[0]; }

/* In the st_block row ptrmask 1u puts the block's address in A[0], while the expected return value
   is the plain number in A[1]. */
const struct corla_routine corla_routines[] = {
  {"st_good", st_good, first, 0, 0u, 1, 0},
  {"st_good_stack1", st_good_stack1, stack1, 1, 0u, 1, 0},
  {"st_good_stack2", st_good_stack2, stack2, 2, 0u, 1, 0},
  {"st_good_align1", st_good_align1, eight, 1, 0u, 1, 0},
  {"st_good_align2", st_good_align2, eight, 2, 0u, 1, 0},
  {"st_rbx", st_rbx, first, 0, 0u, 1, 0},
  {"st_rbp", st_rbp, first, 0, 0u, 1, 0},
  {"st_r12", st_r12, first, 0, 0u, 1, 0},
  {"st_r15", st_r15, first, 0, 0u, 1, 0},
  {"st_x87", st_x87, first, 0, 0u, 1, 0},
  {"st_df", st_df, first, 0, 0u, 1, 0},
  {"st_canary", st_canary, first, 0, 0u, 1, 0},
  {"st_rsp", st_rsp, first, 0, 0u, 1, 0},
  {"st_ret", st_ret, first, 0, 0u, 1, 0},
  {"st_block", st_block, second, 0, 1u, 1, 0},
  {"st_output", st_output, output, 0, 0u, 1, 1},
};
/* Must equal the number of rows above, since the harness indexes the table up to it. */
const int corla_nroutines = 16;
