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

// Reads standard input to its end and writes the stream: 0, or 111 when the
// input cannot be read or memory runs out reading it (corla-ops.cpp).
int runops();
// Releases everything the parts keep from one run to the next, leaving the
// state a new process has (reset.cpp, for the in-process runner).
void resetops();
// The same for the state of each part, which resetops calls: the driver
// (corla-ops.cpp), the description reader, matching and emission.
void resetdriver(), resetreader(), resetmatching(), resetemission();
// For those: a block of unknown size given back (a block of a slab stays,
// to go with its slab), and a growing text released (growing.cpp).
void dropblock(void *block);
void dropgrowing(growing *g);

// ---------------------------------------------------------------------------
// Driver: the current line and the helpers every part uses.

// driver: the current input line, without its newline, in place in the
// input buffer (never null; not to be changed); all read it
extern str0 inputline;
extern int64_t inputlength;  // driver: the bytes of inputline
extern growing parts;   // driver: where keys of several parts are assembled
extern str0 keyview;    // driver: the key built by makekey, in place (see grow_view)

// keyview = {a}={b}; b may be null. The key is good until parts changes.
int makekey(str0 *a, str0 *b);
// The output not yet handed to standard output: each part writes its lines
// at the end, from where the line begins, and ends each with endline.
extern growing pending;
// Ends the line begun at start in pending: a newline byte in it goes out as
// the NUL byte it was read as, and a newline follows. 1, or 0 when memory
// runs out.
int endline(int64_t start);
// Writes {a}, the n bytes at b, {c} and the dn bytes at d as a line; c and
// d may be null. 1, or 0 when memory runs out.
int writeline(const char *a, const char *b, int64_t n, const char *c, const char *d, int64_t dn);
// The kind of each byte as str0_word gives it: 1 a word byte, -1 a blank, 0
// any other.
inline constexpr struct kindtable {
  signed char kind[256];
  constexpr kindtable() : kind() {
    for (int c = 0; c < 256; ++c)
      kind[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_'
                    ? 1
                : c == ' ' || c == '\t' || c == '\r' || c == '\n' ? -1
                                                                  : 0;
  }
} partkinds;
static inline int partkind(char c) { return partkinds.kind[static_cast<unsigned char>(c)]; }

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
  int32_t text;       // where the descriptor is in the candidate's text
  int32_t textbytes;  // its bytes
  int32_t words;      // where its words are in the candidate's words
  int32_t type;       // where its type is in the candidate's words
  // Where the end of its register-limit line, ={type}#{register}: for each
  // register, is in the candidate's words, and its bytes; -1 for none. Only
  // a read has it, and a write, whose registers are separated by a further
  // ":" as the limits after the record are.
  int32_t limits, limitslength;
  int32_t binding;  // the first binding of its name in vmap order, or -1 for none
  uint8_t kind;     // a descriptorkind
};

// A part of a candidate's pattern that is not a blank.
struct patternword {
  const char *word;   // the part, ending in a NUL
  int64_t n;          // its bytes
  const char *types;  // each type a slot of it takes as +{type} NUL, then a NUL
  uint8_t wordclass;  // 1 if it is in vars, plus 2 if it is in labels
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
  // The parts of its pattern that are not blanks, each as {part} NUL, then
  // +{type} NUL for each key {part}={type} of vartypes and a NUL.
  char *patternparts;
  patternword *patternwords;  // the same by position
  int64_t patterncount;
  // The positions of the pattern words in the order of their keys {p}= (of
  // one word, in position order): the order of the bindings in vmap but for
  // words that occur more than once, whose bindings follow their source
  // words (repeats is then 1).
  int32_t *order;
  int repeats;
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
// A binding of a pattern word p to the source word s at its position.
struct binding {
  const char *p;  // in the candidate, ending in a NUL
  int64_t pn;
  const char *s;  // ending in a NUL
  int64_t sn;
  int free;  // 1 unless made by literal equality
};
// Every binding of the accepted candidate, in ascending unsigned byte order
// of the keys {p}={s}, as a set walks them; equal keys stay. Matching
// provides them, emission reads them.
extern binding *vmap;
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
// 1 once a name of one byte that is not a word byte is declared (emission).
extern int punctuationdeclared;

#endif
