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
static str0 tracestart;  // the node a trace starts from, delivered by the walk of its mode
static str0 tracepart;   // a word of the node being examined
static str0 nodeprefix;  // {node}: or {line}: of a walk from the node examined
static str0 successor;   // a successor of the line examined that begins a block
static str0 leapend;     // the end line of the block that the line examined begins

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
      if (!copy(&traceinsn, &tracepart)) return -1;
      str0_free(&tracevar, nullptr);
      break;
    case 1:
      if (!copy(&tracestatus, &tracepart)) return -1;
      break;
    case 2:
      if (!copy(&tracevar, &tracepart)) return -1;
      break;
    default:
      return 0;
  }
  ++traceword_state;
  return 1;
}

// The value leaving block end traceinsn reaches the entry of successor.
static int connectblocks() {
  if (!contains(&blockbegins, &successor)) return 1;
  if (!join3(&key, &successor, "=", &tracevar) || !insert(&totrace, &key)) return -1;
  if (!edge(&key, &traceinsn, "=", &tracevar, &successor, "=", &tracevar) ||
      !insert(&assignusegraph, &key))
    return -1;
  if (!edge(&key, &successor, "=", &tracevar, &traceinsn, "=", &tracevar) ||
      !insert(&assignusegraph, &key))
    return -1;
  return 1;
}

// Follows the flow of the value at the node in tracestart, in the mode of
// traceassignment_state: 0 links the reads an assignment reaches, 1 finds
// whether a read is final, 2 finds whether a block entry is live.
static int traceassignment() {
  int firsttaken = 1;
  clear(&traced);
  clear(&totrace);
  if (!insert(&totrace, &tracestart)) return -1;
  for (;; firsttaken = 0) {
    int found = first(&totrace, &tracenode, &empty);
    if (found < 0) return -1;
    if (!found) {
      if (traceassignment_state == 1 && !insert(&finalreads, &tracestart)) return -1;
      return 1;
    }
    erase(&totrace, &tracenode);
    if (traceassignment_state == 1 && !firsttaken && str0_equal(&tracenode, &tracestart)) return 1;
    int added = insert(&traced, &tracenode);
    if (!added) return -1;
    if (added == 1) continue;
    traceword_state = 0;
    int split = words(&tracepart, &tracenode, traceword);
    if (split < 0) return -1;
    if (split == 1) {
      if (str0_equalc(&tracestatus, "<")) {
        if (traceassignment_state == 2) return insert(&blocklive, &tracestart) ? 1 : -1;
        if (traceassignment_state == 1 && !firsttaken) return 1;
        if (traceassignment_state == 0) {
          if (!join3(&key, &tracestart, ":", &tracenode) || !insert(&assignusegraph, &key))
            return -1;
          if (!join3(&key, &tracenode, ":", &tracestart) || !insert(&assignusegraph, &key))
            return -1;
        }
      } else if (str0_equalc(&tracestatus, "=")) {
        if (contains(&blockends, &traceinsn)) {
          if (!join2c(&nodeprefix, &traceinsn, ":")) return -1;
          if (walk(&nextinsn, &successor, &nodeprefix, connectblocks) != 1) return -1;
        }
        if (contains(&blockbegins, &traceinsn)) {
          if (!insert(&blockvisible, &tracenode)) return -1;
          if (!contains(&blockkilled, &tracenode)) {
            if (!join2c(&nodeprefix, &traceinsn, ":")) return -1;
            found = first(&blockleaps, &leapend, &nodeprefix);
            if (found < 0) return -1;
            if (found) {
              if (!join3(&key, &leapend, "=", &tracevar) || !insert(&totrace, &key)) return -1;
              if (!edge(&key, &traceinsn, "=", &tracevar, &leapend, "=", &tracevar) ||
                  !insert(&assignusegraph, &key))
                return -1;
              if (!edge(&key, &leapend, "=", &tracevar, &traceinsn, "=", &tracevar) ||
                  !insert(&assignusegraph, &key))
                return -1;
            }
          }
        }
      }
    }
    if (!join2c(&nodeprefix, &tracenode, ":")) return -1;
    if (walk(&usegraph, &tracenext, &nodeprefix, addtotrace) != 1) return -1;
  }
}

void tracing() {
  traceassignment_state = 0;
  if (walk(&assignments, &tracestart, &empty, traceassignment) != 1) nomem();
  traceassignment_state = 1;
  if (walk(&reads, &tracestart, &empty, traceassignment) != 1) nomem();
  traceassignment_state = 2;
  if (walk(&blockvisible, &tracestart, &empty, traceassignment) != 1) nomem();
}
