// What the parts of corla-ops hand on: the driver (corla-ops.cpp), the
// description reader (reader.cpp), matching (match.cpp) and emission
// (emit.cpp). Each line says which part provides a name and which read it.
#ifndef CORLA_OPS_OPS_H
#define CORLA_OPS_OPS_H

#include <cstdint>

#include "critbit0.h"
#include "growing.h"
#include "str0.h"

// Ends the process at once, without flushing standard output.
[[noreturn]] void nomem();

// ---------------------------------------------------------------------------
// Driver: the current line and the helpers every part uses.

// driver: the current input line, without its newline, in place in the
// input buffer (never null; not to be changed); all read it
extern str0 inputline;
extern int64_t inputlength;  // driver: the bytes of inputline
extern growing parts;   // driver: where keys and lines of several parts are assembled
extern str0 keyview;    // driver: the key built by makekey, in place (see grow_view)

// keyview = {a}={b}; b may be null. The key is good until parts changes.
int makekey(str0 *a, str0 *b);
// Writes {a}{b}{c}{d} as a line; c and d may be null.
int writeline(const char *a, str0 *b, const char *c, str0 *d);
// Appends the shape of a part of the kind str0_word gives to key: "x" for an
// identifier run, nothing for a blank, the byte itself otherwise. 1, or -1
// when memory runs out. The reader and matching build their keys alike.
static inline int addshape(growing *key, int kind, str0 *part) {
  if (kind == -1) return 1;
  if (kind == 1) return grow_catc(key, "x") ? 1 : -1;
  return grow_cats(key, part) ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Description reader: syntax lines and directives, until the switch line.

// Handles inputline as a line of the machine description.
void syntaxline();

extern int readingfromuser;         // reader: 1 after the switch line; the driver reads it
extern critbit0 op;                 // reader: op{shape}_{tally}0:{syntax line}; matching reads it
extern critbit0 caller;             // reader: {type}:{k}={register}; emission reads it
extern critbit0 stacktypes;         // reader: {type}; emission reads it
extern str0 stackargusescaller;     // reader: {type}#{register}; emission reads it
extern int flagstackargusescaller;  // reader: 1 once it is given; emission reads it

// ---------------------------------------------------------------------------
// Matching: the source line's words, and the first candidate that takes them.

// What a descriptor of a syntax line is, by its first part and the parts
// after it. A descriptor of no kind says nothing; one cut short says what
// its parts say.
enum descriptorkind : uint8_t {
  kind_none,
  kind_read,           // <x=type#r,r...: read item, input register limits
  kind_write,          // >x=type#r,r...: write item, output register limits
  kind_inplace,        // inplace>x=type: in-place write item
  kind_flagread,       // <?...: the text as the item (its name is "?")
  kind_flagwrite,      // >?...: the text as the item, "kill" before it unless requested
  kind_text,           // asm... or fpstack...: the text as the item
  kind_var,            // var/x=type: type line and declaration
  kind_caller,         // caller/x: caller register lines
  kind_input,          // input/x: input register line
  kind_output,         // output/x: output register line
  kind_enter,          // enter/x: enter line
  kind_label,          // label/x: label line
  kind_jump,           // jump/x: the jump target
  kind_leave,          // leave: leave line
  kind_nofallthrough,  // nofallthrough: the jump line is a goto line
  kind_free,           // #x: x binds to any untyped word
};

// A descriptor, parsed once when its candidate is examined.
struct descriptor {
  int32_t text;   // where the descriptor is in the candidate's text
  int32_t words;  // where its words are in the candidate's words
  uint8_t kind;   // a descriptorkind
};

// A candidate of a shape, examined once: what it requires and offers depends
// only on its own text, and the description does not change once source lines
// are read.
struct candidate {
  char *text;     // the candidate, {tally}0:{syntax line}, with every colon made a NUL
  char *pattern;  // its pattern, in text
  descriptor *descriptors;
  int64_t descriptorcount;
  // The words of each descriptor: its name (the pattern word x), its type
  // and its registers, as far as it has them, each ending in a NUL; an absent
  // name or type is empty, and an empty string ends the registers. A part is
  // never empty.
  char *words;
  // The parts of its pattern that are not blanks, each as {class}{part} NUL,
  // the class '0' plus 1 if the part is in vars and 2 if it is in labels,
  // then +{type} NUL for each key {part}={type} of vartypes and a NUL; an
  // empty string ends them.
  char *patternparts;
  critbit0 vartypes, vars, labels, opflags;
};

// Reads inputline as a source line: its flag requests, its words after the
// last "?" and its look-up key. 0 for a line without such words, which
// writes nothing; 1 otherwise.
int cutsourceline();
// The first candidate of the source line's shape that accepts it, with its
// bindings in vmap; null when none does.
candidate *firstaccepting();

extern critbit0 requiredflags;  // matching: >?{flag} for each flag requested; emission reads it
// Every binding {p}={s} of the accepted candidate, as pointers to the keys
// in ascending unsigned byte order, a key before its extensions, as a set
// walks them; equal keys stay, and the key is of a free binding if any of
// them is, which the byte before each key says ('1' free). Matching
// provides them, emission reads them.
extern char **vmap;
extern int64_t vmapcount;

// ---------------------------------------------------------------------------
// Emission: the lines of the accepted candidate.

// Writes the lines of the accepted candidate c.
void emitrecord(candidate *c);
// Writes the error line of a source line that no candidate accepts.
void unknowninstruction();

// The smallest key {s}={type} of the declarations, for the n bytes of {s}
// at name, or null when s is not declared. Emission declares; matching
// reads.
const char *declaredtype(const char *name, int64_t n);

#endif
