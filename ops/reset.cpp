// Puts corla-ops back in the state of a new process, so that the in-process
// runner of the tests and the fuzzing harness can run one input after
// another: every string, set, table and growing text the parts keep is
// released, the scalars take their first values, and the slabs of the
// small-block allocator go back to the system. A run that ended through
// nomem may leave its state anywhere in between; all of it is covered.
#include <initializer_list>

#include "hash0.h"
#include "ops.h"

// The state of the parts, process-wide so that this file reaches it.
extern str0 output, jumpto, operand, itemtext, vmapitem, reglimit, outputline;  // emission
extern growing outputtext, reglimittext;
extern int fallthrough;
extern critbit0 vtype, isio, callerregs, inputregs, outputregs;
extern str0 stackarguses, countkey, count, vartype, callerreg, regnumber;
extern hash0 declarations;
extern critbit0 *countset;
extern str0 requiredflag, shapekey, word, result, opflag, slottype;  // matching
extern str0 descriptorname, descriptortype, empty, sourceword, sourcetype, tryop5_word;
extern growing flagtext, keytext, sourcewords, wordtext, cuttext, opflagtext, bindingtext,
    vmaptext;
extern critbit0 vartypes, vars, labels, opflags;
extern hash0 shapes;
extern shape *compiling;
extern int64_t compiled;
extern char *tryop_patternparts;
extern str0 inputfield, inputword, tallyflags_result, callertype, callercount, callerkey,
    opkey;  // description reader
extern growing tallytext, readerkeytext;
extern int tallyflags2_state, syntaxline_state;

namespace {

// A block of unknown size: freed unless it lies in a slab, which goes back
// to the system with the rest below.
void drop(void *block) { limitmalloc_close(0, -1, block); }
void drop(str0 *s) {
  drop(static_cast<void *>(*s));
  *s = nullptr;
}
void drop(growing *g) {
  drop(static_cast<void *>(g->bytes));
  *g = {nullptr, 0, 0};
}
void drop(critbit0 *set) { critbit0_clear(set, 0); }

// The shapes and their candidates (matching). The sets of the candidate examined last
// are still in vartypes, vars, labels and opflags unless its examination
// failed: those are left to the candidate.
void dropshapes() {
  for (int64_t i = 0; i < shapes.room; ++i) {
    if (!shapes.slots[i].key) continue;
    shape *s = static_cast<shape *>(shapes.slots[i].value);
    for (int64_t k = 0; k < s->count; ++k) {
      candidate *c = &s->candidates[k];
      for (critbit0 *own : {&vartypes, &vars, &labels, &opflags})
        if (*own == c->vartypes || *own == c->vars || *own == c->labels || *own == c->opflags)
          *own = nullptr;
      for (critbit0 *set : {&c->vartypes, &c->vars, &c->labels, &c->opflags}) drop(set);
      for (void *block : {static_cast<void *>(c->text), static_cast<void *>(c->descriptors),
                          static_cast<void *>(c->words), static_cast<void *>(c->patternparts)})
        drop(block);
    }
    drop(s->candidates);
    drop(s->key);
    drop(static_cast<void *>(s));
  }
  hash0_clear(&shapes, 0);
}

}  // namespace

void resetops() {
  // Views into other blocks: forgotten only.
  for (str0 *view : {&keyview, &output, &operand, &itemtext, &vmapitem, &reglimit, &shapekey,
                     &word, &opflag, &descriptorname, &descriptortype, &empty, &sourceword,
                     &sourcetype, &tryop5_word, &opkey})
    *view = nullptr;
  vmap = nullptr;
  vmapcount = 0;
  tryop_patternparts = nullptr;
  countset = nullptr;
  compiling = nullptr;
  // A shape whose examination failed was never put in shapes: its blocks
  // stay unreleased until the slabs go, below (only after memory ran out).
  dropshapes();
  compiled = 0;
  hash0_clear(&declarations, 0);
  for (str0 *s : {&inputline, &jumpto, &outputline, &stackarguses, &countkey, &count, &vartype,
                  &callerreg, &regnumber, &requiredflag, &result, &slottype, &inputfield,
                  &inputword, &tallyflags_result, &callertype, &callercount, &callerkey,
                  &stackargusescaller})
    drop(s);
  for (growing *g : {&parts, &outputtext, &reglimittext, &flagtext, &keytext, &sourcewords,
                     &wordtext, &cuttext, &opflagtext, &bindingtext, &vmaptext, &tallytext,
                     &readerkeytext})
    drop(g);
  for (critbit0 *set : {&op, &caller, &stacktypes, &requiredflags, &vtype, &isio, &callerregs,
                        &inputregs, &outputregs, &vartypes, &vars, &labels, &opflags})
    drop(set);
  readingfromuser = 0;
  flagstackargusescaller = 0;
  fallthrough = 0;
  tallyflags2_state = 0;
  syntaxline_state = 0;
  str0_getline_release();
  limitmalloc_release();
}
