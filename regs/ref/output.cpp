// corla-regs, output (reference engine): the converted line and the
// float80 line of every line, each looked up in the sets by the prefix of
// its line.
// Requires: inputlines (line store), entries (entries), inputregs (uses),
// blocklive, finalreads (tracing), values (numbering), allocations,
// float80after (assignment).
// Provides: the output.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ref.h"

static int convert_state;   // the field of the line being converted
static int printreg_write;  // 1: an entry's input variable, 0: a block entry
static str0 linenum;      // the number of the line being written
static str0 outputvar;    // a variable, delivered by the walks of the line's sets
static str0 outputvalue;  // the value of the node looked up
static str0 outputreg;    // the register of that value

static int outputadd(str0 *piece) { return outputaddl(*piece, str0_length(piece)); }

static int outputaddc(const char *piece) {
  return outputaddl(piece, static_cast<int64_t>(strlen(piece)));
}

// outputline := the line composed; the buffer is emptied.
static int outputjoin() {
  int64_t len = outputlen;
  outputlen = 0;
  return str0_copycl(&outputline, nullptr, outputbuf, len);
}

// s := a + b + c + d (each may be null or empty): a key built in one block.
// The parts are gathered in the output buffer past the line being composed.
static int buildkey(str0 *s, const char *a, const char *b, const char *c, const char *d) {
  int64_t mark = outputlen;
  const char *parts[4] = {a, b, c, d};
  for (const char *part : parts) {
    if (part && !outputaddc(part)) {
      outputlen = mark;
      return 0;
    }
  }
  int ok = str0_copycl(s, nullptr, outputbuf + mark, outputlen - mark);
  outputlen = mark;
  return ok;
}

// The registers of the values met so far, by value number: null while not
// looked up, valuenoregister for a value without one. A value is met on
// every line that reads it, so its register is looked up only once.
static str0 *valueregisters;
static int64_t valueregistersroom;
static char valuenoregister[1];

// Looks up the register of the value outputvalue into outputreg: 1 found, 0 none, -1 failure.
static int outputregister() {
  // Value numbers are decimal counts from 0; any other text (leading zeros,
  // more than nine digits) is looked up every time.
  int64_t i = 0, len = 0;
  for (; outputvalue && outputvalue[len]; ++len) {
    if (outputvalue[len] < '0' || outputvalue[len] > '9' || len == 9)
      return registerof(&outputreg, &outputvalue);
    i = i * 10 + (outputvalue[len] - '0');
  }
  if (len == 0 || (len > 1 && outputvalue[0] == '0')) return registerof(&outputreg, &outputvalue);
  if (i >= valueregistersroom) {
    int64_t room = valueregistersroom ? valueregistersroom : 1024;
    while (room <= i) room *= 2;
    str0 *bigger = static_cast<str0 *>(realloc(valueregisters, sizeof(str0) * room));
    if (!bigger) return -1;
    memset(bigger + valueregistersroom, 0, sizeof(str0) * (room - valueregistersroom));
    valueregisters = bigger;
    valueregistersroom = room;
  }
  if (!valueregisters[i]) {
    int found = registerof(&outputreg, &outputvalue);
    if (found < 0) return -1;
    if (!found) {
      valueregisters[i] = valuenoregister;
      return 0;
    }
    if (!copy(&valueregisters[i], &outputreg)) return -1;
    return 1;
  }
  if (valueregisters[i] == valuenoregister) return 0;
  return copy(&outputreg, &valueregisters[i]) ? 1 : -1;
}

// The node of the last lookup and its answer. An item "inplace>{var}" and the
// read "<{var}" of the same line name the same node, which is then looked up
// once. In the output loop only outputnode sets outputvalue and outputreg, so they still hold
// that node's value and register.
static str0 outputnodekey;
static int outputnodefound;

// Looks up the value of the node in key into outputvalue and, if it has one, the
// register of that value into outputreg: 2 both found, 1 only the value, 0 none,
// -1 failure.
static int outputnode() {
  if (outputnodekey && str0_equal(&key, &outputnodekey)) return outputnodefound;
  str0_free(&outputnodekey, nullptr);
  int found = first(&values, &outputvalue, &key);
  if (found <= 0) return found;
  std::swap(key, outputnodekey);
  found = outputregister();
  if (found < 0) return -1;
  outputnodefound = found + 1;
  return outputnodefound;
}

static int convertword_state;
static char convertword_marker;  // '<' or '>': the marker of the node key

static int convertword(int) {
  if (convertword_state == 0 || convertword_state == 2) {
    if (str0_equalc(&inputword, "inplace")) {
      convertword_state = 2;
      return 1;
    }
    if (str0_equalc(&inputword, "<") || str0_equalc(&inputword, ">")) {
      convertword_marker = convertword_state == 2 ? '<' : inputword[0];
      convertword_state = 10;
      return 1;
    }
    return 0;
  }
  const char marker[2] = {convertword_marker, 0};
  if (!buildkey(&key, linenum, marker, inputword, ":")) return -1;
  int found = outputnode();
  if (found < 0) return -1;
  if (found == 2 &&
      (!outputaddc("#") || !outputadd(&outputvalue) || !outputaddc("=") || !outputadd(&outputreg)))
    return -1;
  return 0;
}

static int convert() {
  switch (convert_state) {
    case 0:
      convert_state = 1;
      return outputadd(&inputfield) ? 1 : -1;
    case 1:
      convert_state = 2;
      return outputaddc(":") && outputadd(&inputfield) ? 1 : -1;
  }
  if (!outputaddc(":") || !outputadd(&inputfield)) return -1;
  // A field whose first byte is neither a marker nor the start of "inplace"
  // has a first word that ends it, so its words need not be cut.
  char c = inputfield ? inputfield[0] : 0;
  if (c != '<' && c != '>' && c != 'i') return 1;
  convertword_state = 0;
  return words(&inputword, &inputfield, convertword) < 0 ? -1 : 1;
}

// live<{var}#{value}={reg}: for a block entry, >{var}#{value}={reg}: for an
// entry's input variable; the variable is in outputvar.
static int printreg() {
  if (!outputaddc(printreg_write ? ">" : "live<") || !outputadd(&outputvar)) return -1;
  if (!buildkey(&key, linenum, printreg_write ? ">" : "=", outputvar, ":")) return -1;
  int found = outputnode();
  if (found < 0) return -1;
  if (found && (!outputaddc("#") || !outputadd(&outputvalue))) return -1;
  if (found == 2 && (!outputaddc("=") || !outputadd(&outputreg))) return -1;
  return outputaddc(":") ? 1 : -1;
}

static int printkill() {
  return outputaddc("kill>") && outputadd(&outputvar) && outputaddc(":") ? 1 : -1;
}

static int printlivevalues() {
  return outputaddc("<") && outputadd(&outputvar) && outputaddc(":") ? 1 : -1;
}

// Two lines for every stored line. linenum counts up in place, and prefix is linenum and
// one marker byte, which is changed in place for each walk.
void output() {
  if (!copyc(&linenum, "0")) nomem();
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    if (i && !str0_increment(&linenum, nullptr)) nomem();
    if (!join2c(&prefix, &linenum, ":")) nomem();
    char *marker = prefix + str0_length(&linenum);
    if (first(&inputlines, &inputline, &prefix) != 1) nomem();
    convert_state = 0;
    if (colon(&inputfield, &inputline, convert) != 1) nomem();
    printreg_write = 0;
    *marker = '=';
    if (walk(&blocklive, &outputvar, &prefix, printreg) != 1) nomem();
    if (contains(&entries, &linenum)) {
      printreg_write = 1;
      if (walk(&inputregs, &outputvar, &empty, printreg) != 1) nomem();
    }
    *marker = '<';
    if (walk(&finalreads, &outputvar, &prefix, printkill) != 1) nomem();
    if (!outputjoin()) nomem();
    str0_putline(&outputline);
    if (!outputaddc("op:livefloat80:")) nomem();
    *marker = ':';
    if (walk(&float80after, &outputvar, &prefix, printlivevalues) != 1) nomem();
    if (!outputjoin()) nomem();
    str0_putline(&outputline);
  }
}
