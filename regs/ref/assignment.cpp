// corla-regs, assignment (reference engine): the two passes from the
// entries over the sets, which record the conflicts of the values live
// together and then choose the registers, and the preallocation step.
// Requires: entries, blockbegins, nextinsn (entries), reads, assignments
// (blocks), finalreads, blocklive (tracing), values (numbering), vtypes
// (variables); the walk over the sets (09-allocate.cpp).
// Provides: allocations, float80after; reglimitok by line for the limits.
#include "ref.h"

static critbit0 allocated, conflicts, avoidregs, livevalues, livevaluetypes, liveregs;
static int allocate_state;  // 1: the first pass, 2: the second
static str0 passedreg;   // the register passed on to the values that conflict
static str0 candidate;   // the number of the register tried
static str0 othervalue;  // a value met by a walk of livevaluetypes or conflicts
static str0 valuereg;    // the register of the value
static str0 vartype;     // the type of the variable

// Looks up the type of the variable var into type: 1 found, 0 none, -1 failure.
static int typeofvar(str0 *var) {
  if (!join2c(&key, var, ":")) return -1;
  return first(&vtypes, &vartype, &key);
}

// The values nodevalue and othervalue of one type are live together.
static int recordconflict() {
  if (!join3(&key, &othervalue, ":", &nodevalue) || !insert(&conflicts, &key)) return -1;
  if (!join3(&key, &nodevalue, ":", &othervalue) || !insert(&conflicts, &key)) return -1;
  return 1;
}

// The value othervalue conflicts with one that holds the register passedreg.
static int followconflict() {
  return join3(&key, &othervalue, ":", &passedreg) && insert(&avoidregs, &key) ? 1 : -1;
}

// Bars the register passedreg to every value that conflicts with nodevalue.
static int passonregister() {
  if (!join2c(&prefix, &nodevalue, ":")) return 0;
  return walk(&conflicts, &othervalue, &prefix, followconflict) == 1;
}

// The value of the node allocnodeprefix + allocvar becomes live.
int allocate_alive() {
  if (valueof(&nodevalue, &allocnodeprefix, &allocvar) != 1) return -1;
  if (contains(&livevalues, &nodevalue)) return 1;
  if (typeofvar(&allocvar) != 1) return -1;
  if (str0_equalc(&vartype, "flags")) return 1;
  if (allocate_state == 1) {
    if (!join2c(&prefix, &vartype, ":")) return -1;
    if (walk(&livevaluetypes, &othervalue, &prefix, recordconflict) != 1) return -1;
  }
  if (!insert(&livevalues, &nodevalue)) return -1;
  if (!join3(&key, &vartype, ":", &nodevalue) || !insert(&livevaluetypes, &key)) return -1;
  if (allocate_state == 1) return 1;
  int added = insert(&allocated, &nodevalue);
  if (!added) return -1;
  if (added == 1) {
    if (registerof(&valuereg, &nodevalue) != 1) return -1;
    if (contains(&liveregs, &valuereg)) {
      if (!copyc(&outputline, "error:internal register misassignment:") ||
          !cat(&outputline, &valuereg))
        return -1;
      str0_putline(&outputline);
    }
    if (!insert(&liveregs, &valuereg)) return -1;
    if (str0_equalc(&vartype, "float80") &&
        (!float80entry(&valuereg) || !insert(&livefloat80regs, &key)))
      return -1;
    return 1;
  }
  // The lowest-numbered register of the type that is free for the value.
  if (!copyc(&candidate, "1")) return -1;
  for (;;) {
    if (!join3(&passedreg, &vartype, "#", &candidate)) return -1;
    if (!contains(&liveregs, &passedreg)) {
      if (!join3(&key, &nodevalue, ":", &passedreg)) return -1;
      if (!contains(&avoidregs, &key)) break;
    }
    if (!str0_increment(&candidate, nullptr)) return -1;
  }
  if (!insert(&liveregs, &passedreg)) return -1;
  if (str0_equalc(&vartype, "float80") &&
      (!float80entry(&passedreg) || !insert(&livefloat80regs, &key)))
    return -1;
  if (!join3(&key, &nodevalue, ":", &passedreg) || !insert(&allocations, &key)) return -1;
  return passonregister() ? 1 : -1;
}

// The value of the final read allocnodeprefix + allocvar dies.
int allocate_dead() {
  if (valueof(&nodevalue, &allocnodeprefix, &allocvar) != 1) return -1;
  if (!contains(&livevalues, &nodevalue)) return 1;
  erase(&livevalues, &nodevalue);
  if (typeofvar(&allocvar) != 1) return -1;
  if (!join3(&key, &vartype, ":", &nodevalue)) return -1;
  erase(&livevaluetypes, &key);
  if (allocate_state == 1) return 1;
  int found = registerof(&valuereg, &nodevalue);
  if (found < 0) return -1;
  if (found) {
    erase(&liveregs, &valuereg);
    if (!float80entry(&valuereg)) return -1;
    erase(&livefloat80regs, &key);
  }
  return 1;
}

// A block begins: nothing is live.
void allocate_reset() {
  clear(&livevalues);
  clear(&livevaluetypes);
  clear(&liveregs);
  clear(&livefloat80regs);
}

// After allocline: the float80 values live after it.
int allocate_float80after() {
  return walk(&livefloat80regs, &float80live, &empty, recordfloat80) == 1;
}

// The walk meets an entry it has passed already: nothing to record.
void allocate_fallthrough() {}

// A constraint of the preallocation: the value in limitvalue takes the register in limitfield
// unless it is barred to it or the value has one already.
int preallocate_register() {
  if (!join3(&key, &limitvalue, ":", &limitfield)) return -1;
  if (contains(&avoidregs, &key)) return 0;
  int added = insert(&allocated, &limitvalue);
  if (!added) return -1;
  if (added == 1) return 0;
  if (!join3(&key, &limitvalue, ":", &limitfield) || !insert(&allocations, &key)) return -1;
  if (!copy(&passedreg, &limitfield) || !join2c(&prefix, &limitvalue, ":")) return -1;
  if (walk(&conflicts, &othervalue, &prefix, followconflict) != 1) return -1;
  return 0;
}

// reglimitok by line: a walk by the prefix {i}{marker}.
void reglimits_walk(uint64_t i, char marker, int (*callback)()) {
  const char markers[2] = {marker, 0};
  if (!str0_uint64(&reglimitprefix, nullptr, i) || !catc(&reglimitprefix, markers)) nomem();
  if (walk(&reglimitok, &reglimitrest, &reglimitprefix, callback) != 1) nomem();
}

// Every line is walked.
int reglimits_online(uint64_t) { return 1; }

int limitvalueof() { return valueof(&limitvalue, &reglimitprefix, &limitfield); }

static void allocate_walk(int state) {
  allocate_state = state;
  clear(&traced);
  clear(&totrace);
  if (walk(&entries, &allocline, &empty, allocate) != 1) nomem();
}

// First pass: conflicts.
void allocate_conflicts() { allocate_walk(1); }

// Second pass: registers.
void allocate_registers() { allocate_walk(2); }
