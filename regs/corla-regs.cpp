// corla-regs: the register allocator. Reads an operation stream on standard
// input, finds its blocks and the flow of every value between them, numbers
// the values, gives each one a register and writes every line back with its
// annotations. Every fact that the passes hand on is a key in a crit-bit set
// (regs.h); each pass lives in its own file, numbered in the order below.
// The tracing, the numbering and the assignment keep their working state in
// standard containers by number, which gives the same sets in linear time;
// their literal forms, walks over the sets themselves, live in ref/ and
// make the reference build of the tests. The routines of the passes take
// no arguments and work on process-wide strings and sets (only the short
// wrappers of library calls, key builders and the routines over numbers
// take any). main.cpp holds main and the immediate exit.
#include <cstdlib>
#include <new>

#include "regs.h"
#include "wipe.h"

str0 inputline, inputfield, inputword, key, prefix, outputline, empty, tracenext;
str0 allocline, allocnodeprefix, allocvar, nodevalue, float80live;
str0 reglimitprefix, reglimitrest, limitfield, limitvalue;

// Runs every pass in order; each ends the process with 111 on a failure.
static void doit() {
  findvars();
  finduses();
  findentries();
  findblocks();
  setview();
  tracing();
  numbering();
  traceview();
  allocate_conflicts();
  preallocations();
  allocate_registers();
  checkreglimits();
  output();
  forgetlinestore();
}

int runregs() {
  // Memory exhaustion in the standard containers ends the run as it does
  // everywhere else.
  std::set_new_handler(nomem);
  if (!readlines()) return 111;
  doit();
  return 0;
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetstrings() {
  wipeall(&allocline, &allocnodeprefix, &allocvar, &empty, &float80live, &inputfield, &inputline,
          &inputword, &key, &limitfield, &limitvalue, &nodevalue, &outputline, &prefix,
          &reglimitprefix, &reglimitrest, &tracenext);
}
