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
static str0 u, r;           // the register passed on, the candidate number

// Looks up the type of the variable var into type: 1 found, 0 none, -1 failure.
static int typeofvar(str0 *var) {
  if (!join2c(&key, var, ":")) return -1;
  return first(&vtypes, &type, &key);
}

// The values y and z of one type are live together.
static int recordconflict() {
  if (!join3(&key, &z, ":", &y) || !insert(&conflicts, &key)) return -1;
  if (!join3(&key, &y, ":", &z) || !insert(&conflicts, &key)) return -1;
  return 1;
}

// The value z conflicts with one that holds the register u.
static int followconflict() {
  return join3(&key, &z, ":", &u) && insert(&avoidregs, &key) ? 1 : -1;
}

// Bars the register u to every value that conflicts with y.
static int passonregister() {
  if (!join2c(&prefix, &y, ":")) return 0;
  return walk(&conflicts, &z, &prefix, followconflict) == 1;
}

// The value of the node x + v becomes live.
int allocate_alive() {
  if (valueof(&y, &x, &v) != 1) return -1;
  if (contains(&livevalues, &y)) return 1;
  if (typeofvar(&v) != 1) return -1;
  if (str0_equalc(&type, "flags")) return 1;
  if (allocate_state == 1) {
    if (!join2c(&prefix, &type, ":")) return -1;
    if (walk(&livevaluetypes, &z, &prefix, recordconflict) != 1) return -1;
  }
  if (!insert(&livevalues, &y)) return -1;
  if (!join3(&key, &type, ":", &y) || !insert(&livevaluetypes, &key)) return -1;
  if (allocate_state == 1) return 1;
  int added = insert(&allocated, &y);
  if (!added) return -1;
  if (added == 1) {
    if (registerof(&z, &y) != 1) return -1;
    if (contains(&liveregs, &z)) {
      if (!copyc(&outputline, "error:internal register misassignment:") || !cat(&outputline, &z))
        return -1;
      str0_putline(&outputline);
    }
    if (!insert(&liveregs, &z)) return -1;
    if (str0_equalc(&type, "float80") && (!float80entry(&z) || !insert(&livefloat80regs, &key)))
      return -1;
    return 1;
  }
  // The lowest-numbered register of the type that is free for y.
  if (!copyc(&r, "1")) return -1;
  for (;;) {
    if (!join3(&u, &type, "#", &r)) return -1;
    if (!contains(&liveregs, &u)) {
      if (!join3(&key, &y, ":", &u)) return -1;
      if (!contains(&avoidregs, &key)) break;
    }
    if (!str0_increment(&r, nullptr)) return -1;
  }
  if (!insert(&liveregs, &u)) return -1;
  if (str0_equalc(&type, "float80") && (!float80entry(&u) || !insert(&livefloat80regs, &key)))
    return -1;
  if (!join3(&key, &y, ":", &u) || !insert(&allocations, &key)) return -1;
  return passonregister() ? 1 : -1;
}

// The value of the final read x + v dies.
int allocate_dead() {
  if (valueof(&y, &x, &v) != 1) return -1;
  if (!contains(&livevalues, &y)) return 1;
  erase(&livevalues, &y);
  if (typeofvar(&v) != 1) return -1;
  if (!join3(&key, &type, ":", &y)) return -1;
  erase(&livevaluetypes, &key);
  if (allocate_state == 1) return 1;
  int found = registerof(&z, &y);
  if (found < 0) return -1;
  if (found) {
    erase(&liveregs, &z);
    if (!float80entry(&z)) return -1;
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

// After line n: the float80 values live after it.
int allocate_float80after() {
  return walk(&livefloat80regs, &v, &empty, recordfloat80) == 1;
}

// The walk meets an entry it has passed already: nothing to record.
void allocate_fallthrough() {}

// A constraint of the preallocation: the value in v takes the register in y
// unless it is barred to it or the value has one already.
int preallocate_register() {
  if (!join3(&key, &v, ":", &y)) return -1;
  if (contains(&avoidregs, &key)) return 0;
  int added = insert(&allocated, &v);
  if (!added) return -1;
  if (added == 1) return 0;
  if (!join3(&key, &v, ":", &y) || !insert(&allocations, &key)) return -1;
  if (!copy(&u, &y) || !join2c(&prefix, &v, ":")) return -1;
  if (walk(&conflicts, &z, &prefix, followconflict) != 1) return -1;
  return 0;
}

// reglimitok by line: a walk by the prefix {i}{marker}.
void reglimits_walk(uint64_t i, char marker, int (*callback)()) {
  const char markers[2] = {marker, 0};
  if (!str0_uint64(&reglimitprefix, nullptr, i) || !catc(&reglimitprefix, markers)) nomem();
  if (walk(&reglimitok, &x, &reglimitprefix, callback) != 1) nomem();
}

// Every line is walked.
int reglimits_online(uint64_t) { return 1; }

static void allocate_walk(int state) {
  allocate_state = state;
  clear(&traced);
  clear(&totrace);
  if (walk(&entries, &n, &empty, allocate) != 1) nomem();
}

// First pass: conflicts.
void allocate_conflicts() { allocate_walk(1); }

// Second pass: registers.
void allocate_registers() { allocate_walk(2); }
