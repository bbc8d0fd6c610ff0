// Matching in corla-ops: the look-up key and the words of a source line,
// the candidates of its shape (examined once per shape, each descriptor
// parsed then), and the binding of the source words to the first candidate
// that accepts them. Requires op (reader) and the declarations (emission);
// provides the accepted candidate, its bindings (vmap) and the flag requests
// (requiredflags).
#include <algorithm>
#include <initializer_list>

#include "hash0.h"
#include "ops.h"

critbit0 requiredflags;
binding *vmap;
int64_t vmapcount;

// ---------------------------------------------------------------------------
// The source line

static str0 requiredflag;  // the flag request being read
static growing flagtext;   // requiredflag while it is read
static str0 shapekey;      // the look-up key of the source line: op{shape}_ (a view into keytext)
static growing keytext;    // the look-up key while it is built
// A word of the source line after its last "?", with its declared type: the
// type of a word does not change while the candidates of the line are tried,
// so it is looked up once.
struct sourceword {
  const char *word;  // in sourcetext, ending in a NUL
  int64_t n;
  const char *type;  // ending in a NUL, or null when the word is not declared
};
static growing sourcetext;   // the words, each ending in a NUL
static growing sourcelist;   // the words, blanks left out, as sourceword
static sourceword *sourcewords;
static int64_t sourcecount;
// The current part of a pattern (a view into wordtext).
static growing wordtext;
static str0 word;

// A cursor over the parts of a text as str0_word cuts them, blanks passed
// over: the part is n bytes at part, the rest of the text at at.
struct partcursor {
  const char *at;
  const char *part;
  int64_t n;
};

// Steps to the next part: 1, or 0 at the end of the text.
static inline int nextpart(partcursor *c) {
  while (partkind(*c->at) == -1) ++c->at;
  if (!*c->at) return 0;
  c->part = c->at;
  c->n = 1;
  if (partkind(*c->at) == 1)
    while (partkind(c->at[c->n]) == 1) ++c->n;
  c->at += c->n;
  return 1;
}

// Shows the current part in the view word.
static int takeword(partcursor *c) {
  wordtext.length = 0;
  if (!grow_catb(&wordtext, c->part, c->n)) return 0;
  grow_view(&wordtext, &word);
  return 1;
}

// The flag request that ends at the "?" at end, its parts from from on run
// together, into requiredflags. 1, or 0 when memory runs out.
static int addflagrequest(const char *from, const char *end) {
  if (!grow_copyc(&flagtext, ">?")) return 0;
  partcursor c = {from, nullptr, 0};
  while (nextpart(&c) && c.part < end)
    if (!grow_catb(&flagtext, c.part, c.n)) return 0;
  return grow_tostr(&flagtext, &requiredflag) && critbit0_insert(&requiredflags, 0, &requiredflag);
}

int cutsourceline() {
  critbit0_clear(&requiredflags, 0);
  // Each word takes at most twice its bytes in sourcetext and one byte in the
  // key, and there are no more words than bytes: the room is made once, and
  // the words stay where they are put.
  if (!grow_room(&sourcetext, 2 * inputlength + 1) ||
      !grow_room(&sourcelist, inputlength * static_cast<int64_t>(sizeof(sourceword))) ||
      !grow_room(&keytext, inputlength + 4))
    nomem();
  char *text = sourcetext.bytes;
  sourceword *list = reinterpret_cast<sourceword *>(sourcelist.bytes);
  char *key = keytext.bytes;
  key[0] = 'o';
  key[1] = 'p';
  int64_t textat = 0, count = 0, keyat = 2;
  const char *request = inputline;  // where the words of a flag request begin
  partcursor c = {inputline, nullptr, 0};
  while (nextpart(&c)) {
    if (c.n == 1 && *c.part == '?') {
      if (!addflagrequest(request, c.part)) nomem();
      request = c.at;
      textat = count = 0;
      keyat = 2;
      continue;
    }
    // A part of one byte that is not a word byte is declared only when some
    // such name is: the look-up is left out otherwise.
    const char *found =
        partkind(*c.part) == 1 || punctuationdeclared ? declaredtype(c.part, c.n) : nullptr;
    list[count++] = {text + textat, c.n, found ? found + c.n + 1 : nullptr};
    copybytes(text + textat, c.part, c.n);
    text[textat + c.n] = 0;
    textat += c.n + 1;
    key[keyat++] = partkind(*c.part) == 1 ? 'x' : *c.part;
  }
  key[keyat++] = '_';
  sourcetext.length = textat;
  sourcelist.length = count * static_cast<int64_t>(sizeof(sourceword));
  keytext.length = keyat;
  sourcewords = list;
  sourcecount = count;
  grow_view(&keytext, &shapekey);
  return keyat != 3;
}

// ---------------------------------------------------------------------------
// The candidates of a shape

static str0 result;  // a candidate as walked: {tally}0:{syntax line}
static str0 empty;   // always the empty string (the prefix of whole-set walks)
// The sets of the candidate being examined or tried (see candidate).
static critbit0 vartypes;  // {p}={type}
static critbit0 vars;      // {p}: any typed source variable
static critbit0 labels;    // {p}: any untyped word
static critbit0 opflags;   // >?{flag} offered by the candidate

// The candidates of each shape that a source line has had, in the order of
// the walk over op, found by the key of the shape. A shape without
// candidates is not kept, so source lines that match nothing take no memory.
struct shape {
  char *key;  // op{shape}_
  int64_t keylength;
  candidate *candidates;
  int64_t count;
  // The candidates by the tests they pass (see the index below); empty for a
  // shape of few candidates, which are tried one by one.
  hash0 index;
};
static hash0 shapes;        // the shapes by their keys
static growing cuttext;     // the words of a candidate's descriptors while they are cut
static str0 opflag;         // the flag a descriptor offers (a view into opflagtext)
static growing opflagtext;  // opflag while it is read
static shape *compiling;    // the shape whose candidates are walked
static int64_t compiled;    // candidates of it examined so far
static str0 slottype;       // a type that a pattern word takes

// Walk callback over the types of a pattern word.
static int addslottype() {
  return grow_catb(&cuttext, "+", 1) && grow_cats(&cuttext, &slottype) && grow_catb(&cuttext, "", 1)
             ? 1
             : -1;
}

// Walk callback over the candidates of a new shape: counts them.
static int countcandidate() {
  compiling->count += 1;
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
} firstparts[] = {{"<", kind_read},          {">", kind_write},
                  {"inplace", kind_inplace}, {"var", kind_var},
                  {"caller", kind_caller},   {"input", kind_input},
                  {"output", kind_output},   {"enter", kind_enter},
                  {"label", kind_label},     {"jump", kind_jump},
                  {"asm", kind_text},        {"fpstack", kind_text},
                  {"leave", kind_leave},     {"nofallthrough", kind_nofallthrough},
                  {"#", kind_free}};

// Appends the end of the register-limit line of a read or write d, its
// registers at registers in cuttext, and notes where it is. 1, or 0 when
// memory runs out.
static int addlimits(descriptor *d, int64_t registers) {
  d->limits = d->limitslength = -1;
  if ((d->kind != kind_read && d->kind != kind_write) || !cuttext.bytes[registers]) return 1;
  int64_t start = cuttext.length;
  int between = d->kind == kind_write;
  for (int64_t reg = registers, n; cuttext.bytes[reg]; reg += n + 1) {
    // The type and the register are in cuttext: the room of the piece is
    // made before either is copied, so that they stay where they are.
    int64_t typelength = textlength(cuttext.bytes + d->type);
    n = textlength(cuttext.bytes + reg);
    if (!grow_room(&cuttext, typelength + n + 4)) return 0;
    if (between && reg != registers) grow_catb(&cuttext, ":", 1);
    grow_catb(&cuttext, "=", 1);
    grow_catb(&cuttext, cuttext.bytes + d->type, typelength);
    grow_catb(&cuttext, "#", 1);
    grow_catb(&cuttext, cuttext.bytes + reg, n);
    grow_catb(&cuttext, ":", 1);
  }
  d->limits = static_cast<int32_t>(start);
  d->limitslength = static_cast<int32_t>(cuttext.length - start);
  return grow_catb(&cuttext, "", 1);
}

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
  d->type = static_cast<int32_t>(cuttext.length);
  int operand = d->kind == kind_read || d->kind == kind_write || d->kind == kind_inplace ||
                d->kind == kind_flagread;
  if (name && (operand || d->kind == kind_var)) type = nextpartis(&c, "=") && nextpart(&c);
  if (!addword(&c, type)) return 0;
  // Registers: #r, then ,r for each further one.
  int64_t registers = cuttext.length;
  if (type && operand && nextpartis(&c, "#"))
    while (nextpart(&c))
      if (!addword(&c, 1) || !nextpartis(&c, ",")) break;
  if (!grow_catb(&cuttext, "", 1)) return 0;
  return addlimits(d, registers);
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

static growing patternlist;  // the pattern words of a candidate while it is examined

// Compares the key {a}= with {b}=, of an bytes at a and bn at b, in unsigned
// byte order: below 0, 0 or above 0.
static int comparewordkeys(const char *a, int64_t an, const char *b, int64_t bn) {
  int64_t n = std::min(an, bn);
  int r = memcmp(a, b, static_cast<size_t>(n));
  if (r || an == bn) return r;
  // The shorter key has its "=" where the other goes on.
  return an < bn ? '=' - static_cast<uint8_t>(b[n]) : static_cast<uint8_t>(a[n]) - '=';
}

// Puts the positions of c's pattern words in the order of their keys {p}=,
// and gives each descriptor the first of its name.
static void orderbindings(candidate *c) {
  patternword *w = c->patternwords;
  std::sort(c->order, c->order + c->patterncount, [w](int32_t a, int32_t b) {
    int r = comparewordkeys(w[a].word, w[a].n, w[b].word, w[b].n);
    return r ? r < 0 : a < b;
  });
  c->repeats = 0;
  for (int64_t k = 1; k < c->patterncount; ++k)
    if (comparewordkeys(w[c->order[k - 1]].word, w[c->order[k - 1]].n, w[c->order[k]].word,
                        w[c->order[k]].n) == 0)
      c->repeats = 1;
  for (int64_t i = 0; i < c->descriptorcount; ++i) {
    descriptor *d = &c->descriptors[i];
    const char *name = c->words + d->words;
    int64_t n = textlength(name);
    int32_t *first = std::lower_bound(c->order, c->order + c->patterncount, name,
                                      [w, n](int32_t a, const char *key) {
                                        return comparewordkeys(w[a].word, w[a].n, key, n) < 0;
                                      });
    d->binding = n && first < c->order + c->patterncount &&
                         comparewordkeys(w[*first].word, w[*first].n, name, n) == 0
                     ? static_cast<int32_t>(first - c->order)
                     : -1;
  }
}

// Walk callback over the candidates of a new shape: examines each into its
// place, its descriptors parsed.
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
    d->textbytes = static_cast<int32_t>(textlength(p));
    d->words = static_cast<int32_t>(cuttext.length);
    if (!parsedescriptor(p, d) || !notedescriptor(d)) return -1;
    p += d->textbytes + 1;
  }
  c->words = static_cast<char *>(limitmalloc_open(0, cuttext.length));
  if (!c->words) return -1;
  if (cuttext.length) memcpy(c->words, cuttext.bytes, static_cast<size_t>(cuttext.length));
  cuttext.length = 0;
  // The pattern words: their text into cuttext, their places into
  // patternlist, made pointers once the text has its block.
  patternlist.length = 0;
  partcursor pattern = {c->pattern ? c->pattern : "", nullptr, 0};
  while (nextpart(&pattern)) {
    if (!takeword(&pattern)) return -1;
    patternword w = {reinterpret_cast<const char *>(cuttext.length), pattern.n, nullptr,
                     static_cast<uint8_t>(critbit0_contains(&vars, &word) +
                                          2 * critbit0_contains(&labels, &word))};
    if (!grow_catb(&cuttext, pattern.part, pattern.n) || !grow_catb(&cuttext, "", 1)) return -1;
    w.types = reinterpret_cast<const char *>(cuttext.length);
    if (!makekey(&word, nullptr) ||
        critbit0_allprefixed(&vartypes, 0, &slottype, &keyview, addslottype) < 0 ||
        !grow_catb(&cuttext, "", 1) ||
        !grow_catb(&patternlist, reinterpret_cast<char *>(&w), sizeof w))
      return -1;
  }
  c->patternparts = static_cast<char *>(limitmalloc_open(0, cuttext.length));
  c->patterncount = patternlist.length / static_cast<int64_t>(sizeof(patternword));
  c->patternwords = static_cast<patternword *>(limitmalloc_open(0, patternlist.length));
  c->order = static_cast<int32_t *>(limitmalloc_open(0, c->patterncount * 4));
  if (!c->patternparts || !c->patternwords || !c->order) return -1;
  if (cuttext.length) memcpy(c->patternparts, cuttext.bytes, static_cast<size_t>(cuttext.length));
  if (patternlist.length)
    memcpy(c->patternwords, patternlist.bytes, static_cast<size_t>(patternlist.length));
  for (int64_t j = 0; j < c->patterncount; ++j) {
    patternword *w = &c->patternwords[j];
    w->word = c->patternparts + reinterpret_cast<int64_t>(w->word);
    w->types = c->patternparts + reinterpret_cast<int64_t>(w->types);
    c->order[j] = static_cast<int32_t>(j);
  }
  orderbindings(c);
  // The room a very long candidate took is not kept for the next.
  for (growing *g : {&cuttext, &patternlist})
    if (g->room > limitmalloc_slabsize) {
      limitmalloc_close(0, g->room + 1, g->bytes);
      *g = {nullptr, 0, 0};
    }
  c->vartypes = vartypes;
  c->vars = vars;
  c->labels = labels;
  c->opflags = opflags;
  return 1;
}

// ---------------------------------------------------------------------------
// The index of a shape's candidates
//
// A candidate accepts a source line only if the pattern word at each
// position takes the source word there and it offers every flag requested.
// For each position j the index lists, in candidate order, the candidates
// whose word at j takes: any untyped word ('u'), the untyped word w itself
// ('w' and w), any typed word ('v'), a word of type t ('t' and t); and for
// each flag f the candidates that offer it ('f' and f). A source line is
// accepted at most by the candidates of one list (or of two disjoint ones)
// per position and flag: the search below goes through the candidates in all
// of them, in order, and tries each; the first that accepts is the one the
// plain scan would find. A shape of fewer candidates than indexfrom is
// scanned.
#ifndef CORLA_OPS_INDEXFROM
#define CORLA_OPS_INDEXFROM 8
#endif
constexpr int64_t indexfrom = CORLA_OPS_INDEXFROM;

// The candidates, ascending, of one key of the index, which follows the
// list in its block.
struct postings {
  int32_t *at;
  int64_t count, room;
};

static growing indexkeytext;  // a key of the index: tag, position (8 bytes), word
static shape *indexing;       // the shape whose index is built
static int32_t indexed;       // the candidate whose lists are being filled
static str0 indexflag;        // a flag the candidate offers, as walked

// Puts the key {tag}{j}{word} into indexkeytext. 1, or 0 when memory runs out.
static int indexkey(char tag, int64_t j, const char *word, int64_t n) {
  indexkeytext.length = 0;
  return grow_catb(&indexkeytext, &tag, 1) &&
         grow_catb(&indexkeytext, reinterpret_cast<char *>(&j), sizeof j) &&
         grow_catb(&indexkeytext, word, n);
}

// The list of the key in indexkeytext in the index of s, or null.
static postings *findpostings(shape *s) {
  hash0_slot *slot = hash0_find(&s->index, indexkeytext.bytes, indexkeytext.length);
  return slot ? static_cast<postings *>(slot->value) : nullptr;
}

// Adds the candidate indexed to the list of the key in indexkeytext. 1, or
// 0 when memory runs out.
static int addposting() {
  int64_t n = indexkeytext.length;
  postings *p = findpostings(indexing);
  if (!p) {
    char *block = static_cast<char *>(limitmalloc_open(0, sizeof(postings) + n));
    if (!block) return 0;
    memcpy(block + sizeof(postings), indexkeytext.bytes, static_cast<size_t>(n));
    hash0_slot *slot;
    if (!hash0_insert(&indexing->index, 0, block + sizeof(postings), n, &slot)) return 0;
    p = reinterpret_cast<postings *>(block);
    slot->value = p;
  }
  if (p->count == p->room) {
    int64_t room = p->room ? 2 * p->room : 4;
    int32_t *at = static_cast<int32_t *>(limitmalloc_open(0, room * 4));
    if (!at) return 0;
    if (p->count) memcpy(at, p->at, static_cast<size_t>(p->count) * 4);
    limitmalloc_close(0, p->room * 4, p->at);
    p->at = at;
    p->room = room;
  }
  p->at[p->count++] = indexed;
  return 1;
}

// Walk callback over the flags a candidate offers.
static int addflagposting() {
  return indexkey('f', -1, indexflag, str0_length(&indexflag)) && addposting() ? 1 : -1;
}

// Fills the index of s. 1, or 0 when memory runs out.
static int buildindex(shape *s) {
  indexing = s;
  for (int64_t i = 0; i < s->count; ++i) {
    candidate *c = &s->candidates[i];
    indexed = static_cast<int32_t>(i);
    for (int64_t j = 0; j < c->patterncount; ++j) {
      patternword *w = &c->patternwords[j];
      if (!(w->wordclass & 2 ? indexkey('u', j, "", 0) : indexkey('w', j, w->word, w->n)) ||
          !addposting())
        return 0;
      if (w->wordclass & 1 && (!indexkey('v', j, "", 0) || !addposting())) return 0;
      for (const char *t = w->types; *t && !(w->wordclass & 1); t += textlength(t) + 1)
        if (!indexkey('t', j, t + 1, textlength(t + 1)) || !addposting()) return 0;
    }
    if (critbit0_allprefixed(&c->opflags, 0, &indexflag, &empty, addflagposting) < 0) return 0;
  }
  return 1;
}

// The shape of shapekey (held in keytext), with its candidates examined when
// it is new; null when it has none. 1, or -1 when memory runs out.
static int findshape(shape **found) {
  if (hash0_slot *slot = hash0_find(&shapes, keytext.bytes, keytext.length)) {
    *found = static_cast<shape *>(slot->value);
    return 1;
  }
  shape fresh = {nullptr, keytext.length, nullptr, 0, {nullptr, 0, 0}};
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
  if (s->count >= indexfrom && s->count <= INT32_MAX && !buildindex(s)) return -1;
  hash0_slot *slot;
  if (!hash0_insert(&shapes, 0, s->key, s->keylength, &slot)) return -1;
  slot->value = s;
  *found = s;
  return 1;
}

// ---------------------------------------------------------------------------
// Binding

static growing vmaptext;  // vmap while it is filled

// Walk callback over requiredflags: goes on while the candidate offers them.
static int checkflag() { return critbit0_contains(&opflags, &requiredflag) ? 1 : 0; }

// Compares two texts ending in a NUL, as strcmp does: they are a few bytes
// long, for which the loop beats the call.
static inline int comparetexts(const char *a, const char *b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
}

// 1 when the pattern word w takes the source word s: a typed word binds
// only to a slot that takes its type or any variable, and is never compared
// literally; an untyped one to a slot that takes any untyped word, or to
// the same word.
static inline int takes(const patternword *w, const sourceword *s) {
  if (s->type) {
    if (w->wordclass & 1) return 1;
    for (const char *t = w->types; *t; t += textlength(t) + 1)
      if (comparetexts(t + 1, s->type) == 0) return 1;
    return 0;
  }
  return w->wordclass & 2 || (w->n == s->n && memcmp(w->word, s->word, static_cast<size_t>(s->n)) == 0);
}

// Binds every source word to the pattern word at its position. 1 all bound
// and no pattern word left over, 0 rejected.
static int bindwords(candidate *c) {
  if (c->patterncount != sourcecount) return 0;
  for (int64_t j = 0; j < sourcecount; ++j)
    if (!takes(&c->patternwords[j], &sourcewords[j])) return 0;
  return 1;
}

// Puts the bindings of the accepted candidate c in order into vmap: in the
// order of its pattern words, and those of one word by their source words.
static int addbindings(candidate *c) {
  vmaptext.length = 0;
  if (!grow_room(&vmaptext, c->patterncount * static_cast<int64_t>(sizeof(binding)))) return 0;
  vmap = reinterpret_cast<binding *>(vmaptext.bytes);
  vmapcount = c->patterncount;
  vmaptext.length = vmapcount * static_cast<int64_t>(sizeof(binding));
  for (int64_t k = 0; k < vmapcount; ++k) {
    const patternword *w = &c->patternwords[c->order[k]];
    const sourceword *s = &sourcewords[c->order[k]];
    vmap[k] = {w->word, w->n, s->word, s->n, s->type || w->wordclass & 2};
  }
  if (c->repeats)
    for (int64_t k = 0, end; k < vmapcount; k = end) {
      for (end = k + 1; end < vmapcount && comparewordkeys(vmap[k].p, vmap[k].pn, vmap[end].p,
                                                            vmap[end].pn) == 0;)
        ++end;
      std::sort(vmap + k, vmap + end,
                [](const binding &a, const binding &b) { return comparetexts(a.s, b.s) < 0; });
    }
  return 1;
}

// Tries a candidate of the source line's shape: 1 rejected, 0 accepted with
// its bindings in vmap, -1 failure.
static int tryop(candidate *c) {
  if (requiredflags) {
    opflags = c->opflags;
    int r = critbit0_allprefixed(&requiredflags, 0, &requiredflag, &empty, checkflag);
    if (r < 0) return -1;
    if (r == 0) return 1;
  }
  if (!bindwords(c)) return 1;
  return addbindings(c) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// The search of the index

// A test of the source line: the candidates that pass it are those of a
// and b (disjoint, either may be null); ia and ib say how far the search has
// gone in each.
struct sourcetest {
  postings *a, *b;
  int64_t ia, ib;
};
static growing teststext;  // the tests of the source line, as an array
static shape *searching;   // the shape whose index is searched
static int searchempty;    // 1 once a test passes no candidate

// The first candidate from x on in p, from *i on, or INT64_MAX: *i moves to
// it, in steps that double and then halve.
static int64_t seekposting(postings *p, int64_t *i, int64_t x) {
  if (!p) return INT64_MAX;
  int64_t lo = *i, step = 1;
  if (lo >= p->count) return INT64_MAX;
  if (p->at[lo] < x) {
    // at[lo] < x: find hi with at[hi] >= x, or the end.
    int64_t hi = lo + 1;
    while (hi < p->count && p->at[hi] < x) {
      lo = hi;
      step *= 2;
      hi = lo + step;
    }
    if (hi > p->count) hi = p->count;
    while (hi - lo > 1) {
      int64_t mid = lo + (hi - lo) / 2;
      if (p->at[mid] < x)
        lo = mid;
      else
        hi = mid;
    }
    lo = hi;
  }
  *i = lo;
  return lo < p->count ? p->at[lo] : INT64_MAX;
}

// The first candidate from x on that passes test t.
static int64_t seektest(sourcetest *t, int64_t x) {
  return std::min(seekposting(t->a, &t->ia, x), seekposting(t->b, &t->ib, x));
}

// Adds the test of the lists a and b, unless it passes every candidate.
// 1, or 0 when memory runs out.
static int addtest(postings *a, postings *b) {
  int64_t n = (a ? a->count : 0) + (b ? b->count : 0);
  if (!n) searchempty = 1;
  if (n == searching->count) return 1;
  sourcetest t = {a, b, 0, 0};
  return grow_catb(&teststext, reinterpret_cast<char *>(&t), sizeof t);
}

// Walk callback over requiredflags: the test of a flag.
static int addflagtest() {
  if (!indexkey('f', -1, requiredflag, str0_length(&requiredflag))) return -1;
  return addtest(findpostings(searching), nullptr) ? 1 : -1;
}

// The tests of the source line: one per word and per flag requested.
// 1, or 0 when memory runs out.
static int sourcetests(shape *s) {
  searching = s;
  searchempty = 0;
  teststext.length = 0;
  for (int64_t j = 0; j < sourcecount; ++j) {
    const sourceword *w = &sourcewords[j];
    if (!indexkey(w->type ? 'v' : 'u', j, "", 0)) return 0;
    postings *any = findpostings(s);
    if (!(w->type ? indexkey('t', j, w->type, textlength(w->type)) : indexkey('w', j, w->word, w->n)) ||
        !addtest(any, findpostings(s)))
      return 0;
  }
  return critbit0_allprefixed(&requiredflags, 0, &requiredflag, &empty, addflagtest) >= 0;
}

// The first candidate of s that accepts the source line, found through the
// index: the candidates that pass every test are met in order, each tried.
static candidate *firstindexed(shape *s) {
  if (!sourcetests(s)) nomem();
  if (searchempty) return nullptr;
  sourcetest *tests = reinterpret_cast<sourcetest *>(teststext.bytes);
  int64_t n = teststext.length / static_cast<int64_t>(sizeof(sourcetest));
  for (int64_t x = 0; x < s->count; ++x) {
    // Each test in turn moves x to its next candidate, until all agree.
    for (int64_t k = 0, agreed = 0; agreed < n; k = (k + 1) % n) {
      int64_t y = seektest(&tests[k], x);
      if (y == INT64_MAX) return nullptr;
      agreed = y == x ? agreed + 1 : 1;
      x = y;
    }
    int r = tryop(&s->candidates[x]);
    if (r < 0) nomem();
    if (r == 0) return &s->candidates[x];
  }
  return nullptr;
}

candidate *firstaccepting() {
  shape *found;
  if (findshape(&found) < 0) nomem();
  if (found && found->index.count) return firstindexed(found);
  int64_t n = found ? found->count : 0;
  for (int64_t i = 0; i < n; ++i) {
    int r = tryop(&found->candidates[i]);
    if (r < 0) nomem();
    if (r == 0) return &found->candidates[i];
  }
  return nullptr;
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
// The shapes, their candidates and indexes. The sets of the candidate
// examined or tried last may still be in vartypes, vars, labels and opflags:
// those are left to the candidate. A shape whose examination failed was
// never put in shapes: its blocks stay until the slabs go (only after memory
// ran out).
static void dropshapes() {
  for (int64_t i = 0; i < shapes.room; ++i) {
    if (!shapes.slots[i].key) continue;
    shape *s = static_cast<shape *>(shapes.slots[i].value);
    for (int64_t k = 0; k < s->count; ++k) {
      candidate *c = &s->candidates[k];
      for (critbit0 *own : {&vartypes, &vars, &labels, &opflags})
        if (*own == c->vartypes || *own == c->vars || *own == c->labels || *own == c->opflags)
          *own = nullptr;
      for (critbit0 *set : {&c->vartypes, &c->vars, &c->labels, &c->opflags})
        critbit0_clear(set, 0);
      for (void *block : {static_cast<void *>(c->text), static_cast<void *>(c->descriptors),
                          static_cast<void *>(c->words), static_cast<void *>(c->patternparts),
                          static_cast<void *>(c->patternwords), static_cast<void *>(c->order)})
        dropblock(block);
    }
    for (int64_t k = 0; k < s->index.room; ++k) {
      if (!s->index.slots[k].key) continue;
      postings *p = static_cast<postings *>(s->index.slots[k].value);
      dropblock(p->at);
      dropblock(p);  // with its key
    }
    hash0_clear(&s->index, 0);
    dropblock(s->candidates);
    dropblock(s->key);
    dropblock(s);
  }
  hash0_clear(&shapes, 0);
}

void resetmatching() {
  dropshapes();
  for (critbit0 *set : {&vartypes, &vars, &labels, &opflags, &requiredflags})
    critbit0_clear(set, 0);
  // Views into other blocks: forgotten only.
  sourcewords = nullptr;
  descriptorname = descriptortype = word = empty = opflag = shapekey = nullptr;
  vmap = nullptr;
  compiling = indexing = searching = nullptr;
  searchempty = 0;
  indexed = 0;
  sourcecount = compiled = vmapcount = 0;
  for (str0 *s : {&requiredflag, &result, &slottype, &indexflag}) {
    dropblock(*s);
    *s = nullptr;
  }
  for (growing *g : {&opflagtext, &sourcelist, &sourcetext, &patternlist, &indexkeytext, &cuttext,
                     &keytext, &flagtext, &vmaptext, &wordtext, &teststext})
    dropgrowing(g);
}
