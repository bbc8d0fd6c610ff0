// Puts corla-ops back in the state of a new process, so that the in-process
// runner of the tests and the fuzzing harness can run one input after
// another: every string, set, table and growing text the parts keep is
// released and the scalars take their first values, by the reset at the end
// of each part's file, and the slabs of the small-block allocator go back to
// the system. A run that ended through nomem may leave its state anywhere in
// between; all of it is covered. A part that adds process-wide state adds it
// to its file's reset: the reset test of tests/persist fails on any that
// stays behind.
#include "ops.h"

void resetops() {
  resetmatching();
  resetemission();
  resetreader();
  resetdriver();
  str0_getline_release();
  limitmalloc_release();
}
