// corla-regs, tracing (reference engine): the three modes of
// traceassignment, each a walk of its set, every trace a walk of the sets
// from its own start node.
// Requires: assignments, reads, usegraph, blockkilled (blocks, keepsets),
// nextinsn, blockbegins (entries), blockends, blockleaps (blocks).
// Provides: finalreads, blockvisible, blocklive, and the links into
// assignusegraph; keepsets = 1.
#include "ref.h"

// This engine reads the sets that the analysis keeps for it.
const int keepsets = 1;

critbit0 finalreads, blockvisible, blocklive;

static int traceassignment_state;
static str0 traceinsn;  // the line of the node last examined
static str0 tracenode;  // the node taken from totrace

// s := a + sep + b + ":" + c + sep + d: an edge between two nodes.
static int edge(str0 *s, str0 *a, const char *sep1, str0 *b, str0 *c, const char *sep2,
                str0 *d) {
  return joinparts(s, {part(a), sep1, part(b), ":", part(c), sep2, part(d)});
}

static int traceword_state;
static str0 tracestatus, tracevar;  // the other parts of the node last examined

// Keeps the first three parts of a node; stops at a fourth. The variable is
// emptied at the first part, so a node of two parts (one of the empty
// variable) has the empty variable, not the one of the node split before it.
static int traceword(int) {
  switch (traceword_state) {
    case 0:
      if (!copy(&traceinsn, &y)) return -1;
      str0_free(&tracevar, nullptr);
      break;
    case 1:
      if (!copy(&tracestatus, &y)) return -1;
      break;
    case 2:
      if (!copy(&tracevar, &y)) return -1;
      break;
    default:
      return 0;
  }
  ++traceword_state;
  return 1;
}

// The value leaving block end traceinsn reaches the entry of successor y.
static int connectblocks() {
  if (!contains(&blockbegins, &y)) return 1;
  if (!join3(&key, &y, "=", &tracevar) || !insert(&totrace, &key)) return -1;
  if (!edge(&key, &traceinsn, "=", &tracevar, &y, "=", &tracevar) || !insert(&assignusegraph, &key))
    return -1;
  if (!edge(&key, &y, "=", &tracevar, &traceinsn, "=", &tracevar) || !insert(&assignusegraph, &key))
    return -1;
  return 1;
}

// Follows the flow of the value at the node in v, in the mode of
// traceassignment_state: 0 links the reads an assignment reaches, 1 finds
// whether a read is final, 2 finds whether a block entry is live.
static int traceassignment() {
  int firsttaken = 1;
  clear(&traced);
  clear(&totrace);
  if (!insert(&totrace, &v)) return -1;
  for (;; firsttaken = 0) {
    int found = first(&totrace, &tracenode, &empty);
    if (found < 0) return -1;
    if (!found) {
      if (traceassignment_state == 1 && !insert(&finalreads, &v)) return -1;
      return 1;
    }
    erase(&totrace, &tracenode);
    if (traceassignment_state == 1 && !firsttaken && str0_equal(&tracenode, &v)) return 1;
    int added = insert(&traced, &tracenode);
    if (!added) return -1;
    if (added == 1) continue;
    traceword_state = 0;
    int split = words(&y, &tracenode, traceword);
    if (split < 0) return -1;
    if (split == 1) {
      if (str0_equalc(&tracestatus, "<")) {
        if (traceassignment_state == 2) return insert(&blocklive, &v) ? 1 : -1;
        if (traceassignment_state == 1 && !firsttaken) return 1;
        if (traceassignment_state == 0) {
          if (!join3(&key, &v, ":", &tracenode) || !insert(&assignusegraph, &key)) return -1;
          if (!join3(&key, &tracenode, ":", &v) || !insert(&assignusegraph, &key)) return -1;
        }
      } else if (str0_equalc(&tracestatus, "=")) {
        if (contains(&blockends, &traceinsn)) {
          if (!join2c(&x, &traceinsn, ":")) return -1;
          if (walk(&nextinsn, &y, &x, connectblocks) != 1) return -1;
        }
        if (contains(&blockbegins, &traceinsn)) {
          if (!insert(&blockvisible, &tracenode)) return -1;
          if (!contains(&blockkilled, &tracenode)) {
            if (!join2c(&x, &traceinsn, ":")) return -1;
            found = first(&blockleaps, &next, &x);
            if (found < 0) return -1;
            if (found) {
              if (!join3(&key, &next, "=", &tracevar) || !insert(&totrace, &key)) return -1;
              if (!edge(&key, &traceinsn, "=", &tracevar, &next, "=", &tracevar) ||
                  !insert(&assignusegraph, &key))
                return -1;
              if (!edge(&key, &next, "=", &tracevar, &traceinsn, "=", &tracevar) ||
                  !insert(&assignusegraph, &key))
                return -1;
            }
          }
        }
      }
    }
    if (!join2c(&x, &tracenode, ":")) return -1;
    if (walk(&usegraph, &y, &x, addtotrace) != 1) return -1;
  }
}

void tracing() {
  traceassignment_state = 0;
  if (walk(&assignments, &v, &empty, traceassignment) != 1) nomem();
  traceassignment_state = 1;
  if (walk(&reads, &v, &empty, traceassignment) != 1) nomem();
  traceassignment_state = 2;
  if (walk(&blockvisible, &v, &empty, traceassignment) != 1) nomem();
}
