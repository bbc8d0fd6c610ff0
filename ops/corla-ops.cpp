// corla-ops: the instruction matcher. Reads a machine description, a switch
// line and source lines on standard input; writes the operation stream on
// standard output: for every source line the lines of the first syntax line
// that accepts it, or an error line.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "critbit0.h"
#include "hash0.h"
#include "str0.h"

// Ends the process at once, without flushing standard output.
[[noreturn]] static void nomem() { _exit(111); }

// Growing text. Appending to a byte string copies the whole string, which is
// quadratic when a line of several megabytes is built word by word; texts
// that grow by many small pieces are assembled here, in a block whose room
// doubles, and copied into their byte string once. Each routine returns 1 on
// success and 0 when memory runs out.
struct growing {
  char *bytes;     // a block of room + 1 bytes, or null
  int64_t length;  // bytes in use
  int64_t room;
};

// Makes room for n more bytes.
[[gnu::noinline]] static int grow_room(growing *g, int64_t n) {
  int64_t room = g->room ? g->room : 64;
  while (room - g->length < n && room < limitmalloc_cap / 2) room *= 2;
  if (room - g->length < n) room = limitmalloc_cap - 1;
  if (room - g->length < n) return 0;
  char *bytes = static_cast<char *>(limitmalloc_open(0, room + 1));
  if (!bytes) return 0;
  if (g->length) memcpy(bytes, g->bytes, static_cast<size_t>(g->length));
  limitmalloc_close(0, g->room + 1, g->bytes);
  g->bytes = bytes;
  g->room = room;
  return 1;
}

// The length of a text. Most texts measured here are a few bytes long, for
// which a plain loop beats a call.
static int64_t textlength(const char *text) {
  for (int64_t i = 0; i < 16; ++i)
    if (!text[i]) return i;
  return 16 + static_cast<int64_t>(strlen(text + 16));
}

static int grow_catb(growing *g, const char *text, int64_t n) {
  if (n > g->room - g->length && !grow_room(g, n)) return 0;
  // Most pieces are a few bytes long, for which a plain loop beats a call.
  // The destination is held apart, as the stores could otherwise change g.
  char *to = g->bytes + g->length;
  if (n <= 16) {
    for (int64_t i = 0; i < n; ++i) to[i] = text[i];
  } else {
    memcpy(to, text, static_cast<size_t>(n));
  }
  g->length += n;
  return 1;
}

static int grow_cats(growing *g, str0 *s) { return grow_catb(g, *s, *s ? textlength(*s) : 0); }
static int grow_catc(growing *g, const char *text) {
  return grow_catb(g, text, static_cast<int64_t>(strlen(text)));
}
static int grow_copyc(growing *g, const char *text) {
  g->length = 0;
  return grow_catc(g, text);
}
// Copies the text into the byte string s.
static int grow_tostr(growing *g, str0 *s) { return str0_copycl(s, 0, g->bytes, g->length); }
// Makes *view show the text in place, without a copy: for the routines that
// only read the string they are given (set look-ups, and insertion, which
// copies the key). The view is never released or changed through, and is
// good until g changes.
static void grow_view(growing *g, str0 *view) {
  if (g->bytes) g->bytes[g->length] = 0;
  *view = g->bytes;
}
// ---------------------------------------------------------------------------
// Driver and machine-description reader

static str0 inputline;   // the current input line, without its newline
static str0 inputfield;  // the current colon-separated field
static str0 inputword;   // the current word of a description field
static str0 key;         // scratch for building set keys
static str0 keyview;     // a key built by makekey, in place (see grow_view)
static str0 outputline;  // scratch for building an output line
static str0 empty;       // always the empty string (the prefix of whole-set walks)

// Set keys and output lines of several parts are assembled here and copied
// into their string once, rather than appended part by part, each append
// taking a new block.
static growing parts;

// keyview = {a}={b}; b may be null. The key is good until parts changes.
static int makekey(str0 *a, str0 *b) {
  parts.length = 0;
  if (!grow_cats(&parts, a) || !grow_catb(&parts, "=", 1) || (b && !grow_cats(&parts, b)))
    return 0;
  grow_view(&parts, &keyview);
  return 1;
}

// Writes {a}{b}{c}{d} as a line; c and d may be null.
static int writeline(const char *a, str0 *b, const char *c, str0 *d) {
  parts.length = 0;
  if (!grow_catc(&parts, a) || !grow_cats(&parts, b) || (c && !grow_catc(&parts, c)) ||
      (d && !grow_cats(&parts, d)))
    return 0;
  str0 line;
  grow_view(&parts, &line);
  str0_putline(&line);
  return 1;
}

static int readingfromuser;  // 0 while the description is read, 1 after the switch line
static str0 tallyflags_result;
static growing tallytext;  // tallyflags_result while it is counted
static growing keytext;    // a key built from the shape of a text
static str0 callertype;   // the type of a caller directive
static str0 callercount;  // the registers of a caller directive counted so far

// The states of tallyflags2_state: the word of a field being read.
constexpr int tallyflags2_first = 0;  // the first word: a flag output begins with ">"
constexpr int tallyflags2_write = 1;  // the word after ">": "?" for a flag
static int tallyflags2_state;

// The states of syntaxline_state: the field of a description line being read.
constexpr int syntaxline_first = 0;               // a pattern; empty for a directive
constexpr int syntaxline_keyword = 1;             // the keyword of a directive
constexpr int syntaxline_flag = 20;               // flag: the flag's name
constexpr int syntaxline_callertype = 30;         // caller: the type
constexpr int syntaxline_callerregisters = 31;    // caller: each register
constexpr int syntaxline_stackbytes = 40;         // stackbytes: the stack type
constexpr int syntaxline_stackargusescaller = 50; // stackargusescaller: the register
static int syntaxline_state;

static critbit0 op;          // op{shape}_{tally}0:{syntax line}
static critbit0 caller;      // {type}:{k}={register}
static critbit0 stacktypes;  // {type}
static str0 stackargusescaller;
static int flagstackargusescaller;

static void userline();

// Appends the shape of a part to the key being built: "x" for an
// identifier run, nothing for a blank, the byte itself otherwise.
static int addshape(int kind, str0 *part) {
  if (kind == -1) return 1;
  if (kind == 1) return grow_catc(&keytext, "x") ? 1 : -1;
  return grow_cats(&keytext, part) ? 1 : -1;
}
static int addwordtokey(int kind) { return addshape(kind, &inputword); }

// Word callback over one field: a "1" in tallyflags_result when the field
// begins with ">" and "?" (blanks count as words here).
static int tallyflags2(int) {
  if (tallyflags2_state == tallyflags2_first) {
    if (!str0_equalc(&inputword, ">")) return 0;
    tallyflags2_state = tallyflags2_write;
    return 1;
  }
  if (str0_equalc(&inputword, "?") && !grow_catc(&tallytext, "1")) return -1;
  return 0;
}

static int tallyflags() {
  tallyflags2_state = tallyflags2_first;
  return str0_word(&inputword, 0, &inputfield, tallyflags2) < 0 ? -1 : 1;
}

// Writes "asm" followed by the whole input line.
static int passthrough() {
  return writeline("asm", &inputline, nullptr, nullptr) ? 0 : -1;
}

// Field callback over a description line, by syntaxline_state.
static int syntaxline_field() {
  switch (syntaxline_state) {
    case syntaxline_first:
      if (str0_length(&inputfield) == 0) {
        syntaxline_state = syntaxline_keyword;
        return 1;
      }
      if (!grow_copyc(&keytext, "op")) return -1;
      if (str0_word(&inputword, 0, &inputfield, addwordtokey) < 0) return -1;
      if (!grow_catc(&keytext, "_") || !grow_cats(&keytext, &tallyflags_result) ||
          !grow_catc(&keytext, "0:") || !grow_cats(&keytext, &inputline) ||
          !grow_tostr(&keytext, &key))
        return -1;
      return critbit0_insert(&op, 0, &key) ? 0 : -1;
    case syntaxline_keyword:
      if (str0_length(&inputfield) == 0) {
        readingfromuser = 1;
        return 0;
      }
      if (str0_equalc(&inputfield, "flag"))
        syntaxline_state = syntaxline_flag;
      else if (str0_equalc(&inputfield, "caller"))
        syntaxline_state = syntaxline_callertype;
      else if (str0_equalc(&inputfield, "stackbytes"))
        syntaxline_state = syntaxline_stackbytes;
      else if (str0_equalc(&inputfield, "stackargusescaller"))
        syntaxline_state = syntaxline_stackargusescaller;
      else {
        static const char *const passed[] = {"leftbytes",    "rightbytes",   "name",
                                             "stackname",    "stack256name", "stack512name",
                                             "stackargname", "stackalign"};
        for (const char *word : passed)
          if (str0_equalc(&inputfield, word)) return passthrough();
        return 0;
      }
      return 1;
    case syntaxline_flag:
      return writeline("type:?", &inputfield, ":flags:", nullptr) ? 0 : -1;
    case syntaxline_callertype:
      if (!str0_copy(&callertype, 0, &inputfield) || !str0_copyc(&callercount, 0, "0"))
        return -1;
      syntaxline_state = syntaxline_callerregisters;
      return 1;
    case syntaxline_callerregisters:
      if (str0_length(&inputfield) == 0) return 1;
      if (!str0_increment(&callercount, 0)) return -1;
      parts.length = 0;
      if (!grow_cats(&parts, &callertype) || !grow_catc(&parts, ":") ||
          !grow_cats(&parts, &callercount) ||
          !grow_catc(&parts, "=") || !grow_cats(&parts, &inputfield) || !grow_tostr(&parts, &key))
        return -1;
      return critbit0_insert(&caller, 0, &key) ? 1 : -1;
    case syntaxline_stackbytes:
      if (!critbit0_insert(&stacktypes, 0, &inputfield)) return -1;
      return passthrough();
    case syntaxline_stackargusescaller:
      if (!str0_copy(&stackargusescaller, 0, &inputfield)) return -1;
      flagstackargusescaller = 1;
      return 0;
  }
  return 0;
}

// Handles inputline as a line of the machine description.
static void syntaxline() {
  tallytext.length = 0;
  if (str0_colon(&inputfield, 0, &inputline, tallyflags) < 0) nomem();
  if (!grow_tostr(&tallytext, &tallyflags_result)) nomem();
  syntaxline_state = syntaxline_first;
  if (str0_colon(&inputfield, 0, &inputline, syntaxline_field) < 0) nomem();
}

int main() {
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

// ---------------------------------------------------------------------------
// Matching

static critbit0 requiredflags;  // >?{flag} for every flag the source line requests
static str0 requiredflag;       // the flag request being read
static growing flagtext;  // requiredflag while it is read
static str0 shapekey;     // the look-up key of the source line: op{shape}_ (a view into keytext)
// The words of the source line after its last "?", blanks left out, each as
// {1 if declared, else 0}{word} NUL {type, or nothing} NUL: the type of a
// word does not change while the candidates of the line are tried, so it is
// looked up once.
static growing sourcewords;
static str0 sourceword, sourcetype;  // views of the word being bound
// The bindings of the candidate, each as {1 if free, else 0}{p}={s} NUL: once
// every word has bound, their keys {p}={s} are put in order in vmap.
static growing bindingtext;
static str0 result;       // a candidate as walked: {tally}0:{syntax line}
static critbit0 vartypes;      // {p}={type}
static critbit0 vars;          // {p}: any typed source variable
static critbit0 labels;        // {p}: any untyped word
static critbit0 opflags;       // >?{flag} offered by the candidate
// Every binding {p}={s} of the accepted candidate, as pointers to the keys in
// bindingtext in ascending unsigned byte order, a key before its extensions,
// as a set walks them; equal keys stay, and the key is of a free binding if
// any of them is. The few keys of a record are sorted rather than put in sets.
static char **vmap;
static int64_t vmapcount;
static growing vmaptext;  // vmap while it is filled
static str0 tryop5_word;    // the pattern word at the source word's position (a view)
static char *tryop_patternparts;  // the candidate's pattern words (see candidate)

static critbit0 vtype;  // declared source variables: {s}={type}

// For each {s} declared, the smallest key {s}={type} of vtype, where vtype
// holds it, as the key and the value of the slot of {s}: so that the type of
// a source word takes no walk down vtype. Kept up to date at each insertion.
static hash0 declarations;

// The smallest key {s}={type} of vtype, or null when s is not declared.
static const char *declaredtype(const char *name, int64_t n) {
  hash0_slot *slot = hash0_find(&declarations, name, n);
  return slot ? static_cast<const char *>(slot->value) : nullptr;
}

// Notes the smallest key of vtype that begins with keyview, {s}= of n + 1
// bytes, after an insertion. 1, or 0 when memory runs out.
static int notedeclaration(int64_t n) {
  hash0_slot *slot;
  if (!hash0_insert(&declarations, 0, keyview, n, &slot)) return 0;
  // keyview is good only until parts changes; the key of vtype stays.
  slot->key = critbit0_findprefixed(&vtype, keyview, n + 1);
  slot->value = const_cast<char *>(slot->key);
  return 1;
}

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

// The marker in front of the item of an operand descriptor.
static const char *itemmarker(int kind) {
  return kind == kind_read ? "<" : kind == kind_write ? ">" : "inplace>";
}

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
  char *text;      // the candidate with every colon made a NUL
  int64_t length;  // bytes of text, its last NUL included
  char *pattern;   // its pattern, in text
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

static int tryop(candidate *c);
static int emitrecord(candidate *c);

// The kind of a byte as str0_word gives it: 1 a word byte, -1 a blank, 0 any
// other.
static int partkind(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
    return 1;
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' ? -1 : 0;
}

// The current part of a source line or a descriptor (a view into wordtext).
static growing wordtext;
static str0 word;

// Calls the callback once per part of s, cut and of the kind that str0_word
// gives, with the part in the view word: as str0_word does, without a new
// block per part. s must not change meanwhile.
static int eachword(str0 *s, int (*callback)(int kind)) {
  const char *p = *s ? *s : "";
  int64_t i = 0;
  while (p[i]) {
    int kind = partkind(p[i]);
    int64_t end = i + 1;
    if (kind == 1)
      while (partkind(p[end]) == 1) ++end;
    wordtext.length = 0;
    if (!grow_catb(&wordtext, p + i, end - i)) return -1;
    grow_view(&wordtext, &word);
    int answer = callback(kind);
    if (answer != 1) return answer == 0 ? 0 : -1;
    i = end;
  }
  return 1;
}

// Adds the view word to sourcewords, with its declared type.
static int addsourceword() {
  int64_t n = wordtext.length;
  const char *found = declaredtype(word, n);
  return grow_catc(&sourcewords, found ? "1" : "0") && grow_catb(&sourcewords, word, n) &&
         grow_catb(&sourcewords, "", 1) && (!found || grow_catc(&sourcewords, found + n + 1)) &&
         grow_catb(&sourcewords, "", 1);
}

// Word callback over the source line, the part in the view word: flag
// requests, the words after its last "?", and the look-up key.
static int addwordtokeyandflags(int kind) {
  if (kind == -1) return 1;
  if (str0_equalc(&word, "?")) {
    if (!grow_tostr(&flagtext, &requiredflag) || !critbit0_insert(&requiredflags, 0, &requiredflag))
      return -1;
    sourcewords.length = 0;
    if (!grow_copyc(&flagtext, ">?") || !grow_copyc(&keytext, "op")) return -1;
    return 1;
  }
  if (!addsourceword()) return -1;
  if (!grow_catb(&flagtext, word, wordtext.length)) return -1;
  return addshape(kind, &word);
}

// The candidates of each shape that a source line has had, in the order of
// the walk over op, found by the key of the shape in a table of open
// addressing. A shape without candidates is not kept, so source lines that
// match nothing take no memory.
struct shape {
  char *key;  // op{shape}_
  int64_t keylength;
  candidate *candidates;
  int64_t count;
};
static hash0 shapes;  // the shapes by their keys
static growing cuttext;    // the words of a candidate's descriptors while they are cut
static str0 opflag;         // the flag a descriptor offers (a view into opflagtext)
static growing opflagtext;  // opflag while it is read
static shape *compiling;   // the shape whose candidates are walked
static int64_t compiled;   // candidates of it examined so far
static str0 slottype;      // a type that a pattern word takes

// Walk callback over the types of a pattern word.
static int addslottype() {
  return grow_catb(&cuttext, "+", 1) && grow_cats(&cuttext, &slottype) &&
                 grow_catb(&cuttext, "", 1)
             ? 1
             : -1;
}

// Walk callbacks over the candidates of a new shape: the first counts them,
// the second examines each into its place.
static int countcandidate() {
  compiling->count += 1;
  return 1;
}
// A cursor over the parts of a descriptor as str0_word cuts them, blanks
// passed over: the part is n bytes at part, the rest of the text at at.
struct partcursor {
  const char *at;
  const char *part;
  int64_t n;
};

// Steps to the next part: 1, or 0 at the end of the text.
static int nextpart(partcursor *c) {
  while (partkind(*c->at) == -1) ++c->at;
  if (!*c->at) return 0;
  c->part = c->at;
  c->n = 1;
  if (partkind(*c->at) == 1)
    while (partkind(c->at[c->n]) == 1) ++c->n;
  c->at += c->n;
  return 1;
}

// 1 when the current part is text.
static int partis(partcursor *c, const char *text) {
  return static_cast<int64_t>(strlen(text)) == c->n && memcmp(c->part, text, c->n) == 0;
}

// Steps to the next part: 1 when there is one and it is text.
static int nextpartis(partcursor *c, const char *text) { return nextpart(c) && partis(c, text); }

// Appends the current part to cuttext as a word, or an empty word for none.
static int addword(partcursor *c, int present) {
  return (!present || grow_catb(&cuttext, c->part, c->n)) && grow_catb(&cuttext, "", 1);
}

// The kinds a descriptor can be by its first part.
static const struct {
  const char *first;
  uint8_t kind;
} firstparts[] = {{"<", kind_read},         {">", kind_write},
                  {"inplace", kind_inplace}, {"var", kind_var},
                  {"caller", kind_caller},   {"input", kind_input},
                  {"output", kind_output},   {"enter", kind_enter},
                  {"label", kind_label},     {"jump", kind_jump},
                  {"asm", kind_text},        {"fpstack", kind_text},
                  {"leave", kind_leave},     {"nofallthrough", kind_nofallthrough},
                  {"#", kind_free}};

// Parses the descriptor text into d, its words appended to cuttext, and
// the flag a >?... descriptor offers into opflagtext (">?" alone for none).
// 1, or 0 when memory runs out.
static int parsedescriptor(const char *text, descriptor *d) {
  partcursor c = {text, nullptr, 0};
  d->kind = kind_none;
  if (nextpart(&c))
    for (const auto &f : firstparts)
      if (partis(&c, f.first)) d->kind = f.kind;
  if (!grow_copyc(&opflagtext, ">?")) return 0;
  int name = 0, type = 0;
  switch (d->kind) {
    case kind_inplace:
      if (!nextpartis(&c, ">")) d->kind = kind_none;
      name = d->kind == kind_inplace && nextpart(&c);
      break;
    case kind_write:
      name = nextpart(&c);
      if (!name || !partis(&c, "?")) break;
      // The flag offered is what follows the "?", its parts run together.
      d->kind = kind_flagwrite;
      name = 0;
      while (nextpart(&c))
        if (!grow_catb(&opflagtext, c.part, c.n)) return 0;
      break;
    case kind_read:
      name = nextpart(&c);
      if (name && partis(&c, "?")) d->kind = kind_flagread;
      break;
    case kind_var:
    case kind_caller:
    case kind_input:
    case kind_output:
    case kind_enter:
    case kind_label:
    case kind_jump:
      name = nextpartis(&c, "/") && nextpart(&c);
      break;
    case kind_free:
      name = nextpart(&c);
      break;
  }
  if (!addword(&c, name)) return 0;
  int operand = d->kind == kind_read || d->kind == kind_write || d->kind == kind_inplace ||
                d->kind == kind_flagread;
  if (name && (operand || d->kind == kind_var)) type = nextpartis(&c, "=") && nextpart(&c);
  if (!addword(&c, type)) return 0;
  // Registers: #r, then ,r for each further one.
  if (type && operand && nextpartis(&c, "#"))
    while (nextpart(&c))
      if (!addword(&c, 1) || !nextpartis(&c, ",")) break;
  return grow_catb(&cuttext, "", 1);
}

// The words of the descriptor d of the candidate being examined, in cuttext.
static str0 descriptorname, descriptortype;

// Notes in the candidate's sets what the parsed descriptor requires and
// offers. 1, or 0 when memory runs out.
static int notedescriptor(descriptor *d) {
  descriptorname = cuttext.bytes + d->words;
  descriptortype = descriptorname + textlength(descriptorname) + 1;
  int name = *descriptorname != 0, type = *descriptortype != 0;
  switch (d->kind) {
    case kind_read:
    case kind_write:
    case kind_flagread:
      if (!type) return 1;
      return makekey(&descriptorname, &descriptortype) && critbit0_insert(&vartypes, 0, &keyview);
    case kind_flagwrite:
      if (opflagtext.length == 2) return 1;
      grow_view(&opflagtext, &opflag);
      return critbit0_insert(&opflags, 0, &opflag);
    case kind_var:
      return !type || critbit0_insert(&labels, 0, &descriptorname);
    case kind_enter:
    case kind_free:
      return !name || critbit0_insert(&labels, 0, &descriptorname);
    case kind_caller:
    case kind_input:
    case kind_output:
      return !name || critbit0_insert(&vars, 0, &descriptorname);
  }
  return 1;
}

static int compilecandidate() {
  candidate *c = &compiling->candidates[compiled++];
  int64_t n = str0_length(&result) + 1;
  c->text = static_cast<char *>(limitmalloc_open(0, n));
  if (!c->text) return -1;
  memcpy(c->text, result, static_cast<size_t>(n - 1));
  // The fields are the tally, the pattern and the descriptors.
  int64_t fields = 1;
  for (int64_t i = 0; i < n - 1; ++i)
    if (c->text[i] == ':') {
      c->text[i] = 0;
      fields += 1;
    }
  c->length = n;
  vartypes = vars = labels = opflags = nullptr;
  char *p = c->text + textlength(c->text);
  c->pattern = p == c->text + n - 1 ? nullptr : ++p;
  c->descriptorcount = fields > 2 ? fields - 2 : 0;
  c->descriptors = static_cast<descriptor *>(
      limitmalloc_open(0, c->descriptorcount * static_cast<int64_t>(sizeof(descriptor))));
  if (!c->descriptors) return -1;
  cuttext.length = 0;
  if (c->descriptorcount) p += textlength(p) + 1;
  for (int64_t i = 0; i < c->descriptorcount; ++i) {
    descriptor *d = &c->descriptors[i];
    // A growing text holds less than limitmalloc_cap bytes, so both fit.
    d->text = static_cast<int32_t>(p - c->text);
    d->words = static_cast<int32_t>(cuttext.length);
    if (!parsedescriptor(p, d) || !notedescriptor(d)) return -1;
    p += textlength(p) + 1;
  }
  c->words = static_cast<char *>(limitmalloc_open(0, cuttext.length));
  if (!c->words) return -1;
  if (cuttext.length) memcpy(c->words, cuttext.bytes, static_cast<size_t>(cuttext.length));
  cuttext.length = 0;
  p = c->pattern ? c->pattern : const_cast<char *>("");
  for (int64_t i = 0; p[i];) {
    int kind = partkind(p[i]);
    int64_t last = i + 1;
    if (kind == 1)
      while (partkind(p[last]) == 1) ++last;
    if (kind != -1) {
      wordtext.length = 0;
      if (!grow_catb(&wordtext, p + i, last - i)) return -1;
      grow_view(&wordtext, &word);
      char wordclass = static_cast<char>('0' + critbit0_contains(&vars, &word) +
                                         2 * critbit0_contains(&labels, &word));
      if (!grow_catb(&cuttext, &wordclass, 1) || !grow_catb(&cuttext, p + i, last - i) ||
          !grow_catb(&cuttext, "", 1) || !makekey(&word, nullptr) ||
          critbit0_allprefixed(&vartypes, 0, &slottype, &keyview, addslottype) < 0 ||
          !grow_catb(&cuttext, "", 1))
        return -1;
    }
    i = last;
  }
  if (!grow_catb(&cuttext, "", 1)) return -1;
  c->patternparts = static_cast<char *>(limitmalloc_open(0, cuttext.length));
  if (!c->patternparts) return -1;
  memcpy(c->patternparts, cuttext.bytes, static_cast<size_t>(cuttext.length));
  // The room a very long candidate took is not kept for the next.
  if (cuttext.room > limitmalloc_slabsize) {
    limitmalloc_close(0, cuttext.room + 1, cuttext.bytes);
    cuttext = {nullptr, 0, 0};
  }
  c->vartypes = vartypes;
  c->vars = vars;
  c->labels = labels;
  c->opflags = opflags;
  return 1;
}

// The shape of shapekey (held in keytext), with its candidates examined when
// it is new; null when it has none. 1, or -1 when memory runs out.
static int findshape(shape **found) {
  if (hash0_slot *slot = hash0_find(&shapes, keytext.bytes, keytext.length)) {
    *found = static_cast<shape *>(slot->value);
    return 1;
  }
  shape fresh = {nullptr, keytext.length, nullptr, 0};
  compiling = &fresh;
  if (critbit0_allprefixed(&op, 0, &result, &shapekey, countcandidate) < 0) return -1;
  *found = nullptr;
  if (!fresh.count) return 1;
  shape *s = static_cast<shape *>(limitmalloc_open(0, sizeof(shape)));
  if (!s) return -1;
  *s = fresh;
  s->key = static_cast<char *>(limitmalloc_open(0, keytext.length + 1));
  s->candidates = static_cast<candidate *>(
      limitmalloc_open(0, s->count * static_cast<int64_t>(sizeof(candidate))));
  if (!s->key || !s->candidates) return -1;
  memcpy(s->key, keytext.bytes, static_cast<size_t>(keytext.length));
  compiling = s;
  compiled = 0;
  if (critbit0_allprefixed(&op, 0, &result, &shapekey, compilecandidate) < 0) return -1;
  hash0_slot *slot;
  if (!hash0_insert(&shapes, 0, s->key, s->keylength, &slot)) return -1;
  slot->value = s;
  *found = s;
  return 1;
}

// Handles inputline as a source line.
static void userline() {
  critbit0_clear(&requiredflags, 0);
  sourcewords.length = 0;
  if (!grow_copyc(&flagtext, ">?") || !grow_copyc(&keytext, "op")) nomem();
  if (eachword(&inputline, addwordtokeyandflags) < 0) nomem();
  // What follows the last flag request is no request: flagtext is left as it is.
  if (!grow_catc(&keytext, "_")) nomem();
  grow_view(&keytext, &shapekey);
  if (str0_equalc(&shapekey, "op_")) return;
  shape *found;
  if (findshape(&found) < 0) nomem();
  int64_t n = found ? found->count : 0;
  for (int64_t i = 0; i < n; ++i) {
    int r = tryop(&found->candidates[i]);
    if (r < 0) nomem();
    if (r == 0) return;
  }
  if (!writeline("error:unknown instruction:", &inputline, nullptr, nullptr)) nomem();
}

// Walk callback over requiredflags: goes on while the candidate offers them.
static int checkflag() { return critbit0_contains(&opflags, &requiredflag) ? 1 : 0; }

// Binds every source word to the pattern word at its position. 1 all bound
// and no pattern word left over, 0 rejected, -1 failure.
static int bindwords() {
  bindingtext.length = 0;
  char *q = tryop_patternparts;
  char *p = sourcewords.bytes;
  char *end = p + sourcewords.length;
  while (p < end) {
    int typed = *p++ == '1';
    sourceword = p;
    p += textlength(p) + 1;
    sourcetype = p;
    p += textlength(p) + 1;
    if (!*q) break;
    int wordclass = *q++ - '0';
    tryop5_word = q;
    int64_t n = textlength(q);
    q += n + 1;
    char *types = q;
    while (*q) q += textlength(q) + 1;
    q += 1;
    int isfree = 1;
    if (typed) {
      // A typed word binds only to a slot that takes its type or any variable;
      // it is never compared literally.
      if (!(wordclass & 1)) {
        while (*types && strcmp(types + 1, sourcetype) != 0) types += textlength(types) + 1;
        if (!*types) return 0;
      }
    } else if (!(wordclass & 2)) {
      if (!str0_equal(&tryop5_word, &sourceword)) return 0;
      isfree = 0;
    }
    if (!grow_catc(&bindingtext, isfree ? "1" : "0") || !grow_catb(&bindingtext, tryop5_word, n) ||
        !grow_catc(&bindingtext, "=") || !grow_cats(&bindingtext, &sourceword) ||
        !grow_catb(&bindingtext, "", 1))
      return -1;
  }
  return *q ? 0 : 1;
}

// Puts the bindings of the accepted candidate in order into vmap.
static int addbindings() {
  vmaptext.length = 0;
  char *p = bindingtext.bytes;
  char *end = p + bindingtext.length;
  while (p < end) {
    char *key = p + 1;
    if (!grow_catb(&vmaptext, reinterpret_cast<char *>(&key), sizeof(char *))) return 0;
    p = key + textlength(key) + 1;
  }
  vmap = reinterpret_cast<char **>(vmaptext.bytes);
  vmapcount = vmaptext.length / static_cast<int64_t>(sizeof(char *));
  std::sort(vmap, vmap + vmapcount, [](const char *a, const char *b) { return strcmp(a, b) < 0; });
  return 1;
}

static str0 output;         // the items of the record, each followed by ":" (a view)
static growing outputtext;  // output while its items are added
static str0 jumpto;         // the jump target, empty if none
static int fallthrough;

// Tries a candidate of the source line's shape: 1 rejected, 0 accepted and
// written, -1 failure.
static int tryop(candidate *c) {
  tryop_patternparts = c->patternparts;
  vartypes = c->vartypes;
  vars = c->vars;
  labels = c->labels;
  opflags = c->opflags;
  int r = critbit0_allprefixed(&requiredflags, 0, &requiredflag, &empty, checkflag);
  if (r < 0) return -1;
  if (r == 0) return 1;
  r = bindwords();
  if (r < 0) return -1;
  if (r == 0) return 1;
  if (!addbindings()) return -1;
  return emitrecord(c) < 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Record emission

static str0 operand;  // the binding of the descriptor's name (a view into bindingtext)
static str0 reglimit;         // a register-limit line (a view into reglimittext)
static growing reglimittext;  // reglimit while its limits are added
static str0 item;       // the item being added
static str0 vartype;    // the type of a bound variable
static str0 count;      // a number taken by nextnumber
static str0 callerreg;  // a caller register
static str0 vmapitem;   // a key of vmap (a view)
static str0 itemtext;   // the text of a descriptor (a view into its candidate)

static critbit0 isio;        // {s} named by input/ or output/
static critbit0 callerregs;  // {type}:{count}
static critbit0 inputregs;   // {type}:{count}
static critbit0 outputregs;  // {type}:{count}
static critbit0 *countset;   // the count set nextnumber works on
static str0 stackarguses;

// Compares key with {w}= in unsigned byte order: below 0, above 0, or 0 when
// key begins with it.
static int comparebinding(const char *key, const char *w) {
  const uint8_t *k = reinterpret_cast<const uint8_t *>(key);
  const uint8_t *u = reinterpret_cast<const uint8_t *>(w);
  for (;; ++k, ++u) {
    int c = *u ? *u : '=';
    if (*k != c) return *k < c ? -1 : 1;
    if (!*u) return 0;
  }
}

// The binding of the pattern word name: the rest of the smallest key of vmap
// that begins with {name}=, shown in place in the view operand, which is
// left alone when there is none. 1 found, 0 none (also for an empty name).
static int findbinding(const char *name) {
  if (!*name) return 0;
  // The first key from {name}= on begins with it if any key does.
  char **first = std::lower_bound(vmap, vmap + vmapcount, name, [](const char *k, const char *w) {
    return comparebinding(k, w) < 0;
  });
  if (first == vmap + vmapcount || comparebinding(*first, name) != 0) return 0;
  operand = *first + textlength(name) + 1;
  return 1;
}

// The type of the variable in operand, into vartype.
static int findtype() {
  if (!makekey(&operand, nullptr)) return -1;
  return critbit0_firstprefixed(&vtype, 0, &vartype, &keyview);
}

// Takes the next number for vartype in *countset, into count.
static int nextnumber() {
  if (!str0_copy(&key, 0, &vartype) || !str0_concatc(&key, 0, ":")) return -1;
  int r = critbit0_firstprefixed(countset, 0, &count, &key);
  if (r < 0) return -1;
  if (r == 0) {
    if (!str0_copyc(&count, 0, "0")) return -1;
  } else {
    if (!str0_concat(&key, 0, &count)) return -1;
    critbit0_delete(countset, 0, &key);
  }
  if (!str0_increment(&count, 0)) return -1;
  if (!str0_copy(&key, 0, &vartype) || !str0_concatc(&key, 0, ":") ||
      !str0_concat(&key, 0, &count) || !critbit0_insert(countset, 0, &key))
    return -1;
  return 1;
}

// Appends the item {marker}{text} and ":" to the items of the record.
static int additem(const char *marker, str0 *text) {
  return grow_catc(&outputtext, marker) && grow_cats(&outputtext, text) &&
                 grow_catc(&outputtext, ":")
             ? 1
             : -1;
}

// Writes {kind}{operand}:{vartype}#{number}:, the kind already in outputline
// and the number in item.
static int writereg() {
  if (!str0_concat(&outputline, 0, &operand) || !str0_concatc(&outputline, 0, ":") ||
      !str0_concat(&outputline, 0, &vartype) || !str0_concatc(&outputline, 0, "#") ||
      !str0_concat(&outputline, 0, &item) || !str0_concatc(&outputline, 0, ":"))
    return -1;
  str0_putline(&outputline);
  return 0;
}

// Caller register operand: inputreg and outputreg lines with the next caller
// register of the variable's type.
static int callerregister() {
  int r = findtype();
  if (r <= 0) return r;
  countset = &callerregs;
  if (nextnumber() < 0) return -1;
  if (!str0_copy(&key, 0, &vartype) || !str0_concatc(&key, 0, ":") ||
      !str0_concat(&key, 0, &count) || !str0_concatc(&key, 0, "="))
    return -1;
  r = critbit0_firstprefixed(&caller, 0, &callerreg, &key);
  if (r <= 0) return r;
  if (!str0_copy(&item, 0, &callerreg)) return -1;
  if (!str0_copyc(&outputline, 0, "inputreg:") || writereg() < 0 ||
      !str0_copyc(&outputline, 0, "outputreg:") || writereg() < 0)
    return -1;
  if (!str0_copy(&key, 0, &vartype) || !str0_concatc(&key, 0, "#") ||
      !str0_concat(&key, 0, &callerreg))
    return -1;
  if (str0_equal(&key, &stackargusescaller) && !str0_copy(&stackarguses, 0, &operand))
    return -1;
  return 0;
}

// Function input or output operand: numbered per type, with "-" in front of
// the number for a stack type.
static int functionio(int input) {
  if (!critbit0_insert(&isio, 0, &operand)) return -1;
  int r = findtype();
  if (r <= 0) return r;
  countset = input ? &inputregs : &outputregs;
  if (nextnumber() < 0) return -1;
  if (!str0_copyc(&item, 0, critbit0_contains(&stacktypes, &vartype) ? "-" : "") ||
      !str0_concat(&item, 0, &count))
    return -1;
  if (!str0_copyc(&outputline, 0, input ? "inputreg:" : "outputreg:")) return -1;
  return writereg();
}

// Writes {kind}{operand}: (enter and label lines).
static int writelabel(const char *kind) {
  if (!str0_copyc(&outputline, 0, kind) || !str0_concat(&outputline, 0, &operand) ||
      !str0_concatc(&outputline, 0, ":"))
    return -1;
  str0_putline(&outputline);
  return 0;
}

// Writes the register-limit line of operand for the type and the registers
// that follow it in the words of a descriptor: reglimit:{operand}: then
// ={type}#{register}: for each, after a further ":" for each but the first
// when between is set. Nothing for a descriptor without registers.
static int writereglimit(const char *type, int between) {
  const char *reg = type + textlength(type) + 1;
  if (!*reg) return 1;
  if (!grow_copyc(&reglimittext, "reglimit:") || !grow_cats(&reglimittext, &operand) ||
      !grow_catc(&reglimittext, ":"))
    return -1;
  for (int first = 1; *reg; reg += textlength(reg) + 1, first = 0)
    if ((between && !first && !grow_catc(&reglimittext, ":")) ||
        !grow_catc(&reglimittext, "=") || !grow_catc(&reglimittext, type) ||
        !grow_catc(&reglimittext, "#") || !grow_catc(&reglimittext, reg) ||
        !grow_catc(&reglimittext, ":"))
      return -1;
  grow_view(&reglimittext, &reglimit);
  str0_putline(&reglimit);
  return 1;
}

// An operand descriptor, before the record: its item, the stack-argument
// dependency, and for a read its register-limit line.
static int emitoperand(descriptor *d, const char *name) {
  if (!findbinding(name)) return 1;
  if (additem(itemmarker(d->kind), &operand) < 0) return -1;
  const char *type = name + textlength(name) + 1;
  if (!*type) return 1;
  // Stack-argument dependency: an operand of a function input or output
  // also reads the variable of the stack-argument caller register.
  if (flagstackargusescaller && critbit0_contains(&isio, &operand)) {
    if (additem("<", &stackarguses) < 0) return -1;
  }
  return d->kind == kind_read ? writereglimit(type, 0) : 1;
}

// Writes what the descriptor d of candidate c writes before the record and
// adds its items. 1, or -1 when memory runs out.
static int emitdescriptor(candidate *c, descriptor *d) {
  const char *name = c->words + d->words;
  itemtext = c->text + d->text;
  int r = 0;
  switch (d->kind) {
    case kind_read:
    case kind_write:
    case kind_inplace:
      return emitoperand(d, name);
    case kind_flagread:
    case kind_text:
      return additem("", &itemtext);
    case kind_flagwrite:
      // A flag: written as requested, or as destroyed.
      return additem(critbit0_contains(&requiredflags, &itemtext) ? "" : "kill", &itemtext);
    case kind_nofallthrough:
      fallthrough = 0;
      return 1;
    case kind_leave:
      if (!str0_copyc(&outputline, 0, "leave:")) return -1;
      str0_putline(&outputline);
      return 1;
    case kind_none:
    case kind_free:
      return 1;
  }
  if (!findbinding(name)) return 1;
  switch (d->kind) {
    case kind_var: {
      const char *type = name + textlength(name) + 1;
      if (!*type) return 1;
      parts.length = 0;
      if (!grow_catc(&parts, "type:") || !grow_cats(&parts, &operand) ||
          !grow_catc(&parts, ":") || !grow_catc(&parts, type) || !grow_catc(&parts, ":") ||
          !grow_tostr(&parts, &outputline))
        return -1;
      str0_putline(&outputline);
      str0 typeview = const_cast<char *>(type);
      if (!makekey(&operand, &typeview) || !critbit0_insert(&vtype, 0, &keyview)) return -1;
      // keyview, {s}={type}, still holds {s}=.
      return notedeclaration(operand ? textlength(operand) : 0) ? 1 : -1;
    }
    case kind_caller:
      r = callerregister();
      break;
    case kind_input:
    case kind_output:
      r = functionio(d->kind == kind_input);
      break;
    case kind_enter:
      r = writelabel("enter:");
      break;
    case kind_label:
      r = writelabel("label:");
      break;
    case kind_jump:
      r = str0_copy(&jumpto, 0, &operand) ? 0 : -1;
      break;
  }
  return r < 0 ? -1 : 1;
}

// One vmap/ item per key of a free binding, in order.
static int printvmap() {
  for (int64_t i = 0; i < vmapcount;) {
    int isfree = 0;
    int64_t j = i;
    for (; j < vmapcount && strcmp(vmap[j], vmap[i]) == 0; ++j) isfree |= vmap[j][-1] == '1';
    vmapitem = vmap[i];
    if (isfree && additem("vmap/", &vmapitem) < 0) return -1;
    i = j;
  }
  return 1;
}

// Writes the lines of the accepted candidate c: those of its descriptors
// before the record, the jump line, the record, and after it the output
// register limits.
static int emitrecord(candidate *c) {
  // Null is the empty string: emptying needs no new block.
  str0_free(&jumpto, 0);
  if (!grow_copyc(&outputtext, ":")) return -1;
  fallthrough = 1;
  descriptor *end = c->descriptors + c->descriptorcount;
  for (descriptor *d = c->descriptors; d < end; ++d)
    if (emitdescriptor(c, d) < 0) return -1;
  if (printvmap() < 0) return -1;
  grow_view(&outputtext, &output);
  if (str0_length(&jumpto)) {
    if (!writeline(fallthrough ? "maybegoto:" : "goto:", &jumpto, "", &output)) return -1;
  }
  if (!writeline("op:", &inputline, "", &output)) return -1;
  for (descriptor *d = c->descriptors; d < end; ++d) {
    const char *name = c->words + d->words;
    if (d->kind != kind_write || !findbinding(name)) continue;
    const char *type = name + textlength(name) + 1;
    // After the record the limits are separated by an empty field.
    if (*type && writereglimit(type, 1) < 0) return -1;
  }
  return 0;
}
