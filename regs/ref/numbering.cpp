// corla-regs, numbering (reference engine): from every assignment, read and
// live block entry in turn, the number of its value to every node connected
// to it in assignusegraph.
// Requires: assignments, reads (blocks), assignusegraph (blocks, tracing),
// blockvisible, blocklive (tracing).
// Provides: values, valueof.
#include "ref.h"

critbit0 values;

static str0 tracenode;  // the node taken from totrace
static str0 numberstart;  // the node a numbering starts from, delivered by the walks
static str0 value;        // counter of the numbering

// Gives the number in value to every node connected to the node in numberstart, unless
// it has one already, then advances the counter.
static int tracevalue() {
  if (contains(&traced, &numberstart)) return 1;
  if (!insert(&totrace, &numberstart)) return -1;
  for (;;) {
    int found = first(&totrace, &tracenode, &empty);
    if (found < 0) return -1;
    if (!found) return str0_increment(&value, nullptr) ? 1 : -1;
    erase(&totrace, &tracenode);
    if (contains(&blockvisible, &tracenode) && !contains(&blocklive, &tracenode)) continue;
    if (contains(&traced, &tracenode)) continue;
    if (!insert(&traced, &tracenode)) return -1;
    if (!join3(&key, &tracenode, ":", &value) || !insert(&values, &key)) return -1;
    if (!join2c(&prefix, &tracenode, ":")) return -1;
    if (walk(&assignusegraph, &tracenext, &prefix, addtotrace) != 1) return -1;
  }
}

void numbering() {
  clear(&traced);
  clear(&totrace);
  if (!copyc(&value, "0")) nomem();
  if (walk(&assignments, &numberstart, &empty, tracevalue) != 1) nomem();
  if (walk(&reads, &numberstart, &empty, tracevalue) != 1) nomem();
  if (walk(&blocklive, &numberstart, &empty, tracevalue) != 1) nomem();
}

// Looks up the value of the node {pre}{var} into out: 1 found, 0 none, -1 failure.
int valueof(str0 *out, str0 *pre, str0 *var) {
  if (!copy(&key, pre) || !cat(&key, var) || !catc(&key, ":")) return -1;
  return first(&values, out, &key);
}
