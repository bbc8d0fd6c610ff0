// corla-ops: the instruction matcher. Reads a machine description, a switch
// line and source lines on standard input; writes the operation stream on
// standard output: for every source line the lines of the first syntax line
// that accepts it, or an error line. The description reader (reader.cpp)
// takes the lines up to the switch line; each later line goes through
// matching (match.cpp) and emission (emit.cpp). ops.h holds what they hand
// on. main.cpp holds main and the immediate exit.
#include "ops.h"

str0 inputline;
str0 keyview;

// Set keys and output lines of several parts are assembled here and copied
// into their string once, rather than appended part by part, each append
// taking a new block.
growing parts;

int makekey(str0 *a, str0 *b) {
  parts.length = 0;
  if (!grow_cats(&parts, a) || !grow_catb(&parts, "=", 1) || (b && !grow_cats(&parts, b))) return 0;
  grow_view(&parts, &keyview);
  return 1;
}

int writeline(const char *a, str0 *b, const char *c, str0 *d) {
  parts.length = 0;
  if (!grow_catc(&parts, a) || !grow_cats(&parts, b) || (c && !grow_catc(&parts, c)) ||
      (d && !grow_cats(&parts, d)))
    return 0;
  str0 line;
  grow_view(&parts, &line);
  str0_putline(&line);
  return 1;
}

// Handles inputline as a source line.
static void userline() {
  if (!cutsourceline()) return;
  candidate *accepted = firstaccepting();
  if (accepted)
    emitrecord(accepted);
  else
    unknowninstruction();
}

int runops() {
  for (;;) {
    int r = str0_getline(&inputline, 0);
    if (r == 0) return 0;
    if (r < 0 || r > 2) return 111;
    if (readingfromuser)
      userline();
    else
      syntaxline();
  }
}
