// corla-regs, assignment: the walk from an entry over the sets, which both
// engines share (the reference engine for both passes, the shipped one when
// its keys are not all of lines), and the keys it makes.
// Requires: nextinsn, blockbegins (entries), reads, assignments (blocks),
// finalreads, blocklive (tracing, numbering), the steps of the engine
// (allocate_reset, allocate_alive, allocate_dead, allocate_float80after).
// Provides: float80after, allocate, registerof, float80entry, addtotrace.
#include "regs.h"
#include "wipe.h"

static str0 nextline;  // the number of the line after allocline

critbit0 traced, totrace, allocations, livefloat80regs, float80after;

int addtotrace() { return insert(&totrace, &tracenext) ? 1 : -1; }

// Looks up the register of the value val into out: 1 found, 0 none, -1 failure.
int registerof(str0 *out, str0 *val) {
  if (!join2c(&key, val, ":")) return -1;
  return first(&allocations, out, &key);
}

// key := {var}#{value}={reg}, an entry of livefloat80regs.
int float80entry(str0 *reg) {
  return copy(&key, &allocvar) && catc(&key, "#") && cat(&key, &nodevalue) && catc(&key, "=") &&
         cat(&key, reg);
}

int recordfloat80() {
  return join3(&key, &allocline, ":", &float80live) && insert(&float80after, &key) ? 1 : -1;
}

// Walks the keys of a set that belong to allocline, with the prefix
// allocline + marker in allocnodeprefix, calling the routine for each
// variable (in allocvar).
static int allocate_line(critbit0 *set, const char *marker, int (*callback)()) {
  if (!join2c(&allocnodeprefix, &allocline, marker)) return 0;
  return walk(set, &allocvar, &allocnodeprefix, callback) == 1;
}

// Walks the lines from the entry line in allocline, in the mode of the pass.
int allocate() {
  if (contains(&traced, &allocline)) {
    if (!copyc(&outputline, "error:falling through entry:") || !cat(&outputline, &allocline))
      return -1;
    str0_putline(&outputline);
    allocate_fallthrough();
    return 1;
  }
  for (;;) {
    if (!contains(&traced, &allocline)) {
      if (!insert(&traced, &allocline)) return -1;
      if (contains(&blockbegins, &allocline)) {
        allocate_reset();
      }
      if (!allocate_line(&blocklive, "=", allocate_alive)) return -1;
      if (!allocate_line(&reads, "<", allocate_alive)) return -1;
      if (!allocate_line(&finalreads, "<", allocate_dead)) return -1;
      if (!allocate_line(&assignments, ">", allocate_alive)) return -1;
      if (!allocate_float80after()) return -1;
      if (!join2c(&prefix, &allocline, ":")) return -1;
      if (walk(&nextinsn, &tracenext, &prefix, addtotrace) != 1) return -1;
      if (!copy(&nextline, &allocline) || !str0_increment(&nextline, nullptr)) return -1;
      if (!join3(&key, &allocline, ":", &nextline)) return -1;
      if (contains(&nextinsn, &key)) {
        if (!copy(&allocline, &nextline)) return -1;
        continue;
      }
    }
    int found = first(&totrace, &allocline, &empty);
    if (found < 0) return -1;
    if (!found) return 1;
    erase(&totrace, &allocline);
  }
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetallocate() {
  wipeall(&allocations, &float80after, &livefloat80regs, &nextline, &totrace, &traced);
}
