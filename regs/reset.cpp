// Puts corla-regs back in the state of a new process, so that the in-process
// runner of the tests and the fuzzing harness can run one stream after
// another: every string, set, table and scalar that the passes keep is
// released or given its first value, by the reset at the end of the file
// that holds it, and the slabs of the small-block allocator go back to the
// system. A run that ended through nomem may leave its state anywhere in
// between; all of it is covered. A pass that adds process-wide state adds it
// to its file's reset: the reset test of tests/persist fails on any that
// stays behind.
#include "regs.h"

void resetregs() {
  resetlinestore();
  resetvariables();
  resetuses();
  resetentries();
  resetblocks();
  resettracegraph();
  resettracing();
  resetnumbering();
  resetallocate();
  resetassignment();
  resetlimits();
  resetoutput();
  resetoutputbuf();
  resetlinekeys();
  resetstrings();
  str0_getline_release();
  limitmalloc_release();
}
