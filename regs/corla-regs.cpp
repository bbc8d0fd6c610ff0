// corla-regs: the register allocator. Reads an operation stream on standard
// input, finds its blocks and the flow of every value between them, numbers
// the values, gives each one a register and writes every line back with its
// annotations. Every fact that the passes hand on is a key in a crit-bit
// set; the tracing, the numbering and the assignment keep their working
// state in standard containers by number, which gives the same sets in
// linear time (the literal forms stay in the reference build, for the
// tests). The routines of the passes take no arguments and work on the
// process-wide strings and sets below (only the short wrappers of library
// calls, key builders and the routines over numbers take any).
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "critbit0.h"
#include "limitmalloc.h"
#include "str0.h"

// ---------------------------------------------------------------------------
// Driver and line store
// ---------------------------------------------------------------------------

// Line store: {line}:{text} for every input line, numbered from 0.
static critbit0 inputlines;
static uint64_t inputlinesnum;

// Strings shared by the passes.
static str0 inputline;       // the current line (whole key, or text in the output loop)
static str0 inputfield;      // the current field of inputline
static str0 inputword;       // the current word of a field
static str0 n;               // the current line number
static str0 key;             // the key of the next set operation
static str0 prefix;          // the prefix of a walk started inside a callback
static str0 v, x, y, z;        // scratch and out-strings of walks
#ifdef CORLA_REGS_LITERAL
static str0 u, r;              // the register passed on, the candidate number
#endif
static str0 next;            // the line after n; scratch
static str0 type;            // a variable's type
static str0 reglimit;        // {line}<{var} of the reglimit line being read
static str0 outputline;      // the line being composed for output
static str0 reglimitprefix;  // {i}< or {i}> of the preallocation loop and the limit check
static str0 value;           // counter of the value numbering
static str0 empty;           // never set: the empty prefix

// Analysis (variables, uses, constraints, labels, entries, blocks).
static critbit0 vtypes, labels, inputregs, inputregassignments, outputregs, outputregassignments;
static critbit0 reglimitok;
// The keys {line}:{field} of the operand fields, which only the set view
// shows: the passes read the uses from the records by line.
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
static critbit0 uses;
#endif
static critbit0 nextinsn, blockbegins, entries;
static critbit0 reads, assignments, blockends, blockleaps;
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
static critbit0 blockkilled, usegraph;
#endif
// The working sets of the block walks, which only the set view shows: the
// passes keep that state by variable.
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
static critbit0 blockassigned, blockread;
#endif
// Tracing and numbering. The links of assignusegraph are kept as a set only
// by the literal engine and the set view; the shipped engine numbers the
// values on its own graph.
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
static critbit0 assignusegraph;
#endif
static critbit0 finalreads, blockvisible, blocklive, traced, totrace;
#ifdef CORLA_REGS_LITERAL
static critbit0 values;  // the engine below keeps its keys in order (valuekeys)
#endif
// Assignment.
static critbit0 allocations, livefloat80regs, float80after;
#ifdef CORLA_REGS_LITERAL
static critbit0 allocated, conflicts, avoidregs, livevalues, livevaluetypes, liveregs;
#endif

// Mode flags that doit sets for the later passes.
static int traceassignment_state;
static int allocate_state;
#ifdef CORLA_REGS_LITERAL
static int convert_state;
static int printreg_write;
#endif

// Out of memory, or a stream the passes cannot go on with: leave at once,
// without flushing what is buffered.
[[noreturn]] static void nomem() { std::_Exit(111); }

// Short forms of the library calls; all pass no limit record.
static int copy(str0 *s, str0 *t) { return str0_copy(s, nullptr, t); }
static int copyc(str0 *s, const char *t) { return str0_copyc(s, nullptr, t); }
static int cat(str0 *s, str0 *t) { return str0_concat(s, nullptr, t); }
static int catc(str0 *s, const char *t) { return str0_concatc(s, nullptr, t); }
static int insert(critbit0 *set, str0 *k) { return critbit0_insert(set, nullptr, k); }
static int contains(critbit0 *set, str0 *k) { return critbit0_contains(set, k); }
static void erase(critbit0 *set, str0 *k) { critbit0_delete(set, nullptr, k); }
static void clear(critbit0 *set) { critbit0_clear(set, nullptr); }
// Inserts a key that is usually larger than every key of the appender's set.
static int append(critbit0_appender *a, str0 *k) { return critbit0_append(a, nullptr, k); }
static int first(critbit0 *set, str0 *out, str0 *pre) {
  return critbit0_firstprefixed(set, nullptr, out, pre);
}
static int walk(critbit0 *set, str0 *out, str0 *pre, int (*callback)()) {
  return critbit0_allprefixed(set, nullptr, out, pre, callback);
}
static int colon(str0 *out, str0 *s, int (*callback)()) {
  return str0_colon(out, nullptr, s, callback);
}
static int words(str0 *out, str0 *s, int (*callback)(int)) {
  return str0_word(out, nullptr, s, callback);
}

// Key builders: s := the parts concatenated, made in one block rather than
// by one copy of the growing key per part. The parts are gathered first, so
// s may be one of them.
static int joinparts(str0 *s, std::initializer_list<std::string_view> parts) {
  size_t len = 0;
  for (std::string_view part : parts) len += part.size();
  char local[256];
  std::string big;
  char *buf = local;
  if (len > sizeof local) {
    big.resize(len);
    buf = big.data();
  }
  size_t at = 0;
  for (std::string_view part : parts) {
    if (!part.empty()) memcpy(buf + at, part.data(), part.size());
    at += part.size();
  }
  return str0_copycl(s, nullptr, buf, int64_t(len));
}
static std::string_view part(str0 *s) { return *s ? std::string_view(*s) : std::string_view(); }
static int join2c(str0 *s, str0 *a, const char *b) { return joinparts(s, {part(a), b}); }
static int join3(str0 *s, str0 *a, const char *b, str0 *c) {
  return joinparts(s, {part(a), b, part(c)});
}
#ifdef CORLA_REGS_LITERAL
// s := a + sep + b + ":" + c + sep + d: an edge between two nodes.
static int edge(str0 *s, str0 *a, const char *sep1, str0 *b, str0 *c, const char *sep2,
                str0 *d) {
  return joinparts(s, {part(a), sep1, part(b), ":", part(c), sep2, part(d)});
}
#endif

static int findvars();
static int finduses();
static int findentries();
static int findblocks();
static void forgetlines();
#ifndef CORLA_REGS_LITERAL
static int tracegraph();
static int tracevisible();
static int tracenumber();
static int traceblocklive_set();
static void traceforget();
#else
static int tracevalue();
#endif
static int traceassignment();
static int allocate();
#ifndef CORLA_REGS_LITERAL
static int allocate_replay();
static int allocgather();
static int allocwalk();
static void output();
#endif
static int preallocate();
static void preallocations();
static void checkreglimits();
#ifdef CORLA_REGS_LITERAL
static int convert();
static int printreg();
static int printkill();
static int printlivevalues();
static int outputjoin();
static int buildkey(str0 *s, const char *a, const char *b, const char *c, const char *d);
static int outputaddc(const char *piece);
#endif
#ifdef CORLA_REGS_SETVIEW
static void setview();
#endif
#ifdef CORLA_REGS_TRACEVIEW
static void traceview();
#endif

// Runs every pass in order. Any failure ends the process with 111.
static void doit() {
  // Analysis passes over the whole line store, in key order.
  if (findvars() != 1 || finduses() != 1 || findentries() != 1 || findblocks() != 1) nomem();
  forgetlines();
#ifdef CORLA_REGS_SETVIEW
  setview();
  return;
#endif

  // Assignment tracing.
#ifndef CORLA_REGS_LITERAL
  if (!tracegraph()) nomem();
#endif
  traceassignment_state = 0;
  if (walk(&assignments, &v, &empty, traceassignment) != 1) nomem();
  traceassignment_state = 1;
  if (walk(&reads, &v, &empty, traceassignment) != 1) nomem();
#ifndef CORLA_REGS_LITERAL
  if (!tracevisible()) nomem();
#endif
  traceassignment_state = 2;
  if (walk(&blockvisible, &v, &empty, traceassignment) != 1) nomem();

  // Value numbering.
  clear(&traced);
  clear(&totrace);
  if (!copyc(&value, "0")) nomem();
#ifdef CORLA_REGS_LITERAL
  if (walk(&assignments, &x, &empty, tracevalue) != 1) nomem();
  if (walk(&reads, &x, &empty, tracevalue) != 1) nomem();
  if (walk(&blocklive, &x, &empty, tracevalue) != 1) nomem();
#else
  if (!tracenumber()) nomem();
  traceforget();
#endif
#ifdef CORLA_REGS_TRACEVIEW
  traceview();
#endif

  // First assignment pass: conflicts.
  allocate_state = 1;
#ifndef CORLA_REGS_LITERAL
  if (allocgather()) {
    if (!allocwalk()) nomem();
  } else
#endif
  {
#ifndef CORLA_REGS_LITERAL
    if (!traceblocklive_set()) nomem();
#endif
    clear(&traced);
    clear(&totrace);
    if (walk(&entries, &n, &empty, allocate) != 1) nomem();
  }

  // Preallocation loop over the register constraints, line by line.
  preallocations();

  // Second assignment pass: registers.
  allocate_state = 2;
#ifdef CORLA_REGS_LITERAL
  clear(&traced);
  clear(&totrace);
  if (walk(&entries, &n, &empty, allocate) != 1) nomem();
#else
  if (!allocate_replay()) nomem();
#endif

  // Report every register limit that the allocation left unmet.
  checkreglimits();

#ifdef CORLA_REGS_LITERAL
  // Output loop: two lines for every stored line. n counts up in place, and
  // prefix is n and one marker byte, which is changed in place for each walk.
  if (!copyc(&n, "0")) nomem();
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    if (i && !str0_increment(&n, nullptr)) nomem();
    if (!join2c(&prefix, &n, ":")) nomem();
    char *marker = prefix + str0_length(&n);
    if (first(&inputlines, &inputline, &prefix) != 1) nomem();
    convert_state = 0;
    if (colon(&inputfield, &inputline, convert) != 1) nomem();
    printreg_write = 0;
    *marker = '=';
    if (walk(&blocklive, &v, &prefix, printreg) != 1) nomem();
    if (contains(&entries, &n)) {
      printreg_write = 1;
      if (walk(&inputregs, &v, &empty, printreg) != 1) nomem();
    }
    *marker = '<';
    if (walk(&finalreads, &v, &prefix, printkill) != 1) nomem();
    if (!outputjoin()) nomem();
    str0_putline(&outputline);
    if (!outputaddc("op:livefloat80:")) nomem();
    *marker = ':';
    if (walk(&float80after, &v, &prefix, printlivevalues) != 1) nomem();
    if (!outputjoin()) nomem();
    str0_putline(&outputline);
  }
#else
  output();
#endif
}

// ---------------------------------------------------------------------------
// Line table: the lines as read, for the analysis passes
// ---------------------------------------------------------------------------

// Every key {line}:{text} of inputlines, each ending in its NUL; the key of
// line i begins at linestart[i]. lineorder holds the lines in the order of
// their keys, the order of a walk of inputlines.
static std::string linestore;
static std::vector<size_t> linestart;
static std::vector<uint64_t> lineorder;

static char *linekey(uint64_t i) { return linestore.data() + linestart[i]; }

// The decimal digits of i in buf (of 20 bytes at least); answers their count.
static size_t linenumbertext(uint64_t i, char *buf) {
  size_t len = 1;
  for (uint64_t rest = i; rest >= 10; rest /= 10) ++len;
  for (size_t at = len; at-- > 0; i /= 10) buf[at] = static_cast<char>('0' + i % 10);
  return len;
}

// The number of a line that was read, as its key begins.
static std::string_view linenumber(uint64_t i) {
  size_t len = 1;
  for (uint64_t rest = i; rest >= 10; rest /= 10) ++len;
  return std::string_view(linekey(i), len);
}

static uint64_t linenumberof(std::string_view text) {
  uint64_t i = 0;
  for (char c : text) i = i * 10 + uint64_t(c - '0');
  return i;
}

// The first fields of the key of one line, cut at its colons: at most
// most of them. linerest is left at the colon after the last one (or at
// the end of the key), and linenext takes the fields after it one by one,
// so that a line of many fields is never held cut.
static std::vector<std::string_view> linefields;
static const char *linerest;
static void linesplit(uint64_t i, size_t most) {
  linefields.clear();
  const char *at = linekey(i);
  for (;;) {
    const char *end = at;
    while (*end && *end != ':') ++end;
    linefields.emplace_back(at, size_t(end - at));
    linerest = end;
    if (!*end || linefields.size() == most) return;
    at = end + 1;
  }
}

// 1: field holds the next field of the line; 0: there is none.
static int linenext(std::string_view *field) {
  if (*linerest != ':') return 0;
  const char *at = linerest + 1, *end = at;
  while (*end && *end != ':') ++end;
  *field = std::string_view(at, size_t(end - at));
  linerest = end;
  return 1;
}

// Inserts the key made of the parts into the set; 1: done, 0: failure.
static std::string partsbuf;
static int insertparts(critbit0 *set, std::initializer_list<std::string_view> parts) {
  partsbuf.clear();
  for (std::string_view p : parts) partsbuf.append(p);
  char *k = partsbuf.data();
  return insert(set, &k) != 0;
}

// append of the key made of the parts; 1: done, 0: failure.
static int appendparts(critbit0_appender *a, std::initializer_list<std::string_view> parts) {
  partsbuf.clear();
  for (std::string_view p : parts) partsbuf.append(p);
  char *k = partsbuf.data();
  return append(a, &k) != 0;
}

// The variables that have a type (keys {var}:{type} of vtypes).
static std::unordered_map<std::string_view, char> declaredvars;

// The reads ('<'), kills ('k') and writes ('>') among the keys of uses, by
// line: the key {line}:{marker}{var} of line i was inserted for every
// record. The block walks read them by line from usebegin and useitems.
struct lineuse {
  uint64_t line;
  uint32_t var;
  char kind;
};
struct lineuseitem {
  uint32_t var;
  char kind;
};
static std::vector<lineuse> lineuses;
static std::vector<size_t> usebegin;  // line i: useitems[usebegin[i]] to [usebegin[i + 1]]
static std::vector<lineuseitem> useitems;
static std::unordered_map<std::string, uint32_t> usevarids;
static std::vector<const std::string *> usevarname;  // by number
static std::string usevarkey;

static void recordusevar(uint64_t i, char kind, std::string_view var) {
  usevarkey.assign(var);
  auto found = usevarids.find(usevarkey);
  if (found == usevarids.end()) {
    found = usevarids.emplace(usevarkey, uint32_t(usevarname.size())).first;
    usevarname.push_back(&found->first);
  }
  lineuses.push_back({i, found->second, kind});
}

// Records the use in the operand field of line i, if it is a read, a kill
// or a write.
static void recorduse(uint64_t i, std::string_view field) {
  if (field[0] == '<' || field[0] == '>')
    recordusevar(i, field[0], field.substr(1));
  else if (field.substr(0, 5) == "kill>")
    recordusevar(i, 'k', field.substr(5));
}

// Sorts the records by line into usebegin and useitems.
static void usesort() {
  usebegin.assign(inputlinesnum + 1, 0);
  for (const lineuse &u : lineuses) ++usebegin[u.line + 1];
  for (uint64_t i = 0; i < inputlinesnum; ++i) usebegin[i + 1] += usebegin[i];
  useitems.resize(lineuses.size());
  std::vector<size_t> at(usebegin.begin(), usebegin.end() - 1);
  for (const lineuse &u : lineuses) useitems[at[u.line]++] = {u.var, u.kind};
  std::vector<lineuse>().swap(lineuses);
}

// Flow facts by line for the block walks: a begin (blockbegins holds the
// line number), and a line that goes on to the next (nextinsn holds
// {line}:{line + 1}).
static std::vector<unsigned char> lineisbegin, linehasnext;

static int storelines();

int main() {
  // Memory exhaustion in the standard containers ends the process as it
  // does everywhere else.
  std::set_new_handler(nomem);
  // n holds {line} while reading.
  if (!copyc(&n, "0")) nomem();
  for (;;) {
    int got = str0_getline(&inputline, nullptr);
    if (got == 0) {
      str0_free(&n, nullptr);
      if (!storelines()) nomem();
      doit();
      return 0;
    }
    if (got < 0 || got > 2) return 111;
    linestart.push_back(linestore.size());
    linestore.append(part(&n)).append(1, ':').append(part(&inputline)).append(1, '\0');
    ++inputlinesnum;
    if (!str0_increment(&n, nullptr)) nomem();
  }
}

// Appends line i and every line whose number extends the digits of i to
// lineorder, in the byte order of their keys: {i}{digit}... before {i}:.
static void orderlines(uint64_t i) {
  if (i >= inputlinesnum) return;
  for (uint64_t digit = 0; digit < 10; ++digit) orderlines(i * 10 + digit);
  lineorder.push_back(i);
}

// Puts the keys of the lines read into inputlines, in ascending order,
// which keeps every insertion on the part of the set that was just built.
static int storelines() {
  lineorder.reserve(inputlinesnum);
  if (inputlinesnum) lineorder.push_back(0);
  for (uint64_t digit = 1; digit < 10; ++digit) orderlines(digit);
  critbit0_appender lines;
  critbit0_appendstart(&lines, &inputlines);
  for (uint64_t i : lineorder) {
    char *k = linekey(i);
    if (!append(&lines, &k)) return 0;
  }
  return 1;
}

// Writes "error:" + what + var + ":" + inputline.
static int reporterror(const char *what, str0 *var) {
  if (!copyc(&outputline, what) || !cat(&outputline, var) || !catc(&outputline, ":") ||
      !cat(&outputline, &inputline))
    return 0;
  str0_putline(&outputline);
  return 1;
}

// reporterror for the line key of line i and the variable given as text.
static int reporterrorat(const char *what, uint64_t i, std::string_view var) {
  if (!copyc(&inputline, linekey(i)) ||
      !str0_copycl(&inputfield, nullptr, var.data(), int64_t(var.size())))
    return 0;
  return reporterror(what, &inputfield);
}

// ---------------------------------------------------------------------------
// findvars: labels and declarations
// ---------------------------------------------------------------------------

static int findvars() {
  for (uint64_t i : lineorder) {
    linesplit(i, 4);
    const std::vector<std::string_view> &f = linefields;
    if (f.size() < 3) continue;
    if (f[1] == "label") {
      if (!insertparts(&labels, {f[2], ":", f[0]})) return -1;
    } else if (f[1] == "type" && f.size() >= 4) {
      if (!insertparts(&vtypes, {f[2], ":", f[3]})) return -1;
      declaredvars[f[2]] = 1;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// finduses: register bindings, operand fields, register limits
// ---------------------------------------------------------------------------

static int finduses_reglimit_state;

// Whether the variable has a type (a key {var}: in vtypes); if not, the
// line i is reported. 1: declared; 0: reported as unknown; -1: failure.
static int finduses_declared(uint64_t i, std::string_view var) {
  if (declaredvars.count(var)) return 1;
  return reporterrorat("error:unknown variable ", i, var) ? 0 : -1;
}

static int finduses_reglimit(int) {
  switch (finduses_reglimit_state) {
    case 0:
      if (!str0_equalc(&inputword, "=")) return 0;
      finduses_reglimit_state = 1;
      return 1;
    case 1:
      if (!copy(&type, &inputword)) return -1;
      finduses_reglimit_state = 2;
      return 1;
    case 2:
      if (!str0_equalc(&inputword, "#")) return 0;
      finduses_reglimit_state = 3;
      return 1;
    case 3:
      if (!copy(&key, &reglimit) || !catc(&key, ":") || !cat(&key, &type) || !catc(&key, "#") ||
          !cat(&key, &inputword) || !insert(&reglimitok, &key))
        return -1;
      return 0;
  }
  return 0;
}

// An operand field that is only a marker names no variable and is no use.
static int finduses_markeronly(std::string_view field) {
  return field == "<" || field == ">" || field == "inplace>" || field == "kill>";
}

// The keys of uses come line by line in key order; those of one line go in
// sorted and each once (finduses_fields), so that all go in ascending order.
// The records of a line need no order: the block walks sort them.
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
static critbit0_appender finduses_uses;
#endif
static std::vector<std::string_view> finduses_fields;

static int finduses() {
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
  critbit0_appendstart(&finduses_uses, &uses);
#endif
  for (uint64_t i : lineorder) {
    linesplit(i, 3);
    const std::vector<std::string_view> &f = linefields;
    if (f.size() < 3) continue;
    std::string_view kind = f[1], field;
    int declared;
    if (kind == "inputreg" || kind == "outputreg") {
      int in = kind == "inputreg";
      if (!insertparts(in ? &inputregs : &outputregs, {f[2]})) return -1;
      declared = finduses_declared(i, f[2]);
      if (declared < 0) return -1;
      if (declared && linenext(&field) &&
          !insertparts(in ? &inputregassignments : &outputregassignments, {f[2], ":", field}))
        return -1;
    } else if (kind == "kill") {
      if (finduses_declared(i, f[2]) < 0) return -1;
    } else if (kind == "reglimit") {
      declared = finduses_declared(i, f[2]);
      if (declared < 0) return -1;
      if (!declared) continue;
      if (!joinparts(&reglimit, {f[0], "<", f[2]})) return -1;
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
      if (!appendparts(&finduses_uses, {f[0], ":<", f[2]})) return -1;
#endif
      recordusevar(i, '<', f[2]);
      // Every later field is read as a limit.
      while (linenext(&field)) {
        if (!str0_copycl(&inputfield, nullptr, field.data(), int64_t(field.size()))) return -1;
        finduses_reglimit_state = 0;
        if (words(&inputword, &inputfield, finduses_reglimit) < 0) return -1;
      }
    } else if (kind == "op" || kind == "maybegoto") {
      finduses_fields.clear();
      while (linenext(&field))
        if (!field.empty() && !finduses_markeronly(field) &&
            (finduses_fields.empty() || field != finduses_fields.back()))
          finduses_fields.push_back(field);
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
      if (!std::is_sorted(finduses_fields.begin(), finduses_fields.end())) {
        std::sort(finduses_fields.begin(), finduses_fields.end());
        finduses_fields.erase(std::unique(finduses_fields.begin(), finduses_fields.end()),
                              finduses_fields.end());
      }
      for (std::string_view use : finduses_fields)
        if (!appendparts(&finduses_uses, {f[0], ":", use})) return -1;
#endif
      for (std::string_view use : finduses_fields) recorduse(i, use);
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// findentries: control-flow edges, block begins, entries and exits
// ---------------------------------------------------------------------------

static uint64_t findentries_line;  // the line i being read, whose number is in n
// The keys of nextinsn come line by line in key order.
static critbit0_appender findentries_nextinsn;

// The line n uses the variable in v (marker ":>" for an entry's write, ":<"
// for an exit's read) and constrains it to its register from the bindings.
static int findentries_bind(const char *usemarker, critbit0 *bindings, const char *limitmarker) {
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
  if (!join3(&key, &n, usemarker, &v) || !insert(&uses, &key)) return -1;
#endif
  recordusevar(findentries_line, usemarker[1], part(&v));
  if (!join2c(&key, &v, ":")) return -1;
  if (first(bindings, &y, &key) != 1) return -1;
  if (!join3(&key, &n, limitmarker, &v) || !catc(&key, ":") || !cat(&key, &y) ||
      !insert(&reglimitok, &key))
    return -1;
  return 1;
}

// An entry writes the input variable in v, in its register.
static int findentries3() { return findentries_bind(":>", &inputregassignments, ">"); }

// An exit reads the output variable in v, in its register.
static int findexits3() { return findentries_bind(":<", &outputregassignments, "<"); }

// Line i of number line, followed by the line of number next, jumps to the
// label named in field (goto, maybegoto).
static int findentries_jump(uint64_t i, std::string_view line, std::string_view next,
                            std::string_view field) {
  if (!insertparts(&blockbegins, {next})) return -1;
  lineisbegin[i + 1] = 1;
  if (!joinparts(&key, {field, ":"})) return -1;
  int found = first(&labels, &x, &key);
  if (found < 0) return -1;
  if (!found) return reporterrorat("error:unknown label ", i, field) ? 1 : -1;
  std::string_view target = part(&x);
  if (!insertparts(&blockbegins, {target})) return -1;
  lineisbegin[linenumberof(target)] = 1;
  if (!appendparts(&findentries_nextinsn, {line, ":", target})) return -1;
  if (target == next) linehasnext[i] = 1;
  return 1;
}

static int findentries() {
  lineisbegin.assign(inputlinesnum + 2, 0);
  linehasnext.assign(inputlinesnum + 1, 0);
  critbit0_appendstart(&findentries_nextinsn, &nextinsn);
  char next[24];
  for (uint64_t i : lineorder) {
    linesplit(i, 3);
    const std::vector<std::string_view> &f = linefields;
    std::string_view kind = f[1];
    size_t nextlen = linenumbertext(i + 1, next);
    std::string_view nextview(next, nextlen);
    if (kind == "leave") {
      if (f.size() < 3) continue;
      if (!str0_copycl(&n, nullptr, f[0].data(), int64_t(f[0].size()))) return -1;
      findentries_line = i;
      if (walk(&outputregs, &v, &empty, findexits3) != 1) nomem();
      continue;
    }
    if (kind == "goto") {
      if (f.size() >= 3 && findentries_jump(i, f[0], nextview, f[2]) < 0) return -1;
      continue;
    }
    if (!appendparts(&findentries_nextinsn, {f[0], ":", nextview})) return -1;
    linehasnext[i] = 1;
    if (f.size() < 3) continue;
    if (kind == "maybegoto") {
      if (findentries_jump(i, f[0], nextview, f[2]) < 0) return -1;
    } else if (kind == "enter") {
      if (!insertparts(&blockbegins, {f[0]}) || !insertparts(&entries, {f[0]})) return -1;
      lineisbegin[i] = 1;
      if (!str0_copycl(&n, nullptr, f[0].data(), int64_t(f[0].size()))) return -1;
      findentries_line = i;
      if (walk(&inputregs, &v, &empty, findentries3) != 1) nomem();
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// findblocks: flow nodes and value edges inside each block
// ---------------------------------------------------------------------------

// The state of a block walk by variable: the line of its last read and of
// its last write in the block (-1: none), and whether the block has killed
// it. A variable's state belongs to the block of number blockstamp[var].
static std::vector<int64_t> blockreadat, blockassignedat;
static std::vector<unsigned char> blockkilledvar;
static std::vector<uint64_t> blockstamp;
static std::vector<uint32_t> blockvars;  // the variables of the block walked
static std::vector<uint32_t> blockkilledvars;
static uint64_t blocknumber;
static std::vector<unsigned char> linewalked;  // a line of some block

// The keys of reads, assignments and usegraph go in after the walks, line
// by line in key order, and so in ascending order: the edges of usegraph
// {from}{fromkind}{var}:{to}{tokind}{var} are gathered until then. The
// keys {b}={var} of blockkilled go in at the end of each block.
struct blockedge {
  uint64_t from, to;
  uint32_t var;
  char fromkind, tokind;
};
static std::vector<blockedge> blockedges;
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
static critbit0_appender blockkilledkeys;
#endif

#ifndef CORLA_REGS_LITERAL
// The flow as the tracing of this engine reads it, by numbers rather than
// keys: the assignments and the reads (line and variable) in the order of
// their keys, the edges of usegraph in the order of theirs, and the
// crossings that blocks kill ({b}={var}). usegraph and blockkilled
// themselves are kept as sets only by the literal engine and the set view.
struct flownode {
  uint64_t line;
  uint32_t var;
};
static std::vector<flownode> flowassignments, flowreads, flowkilled;
static std::vector<blockedge> flowedges;
#endif

static void findblocks_link(uint64_t from, char fromkind, uint64_t to, char tokind, uint32_t var) {
  blockedges.push_back({from, to, var, fromkind, tokind});
}

// The number of line i, or of the line after the last one, written in buf.
static std::string_view findblocks_number(uint64_t i, char *buf) {
  if (i < inputlinesnum) return linenumber(i);
  return std::string_view(buf, linenumbertext(i, buf));
}

// Makes var part of the block walked.
static void findblocks_touch(uint32_t var) {
  if (blockstamp[var] == blocknumber) return;
  blockstamp[var] = blocknumber;
  blockreadat[var] = -1;
  blockassignedat[var] = -1;
  blockkilledvar[var] = 0;
  blockvars.push_back(var);
}

// Line n of the block that begins at line b reads var.
static int findblocks_read(uint64_t b, uint64_t n, uint32_t var) {
  findblocks_touch(var);
  if (blockreadat[var] >= 0) findblocks_link(uint64_t(blockreadat[var]), '<', n, '<', var);
  blockreadat[var] = int64_t(n);
  if (blockassignedat[var] >= 0) {
    findblocks_link(uint64_t(blockassignedat[var]), '>', n, '<', var);
    return 1;
  }
  if (blockkilledvar[var])
    return reporterrorat("error:reading dead variable ", b, *usevarname[var]) ? 1 : -1;
  findblocks_link(b, '=', n, '<', var);
  return 1;
}

// The block kills var: it is no longer read or assigned in the block.
static void findblocks_kill(uint32_t var) {
  findblocks_touch(var);
  blockkilledvar[var] = 1;
  blockreadat[var] = -1;
  blockassignedat[var] = -1;
}

static void findblocks_write(uint64_t n, uint32_t var) {
  findblocks_kill(var);
  blockassignedat[var] = int64_t(n);
}

// The place of each variable among all of them in the byte order of the
// names, and in the order of the keys {name}: (findblocks_ranks), so that
// the walks sort variables by number.
static std::vector<uint32_t> usevarrank, usevarcolonrank;

// The uses of line n whose fields begin with the marker, in the order of
// their keys, each once.
static std::vector<uint32_t> findblocks_vars;
static void findblocks_uses(uint64_t n, char marker) {
  findblocks_vars.clear();
  if (n < inputlinesnum)
    for (size_t k = usebegin[n]; k < usebegin[n + 1]; ++k)
      if (useitems[k].kind == marker) findblocks_vars.push_back(useitems[k].var);
  if (findblocks_vars.size() < 2) return;
  std::sort(findblocks_vars.begin(), findblocks_vars.end(),
            [](uint32_t a, uint32_t b) { return usevarrank[a] < usevarrank[b]; });
  findblocks_vars.erase(std::unique(findblocks_vars.begin(), findblocks_vars.end()),
                        findblocks_vars.end());
}

// Whether the key {a}: comes before {b}: (neither holds a colon).
static bool findblocks_colonorder(const std::string &a, const std::string &b) {
  size_t common = std::min(a.size(), b.size());
  int c = memcmp(a.data(), b.data(), common);
  if (c) return c < 0;
  if (a.size() == b.size()) return false;
  unsigned char ca = a.size() > common ? static_cast<unsigned char>(a[common]) : ':';
  unsigned char cb = b.size() > common ? static_cast<unsigned char>(b[common]) : ':';
  return ca < cb;
}

static void findblocks_ranks() {
  std::vector<uint32_t> order(usevarname.size());
  for (uint32_t var = 0; var < order.size(); ++var) order[var] = var;
  usevarrank.resize(order.size());
  usevarcolonrank.resize(order.size());
  std::sort(order.begin(), order.end(),
            [](uint32_t a, uint32_t b) { return *usevarname[a] < *usevarname[b]; });
  for (uint32_t at = 0; at < order.size(); ++at) usevarrank[order[at]] = at;
  std::sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) {
    return findblocks_colonorder(*usevarname[a], *usevarname[b]);
  });
  for (uint32_t at = 0; at < order.size(); ++at) usevarcolonrank[order[at]] = at;
}

// Walks the block that begins at line b, line by line up to the next block
// begin or the first line that does not go on to the next one.
static int findblocks_block(uint64_t b) {
  ++blocknumber;
  blockvars.clear();
  uint64_t n = b;
  for (;;) {
    if (n < inputlinesnum) linewalked[n] = 1;
    findblocks_uses(n, '<');
    for (uint32_t var : findblocks_vars)
      if (findblocks_read(b, n, var) != 1) return -1;
    findblocks_uses(n, 'k');
    for (uint32_t var : findblocks_vars) findblocks_kill(var);
    findblocks_uses(n, '>');
    for (uint32_t var : findblocks_vars) findblocks_write(n, var);
    if (lineisbegin[n + 1] || !linehasnext[n]) break;
    ++n;
  }
  char last[24];
  std::string_view begin = linenumber(b), end = findblocks_number(n, last);
  if (!insertparts(&blockends, {end}) || !insertparts(&blockleaps, {begin, ":", end})) return -1;
  blockkilledvars.clear();
  for (uint32_t var : blockvars)
    if (blockkilledvar[var]) blockkilledvars.push_back(var);
  std::sort(blockkilledvars.begin(), blockkilledvars.end(),
            [](uint32_t a, uint32_t c) { return usevarrank[a] < usevarrank[c]; });
  for (uint32_t var : blockkilledvars) {
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
    if (!appendparts(&blockkilledkeys, {begin, "=", *usevarname[var]})) return -1;
#endif
#ifndef CORLA_REGS_LITERAL
    flowkilled.push_back({b, var});
#endif
  }
  // The values that leave the block: its last write and its last read of
  // each variable, in the order of the keys {b}:{var}:{line}.
  std::sort(blockvars.begin(), blockvars.end(), [](uint32_t a, uint32_t c) {
    return usevarcolonrank[a] < usevarcolonrank[c];
  });
  for (uint32_t var : blockvars)
    if (blockassignedat[var] >= 0)
      findblocks_link(uint64_t(blockassignedat[var]), '>', n, '=', var);
  for (uint32_t var : blockvars)
    if (blockreadat[var] >= 0) findblocks_link(uint64_t(blockreadat[var]), '<', n, '=', var);
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
  // The working sets as the set view shows them: what each block leaves.
  for (uint32_t var : blockvars) {
    if (blockassignedat[var] >= 0 &&
        !insertparts(&blockassigned, {begin, ":", *usevarname[var], ":",
                                      linenumber(uint64_t(blockassignedat[var]))}))
      return -1;
    if (blockreadat[var] >= 0 && !insertparts(&blockread, {begin, ":", *usevarname[var], ":",
                                                           linenumber(uint64_t(blockreadat[var]))}))
      return -1;
  }
#endif
  return 1;
}

// Releases a table of the analysis passes.
template <typename T>
static void forget(T *table) {
  T().swap(*table);
}

// Inserts the reads and assignments of the lines walked and the edges
// gathered, by line in key order.
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
static std::string findblocks_keys;  // the keys of one line's edges, each ending in NUL
static std::vector<size_t> findblocks_starts;
static std::vector<std::pair<const char *, size_t>> findblocks_sorted;  // key, edge
#endif
static int findblocks_insert() {
  critbit0_appender readkeys, assignmentkeys;
  critbit0_appendstart(&readkeys, &reads);
  critbit0_appendstart(&assignmentkeys, &assignments);
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
  critbit0_appender edgekeys;
  critbit0_appendstart(&edgekeys, &usegraph);
#endif
  // The edges by the place of their first line in lineorder: those of the
  // place r are edges[edgebegin[r]] to [edgebegin[r + 1]].
  std::vector<uint64_t> place(inputlinesnum);
  for (uint64_t r = 0; r < inputlinesnum; ++r) place[lineorder[r]] = r;
  std::vector<size_t> edgebegin(inputlinesnum + 1, 0);
  for (const blockedge &e : blockedges) ++edgebegin[place[e.from] + 1];
  for (uint64_t r = 0; r < inputlinesnum; ++r) edgebegin[r + 1] += edgebegin[r];
  std::vector<blockedge> edges(blockedges.size());
  {
    std::vector<size_t> at(edgebegin.begin(), edgebegin.end() - 1);
    for (const blockedge &e : blockedges) edges[at[place[e.from]]++] = e;
  }
  forget(&blockedges);
  for (uint64_t r = 0; r < inputlinesnum; ++r) {
    uint64_t i = lineorder[r];
    if (!linewalked[i]) continue;
    std::string_view line = linenumber(i);
    findblocks_uses(i, '<');
    for (uint32_t var : findblocks_vars) {
      if (!appendparts(&readkeys, {line, "<", *usevarname[var]})) return -1;
#ifndef CORLA_REGS_LITERAL
      flowreads.push_back({i, var});
#endif
    }
    findblocks_uses(i, '>');
    for (uint32_t var : findblocks_vars) {
      if (!appendparts(&assignmentkeys, {line, ">", *usevarname[var]})) return -1;
#ifndef CORLA_REGS_LITERAL
      flowassignments.push_back({i, var});
#endif
    }
    if (edgebegin[r] == edgebegin[r + 1]) continue;
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
    findblocks_keys.clear();
    findblocks_starts.clear();
    for (size_t k = edgebegin[r]; k < edgebegin[r + 1]; ++k) {
      const blockedge &e = edges[k];
      char buf[24];
      const std::string &name = *usevarname[e.var];
      findblocks_starts.push_back(findblocks_keys.size());
      findblocks_keys.append(line).append(1, e.fromkind).append(name).append(1, ':');
      findblocks_keys.append(findblocks_number(e.to, buf)).append(1, e.tokind).append(name);
      findblocks_keys.append(1, '\0');
    }
    findblocks_sorted.clear();
    for (size_t k = 0; k < findblocks_starts.size(); ++k)
      findblocks_sorted.emplace_back(findblocks_keys.data() + findblocks_starts[k],
                                     edgebegin[r] + k);
    if (findblocks_sorted.size() > 1)
      std::sort(findblocks_sorted.begin(), findblocks_sorted.end(),
                [](const auto &a, const auto &b) { return strcmp(a.first, b.first) < 0; });
    for (size_t at = 0; at < findblocks_sorted.size(); ++at) {
      // The same edge twice is one key of the set.
      const char *k = findblocks_sorted[at].first;
      if (at > 0 && strcmp(findblocks_sorted[at - 1].first, k) == 0) continue;
#ifndef CORLA_REGS_LITERAL
      flowedges.push_back(edges[findblocks_sorted[at].second]);
#endif
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
      char *edge = const_cast<char *>(k);
      if (!append(&edgekeys, &edge)) return -1;
      // assignusegraph holds every edge both ways.
      if (!insert(&assignusegraph, &edge)) return -1;
      std::string_view forward(k), backward = forward.substr(forward.find(':') + 1);
      if (!insertparts(&assignusegraph, {backward, ":", forward.substr(0, forward.find(':'))}))
        return -1;
#endif
    }
#else
    // The same order by numbers: the kind, the variable in the order of
    // {var}:, the line in the order of its key, the kind.
    auto begin = edges.begin() + std::ptrdiff_t(edgebegin[r]);
    auto end = edges.begin() + std::ptrdiff_t(edgebegin[r + 1]);
    auto lineless = [&place](uint64_t a, uint64_t b) {
      if (a < inputlinesnum && b < inputlinesnum) return place[a] < place[b];
      char abuf[24], bbuf[24];
      std::string_view at(abuf, linenumbertext(a, abuf)), bt(bbuf, linenumbertext(b, bbuf));
      size_t common = std::min(at.size(), bt.size());
      if (at.substr(0, common) != bt.substr(0, common)) return at < bt;
      return at.size() > bt.size();  // a key goes on with a byte above the digits
    };
    std::sort(begin, end, [&lineless](const blockedge &a, const blockedge &b) {
      if (a.fromkind != b.fromkind) return a.fromkind < b.fromkind;
      if (a.var != b.var) return usevarcolonrank[a.var] < usevarcolonrank[b.var];
      if (a.to != b.to) return lineless(a.to, b.to);
      return a.tokind < b.tokind;
    });
    for (auto e = begin; e != end; ++e)
      if (e == begin || e->fromkind != e[-1].fromkind || e->var != e[-1].var ||
          e->to != e[-1].to || e->tokind != e[-1].tokind)
        flowedges.push_back(*e);
#endif
  }
  return 1;
}

static int findblocks() {
  usesort();
  findblocks_ranks();
  size_t vars = usevarname.size();
  blockreadat.assign(vars, -1);
  blockassignedat.assign(vars, -1);
  blockkilledvar.assign(vars, 0);
  blockstamp.assign(vars, 0);
  linewalked.assign(inputlinesnum, 0);
#if defined(CORLA_REGS_LITERAL) || defined(CORLA_REGS_SETVIEW)
  critbit0_appendstart(&blockkilledkeys, &blockkilled);
#endif
  for (uint64_t i : lineorder)
    if (lineisbegin[i] && findblocks_block(i) != 1) return -1;
  return findblocks_insert();
}

// Releases the line table and the state of the analysis passes, which the
// later passes do not read.
static void forgetlines() {
  forget(&linestore);
  forget(&linestart);
  forget(&lineorder);
  forget(&linefields);
  forget(&finduses_fields);
  forget(&declaredvars);
  forget(&usebegin);
  forget(&useitems);
#ifdef CORLA_REGS_LITERAL
  // The tracing of the other engine reads the names.
  forget(&usevarname);
  forget(&usevarids);
#endif
  forget(&usevarrank);
  forget(&usevarcolonrank);
  forget(&lineisbegin);
  forget(&linehasnext);
  forget(&linewalked);
  forget(&blockedges);
  forget(&blockreadat);
  forget(&blockassignedat);
  forget(&blockkilledvar);
  forget(&blockstamp);
}

// ---------------------------------------------------------------------------
// Tracing and numbering: traceassignment, connectblocks, tracevalue,
// traceword, addtotrace. Two engines: the literal one (CORLA_REGS_LITERAL,
// built for the tests as the reference), which runs every trace and the
// numbering as they are stated, and the shipped one, which finds the same
// sets in linear time (apart from sorting) on a graph of its own and
// numbers the values on that graph (tracenumber) without assignusegraph.
// ---------------------------------------------------------------------------

static str0 traceinsn;  // the line of the node last examined
#ifdef CORLA_REGS_LITERAL
static str0 tracenode;  // the node taken from totrace
#endif

static int addtotrace() { return insert(&totrace, &y) ? 1 : -1; }

#ifdef CORLA_REGS_LITERAL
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
#else
// Fast tracing. A literal trace starts afresh from its own start node, so a
// value that flows through many blocks is followed once from every block
// entry it reaches. The sets that the traces make are found here instead
// from one graph of the flow nodes (every node of usegraph and of its block
// crossings; a trace meets those reachable from the assignments and reads),
// each node handled a bounded number of times:
// - A trace in mode 0 takes the whole forward closure of its assignment, so
//   all of mode 0 is one closure from all assignments (traceforward): the
//   links and block entry of each boundary node in it are put in place once
//   (traceapply; the links of a node are its crossings, which the numbering
//   follows once the node is in place). The links from an assignment to
//   each read it reaches are left out: the path between the two is linked
//   already and every block entry on it reaches a read and is live, so
//   numbering joins them anyway.
// - Whether a trace in mode 1 or 2 meets a read is backward reachability
//   from all reads (tracebackward); for a read that is not examined by
//   status (a flag) also whether it lies on a cycle (tracecycles).
// - A trace from a node in that closure meets only nodes whose links are in
//   place and adds nothing. A trace from elsewhere (a value that no
//   assignment reaches) adds the links and block entries of the boundary
//   nodes it takes before its first read, and which ones it takes depends on
//   the smallest-first order. Such a trace adds nothing when every boundary
//   node it can take before a read is in place (its component is complete);
//   otherwise what it takes follows from the byte order of the nodes
//   (tracechain, below), and each part of it is put in place once. The
//   mode-2 walk of blockvisible is the real walk, so a block entry that a
//   trace adds there is traced in its turn or skipped, as before.
// The graph is held in standard containers (node numbers, vectors of
// successors): crit-bit sets would make every step a key walk. Its nodes
// come from the front passes by number (line, marker, variable), not as
// keys, and are named and ranked in byte order once the graph is built.

enum { TRACE_PLAIN, TRACE_READ, TRACE_BOUNDARY };

// Numbered strings: string i lies in text from at[i], len[i] bytes long,
// and slots is a table from string to number, open addressing with at least
// twice as many slots as strings, each slot 0 (empty) or the number plus
// one with the upper half of the string's hash above it. The lines and the
// variables of the nodes are such sets; the names of the nodes, once they
// are ranked, too (without their table).
struct tracestrings {
  std::string text;
  std::vector<size_t> at;
  std::vector<uint32_t> len;
  std::vector<uint64_t> slots;
};
static tracestrings tracenames;
static std::vector<unsigned char> tracekind;
static std::vector<unsigned char> traceentry;     // a boundary node of a block begin
static std::vector<int> tracesuccbegin, tracesucc;  // successors of i: from tracesuccbegin[i]
static std::vector<int> tracecrossings;  // the first ones of them that cross blocks (links)
static std::vector<int> tracepredbegin, tracepred;
static std::vector<unsigned char> tracereached;  // in the closure of the assignments
static std::vector<unsigned char> traceapplied;  // links and block entry put in place
static std::vector<unsigned char> tracereaches;  // a non-read node that reaches a read
static std::vector<unsigned char> tracelive;     // a block entry put into blocklive
static std::vector<unsigned char> traceorigin;  // 1: an assignment, 2: a read
// Strongly connected components of the graph without its read nodes (-1 for
// a read), their nodes, and for each the boundary nodes not yet in place
// plus the edges to components not yet complete: a component is complete
// when every boundary node reachable from it without passing a read is in
// place.
static std::vector<int> tracecomponent, tracememberbegin, tracemember, tracepending;
static std::vector<unsigned char> tracecomplete;
static int tracecyclesfound;  // the components are found (tracecycles)
// Traces from outside the closure of the assignments: the level of each
// node and the level at which its flood is in place (below, at
// tracelevels). Nodes are numbered in byte order, so a number is also the
// rank of the node in that order.
static std::vector<int> tracelevel, traceflooded;
static std::vector<int> tracework;
static std::vector<int> traceroot;  // union-find of the numbering

static uint64_t tracehash(const char *text, size_t len) {
  return std::hash<std::string_view>()(std::string_view(text, len));
}

static std::string_view tracestrings_get(const tracestrings &t, int i) {
  return std::string_view(t.text.data() + t.at[i], t.len[i]);
}

// The number of the string text[0, len) in t, or -1 for none; with add,
// numbering it if it is new. h is its hash.
// The first slot to try for the hash h: its top bits, which the slot keeps,
// so the table doubles without a look at the strings, and in the order of
// its slots.
static size_t tracestrings_home(const tracestrings &t, uint64_t h) {
  return size_t(h >> (64 - std::countr_zero(t.slots.size())));
}

static void tracestrings_grow(tracestrings *t) {
  tracestrings bigger;
  bigger.slots.assign(std::max<size_t>(1024, t->slots.size() * 2), 0);
  size_t mask = bigger.slots.size() - 1;
  for (uint64_t slot : t->slots) {
    if (!slot) continue;
    size_t at = tracestrings_home(bigger, slot);
    while (bigger.slots[at]) at = (at + 1) & mask;
    bigger.slots[at] = slot;
  }
  t->slots.swap(bigger.slots);
}

static int tracestrings_findhashed(tracestrings *t, const char *text, size_t len, uint64_t h,
                                   int add) {
  int count = int(t->at.size());
  if (add && t->at.size() * 2 + 2 > t->slots.size()) tracestrings_grow(t);
  if (t->slots.empty()) return -1;
  size_t mask = t->slots.size() - 1;
  for (size_t at = tracestrings_home(*t, h);; at = (at + 1) & mask) {
    uint64_t slot = t->slots[at];
    if (!slot) {
      if (!add) return -1;
      t->at.push_back(t->text.size());
      t->len.push_back(uint32_t(len));
      t->text.append(text, len);
      t->slots[at] = (h >> 32) << 32 | uint64_t(count + 1);
      return count;
    }
    if (slot >> 32 != h >> 32) continue;
    int i = int(uint32_t(slot)) - 1;
    if (t->len[i] == len && std::memcmp(t->text.data() + t->at[i], text, len) == 0) return i;
  }
}

static int tracestrings_find(tracestrings *t, const char *text, size_t len, int add) {
  return tracestrings_findhashed(t, text, len, tracehash(text, len), add);
}

static int tracecount() { return int(tracekind.size()); }
static std::string_view tracename(int i) { return tracestrings_get(tracenames, i); }

// The number of the node named text[0, len), numbering it if it is new.
static int tracegraph_named(const char *text, size_t len) {
  return tracestrings_find(&tracenames, text, len, 1);
}

static std::vector<int> traceusefrom, traceuseto;  // the edges of usegraph, in key order

// What the crossings need of a line, looked up once per line rather than
// once per boundary node (when the line is examined, flag 4): whether it
// ends a block (flag 1) and its successors that begin a block, in the order
// of nextinsn; whether it begins a block (flag 2) and the end line of that
// block (-1: none, or empty). Lines are numbered when first met, as the
// line of a node or as a successor or end line.
static tracestrings tracelines;
static std::vector<unsigned char> tracelineflags;
static std::vector<int> tracelineleap;
static std::vector<int> tracelinesuccbegin, tracelinesuccend;
static std::vector<int> tracelinesucc;
static std::vector<unsigned char> tracelineword;  // the line is one word
// A boundary node is {line}={var}, with a line of one part and a variable of
// one part or none, so it is known by the numbers of its line and its
// variable (tracevars): the grid or traceboundaries (below) maps the two to
// the node.
static tracestrings tracevars;
static std::vector<int> tracenodeline, tracenodevar;  // of a boundary node, else -1
static std::vector<int> tracegrid;  // below, at traceboundary_find
static std::vector<int64_t> tracegridrow;
static int tracegridwidth = 0;

static int tracewordbyte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The number of the line.
static int tracegraph_line(const char *line, size_t len) {
  int l = tracestrings_find(&tracelines, line, len, 1);
  if (l == int(tracelineflags.size())) {
    tracelineword.push_back(len > 0 && std::all_of(line, line + len, [](char c) {
      return tracewordbyte(static_cast<unsigned char>(c));
    }));
    tracelineflags.push_back(0);
    tracegridrow.push_back(-1);
    tracelineleap.push_back(-1);
    tracelinesuccbegin.push_back(0);
    tracelinesuccend.push_back(0);
  }
  return l;
}

static int tracegraph_successor() {
  if (contains(&blockbegins, &y)) tracelinesucc.push_back(tracegraph_line(y ? y : "", size_t(str0_length(&y))));
  return 1;
}

// Examines the line l, if not done yet.
static int tracegraph_examine(int l) {
  if (tracelineflags[l] & 4) return 1;
  std::string_view line = tracestrings_get(tracelines, l);
  if (!str0_copycl(&traceinsn, nullptr, line.data(), int64_t(line.size()))) return 0;
  unsigned char flags = 4;
  tracelinesuccbegin[l] = int(tracelinesucc.size());
  if (contains(&blockends, &traceinsn)) {
    flags |= 1;
    if (!join2c(&prefix, &traceinsn, ":")) return 0;
    if (walk(&nextinsn, &y, &prefix, tracegraph_successor) != 1) return 0;
  }
  tracelinesuccend[l] = int(tracelinesucc.size());
  if (contains(&blockbegins, &traceinsn)) {
    flags |= 2;
    if (!join2c(&x, &traceinsn, ":")) return 0;
    int found = first(&blockleaps, &next, &x);
    if (found < 0) return 0;
    if (found && next) tracelineleap[l] = tracegraph_line(next, size_t(str0_length(&next)));
  }
  tracelineflags[l] = flags;
  return 1;
}

// Numbers by 64-bit keys (never 0), open addressing with at least twice as
// many slots as keys; a slot holds its key and number together, so a probe
// reads one place.
struct tracekeyslot {
  uint64_t key;  // 0: an empty slot
  int number;
};
struct tracekeys {
  std::vector<tracekeyslot> slots;
  size_t count = 0;
};
static tracekeys traceboundaries;  // {line}={var} -> node, where the grid has no place
// The variables whose crossings a block kills (blockkilled): those of the
// block that begins at line l are tracekilledvars[tracekilledbegin[l]] up
// to [tracekilledend[l]]; lines numbered later kill none.
static std::vector<int> tracekilledvars, tracekilledbegin, tracekilledend;

static int tracekills(int line, int var) {
  if (size_t(line) >= tracekilledbegin.size()) return 0;
  for (int k = tracekilledbegin[size_t(line)]; k < tracekilledend[size_t(line)]; ++k)
    if (tracekilledvars[size_t(k)] == var) return 1;
  return 0;
}

static uint64_t traceboundarykey(int line, int var) {
  return uint64_t(uint32_t(line) + 1) << 32 | uint32_t(var);
}

static size_t tracekeys_home(const tracekeys &t, uint64_t key) {
  return size_t((key * 0x9e3779b97f4a7c15ull) >> (64 - std::countr_zero(t.slots.size())));
}

// The slot of the key in t: where it is, or the empty one where it goes.
static size_t tracekeys_slot(const tracekeys &t, uint64_t key) {
  size_t mask = t.slots.size() - 1;
  size_t at = tracekeys_home(t, key);
  while (t.slots[at].key && t.slots[at].key != key) at = (at + 1) & mask;
  return at;
}

// The number of the key, or -1 for none.
static int tracekeys_find(const tracekeys &t, uint64_t key) {
  if (t.slots.empty()) return -1;
  const tracekeyslot &slot = t.slots[tracekeys_slot(t, key)];
  return slot.key ? slot.number : -1;
}

// Numbers the key, which is not there yet.
static void tracekeys_add(tracekeys *t, uint64_t key, int number) {
  if (t->count * 2 + 2 > t->slots.size()) {
    tracekeys bigger;
    bigger.slots.assign(std::max<size_t>(1024, t->slots.size() * 2), {0, -1});
    for (const tracekeyslot &slot : t->slots)
      if (slot.key) bigger.slots[tracekeys_slot(bigger, slot.key)] = slot;
    bigger.count = t->count;
    *t = std::move(bigger);
  }
  t->slots[tracekeys_slot(*t, key)] = {key, number};
  ++t->count;
}

// The boundary nodes by line and variable: the row of line l, one slot per
// variable numbered when the rows began (tracegridwidth), starts at
// tracegridrow[l], or is -1 while the line has no node. Rows take (lines
// with nodes) x (variables) slots; when they would take more than 8 per node
// (many variables, each in few lines), all nodes go to traceboundaries
// instead, as do those of variables numbered after the rows began.

static int traceboundary_find(int line, int var) {
  if (var < tracegridwidth) {
    int64_t row = tracegridrow[line];
    return row < 0 ? -1 : tracegrid[size_t(row) + size_t(var)];
  }
  return tracekeys_find(traceboundaries, traceboundarykey(line, var));
}

// The slot of the node of line and variable in the grid, to be fetched ahead.
static const int *traceboundary_slot(int line, int var) {
  if (var >= tracegridwidth || tracegridrow[line] < 0) return nullptr;
  return &tracegrid[size_t(tracegridrow[line]) + size_t(var)];
}

static void traceboundary_add(int line, int var, int node) {
  if (var < tracegridwidth && tracegridrow[line] < 0) {
    size_t size = tracegrid.size() + size_t(tracegridwidth);
    if (size <= 8 * size_t(tracecount()) + (size_t(1) << 16)) {
      tracegridrow[line] = int64_t(tracegrid.size());
      tracegrid.resize(size, -1);
    } else {
      for (size_t l = 0; l < tracegridrow.size(); ++l)
        for (int v = 0; tracegridrow[l] >= 0 && v < tracegridwidth; ++v)
          if (int w = tracegrid[size_t(tracegridrow[l]) + size_t(v)]; w >= 0)
            tracekeys_add(&traceboundaries, traceboundarykey(int(l), v), w);
      std::vector<int>().swap(tracegrid);
      tracegridwidth = 0;
    }
  }
  if (var < tracegridwidth)
    tracegrid[size_t(tracegridrow[line]) + size_t(var)] = node;
  else
    tracekeys_add(&traceboundaries, traceboundarykey(line, var), node);
}

// Cuts the node name as str0_word cuts it (runs of identifier bytes, every
// other byte alone), keeping the ends of the first three parts, and gives
// its kind: a name of four or more parts is not examined by status. Every
// node is a line, one status byte and a variable, so it has at least two
// parts; with two, the variable is empty, as traceword leaves it.
static int tracecut(std::string_view node, size_t end[3], int *parts) {
  size_t len = node.size();
  end[0] = end[1] = end[2] = 0;
  *parts = 0;
  for (size_t at = 0, start = 0; at <= len && *parts < 4; ++at) {
    if (at < len && tracewordbyte(static_cast<unsigned char>(node[at]))) continue;
    if (start < at && (*parts)++ < 3) end[*parts - 1] = at;
    if (at == len || *parts == 4) break;
    if ((*parts)++ < 3) end[*parts - 1] = at + 1;
    start = at + 1;
  }
  if (*parts >= 2 && *parts <= 3 && end[1] == end[0] + 1) {
    if (node[end[0]] == '<') return TRACE_READ;
    if (node[end[0]] == '=') return TRACE_BOUNDARY;
  }
  return TRACE_PLAIN;
}

// The line and variable numbers of a boundary node cut by tracecut.
static uint64_t tracecutkey(std::string_view node, const size_t end[3], int parts, int *line,
                            int *var) {
  *line = tracegraph_line(node.data(), end[0]);
  *var = tracestrings_find(&tracevars, node.data() + end[1], parts == 3 ? end[2] - end[1] : 0, 1);
  return traceboundarykey(*line, *var);
}

// A node is numbered by its line, marker and variable, and so named:
// {line}{marker}{var}. Its name is made only once the nodes are ranked,
// unless a crossing must be found by name (tracegraph_crossingbyname):
// from then on every node has its name in tracenames as it is made
// (tracenamed), and a node made by name has no parts (marker 0).
static std::vector<unsigned char> tracenodemarker;
static int tracenamed;

// Appends the name of the node i, made of its parts, to out.
static void tracegraph_nameof(int i, std::string *out) {
  out->append(tracestrings_get(tracelines, tracenodeline[i]));
  out->push_back(static_cast<char>(tracenodemarker[i]));
  out->append(tracestrings_get(tracevars, tracenodevar[i]));
}

// The name of the new node i into tracenames, if names are kept.
static void tracegraph_namenew(int i) {
  if (!tracenamed) return;
  tracenames.at.push_back(tracenames.text.size());
  tracegraph_nameof(i, &tracenames.text);
  tracenames.len.push_back(uint32_t(tracenames.text.size() - tracenames.at.back()));
}

// Names every node made so far, and from now on every new one.
static void tracegraph_namenodes() {
  if (tracenamed) return;
  tracenamed = 1;
  for (int i = 0; i < tracecount(); ++i) tracegraph_namenew(i);
}

// The nodes of the flow (flowassignments, flowreads, flowedges): the line
// of each line number and the variable of each variable of the flow among
// those of the graph, and whether a variable is one part or none, so that
// {line}={var} is a boundary node and {line}<{var} a read.
static std::vector<int> traceflowlines, traceflowvars;
static std::vector<unsigned char> traceflowsimple;
// The assignment and read nodes of each line: the assignments of line i are
// the nodes traceflowbegin[0][i] to traceflowend[0][i], the reads likewise
// at [1]; other nodes of the flow are found by traceflowother.
static std::vector<int> traceflowbegin[2], traceflowend[2];
static std::vector<uint32_t> traceflowstartvars;  // the variable of each of those nodes
static tracekeys traceflowother;

static int traceflowline(uint64_t line) {
  int &l = traceflowlines[line];
  if (l < 0) {
    char buf[24];
    l = tracegraph_line(buf, linenumbertext(line, buf));
  }
  return l;
}

// A new node of the flow, {line}{marker}{var}.
static int traceflownew(uint64_t line, char marker, uint32_t var) {
  int w = tracecount();
  int kind = TRACE_PLAIN;
  if (traceflowsimple[var] && marker == '<') kind = TRACE_READ;
  if (traceflowsimple[var] && marker == '=') kind = TRACE_BOUNDARY;
  tracekind.push_back(static_cast<unsigned char>(kind));
  traceentry.push_back(0);
  tracenodeline.push_back(traceflowline(line));
  tracenodevar.push_back(traceflowvars[var]);
  tracenodemarker.push_back(static_cast<unsigned char>(marker));
  tracegraph_namenew(w);
  if (kind == TRACE_BOUNDARY) traceboundary_add(tracenodeline[w], tracenodevar[w], w);
  return w;
}

static uint64_t traceflowkey(uint64_t line, char marker, uint32_t var) {
  return (line + 1) << 34 | uint64_t(marker == '<' ? 1 : marker == '>' ? 2 : 3) << 32 | var;
}

// The node {line}{marker}{var} of an edge of the flow, numbered if new.
static int traceflownode(uint64_t line, char marker, uint32_t var) {
  if (marker == '=' && traceflowsimple[var]) {
    int l = traceflowline(line);
    int w = traceboundary_find(l, traceflowvars[var]);
    return w >= 0 ? w : traceflownew(line, marker, var);
  }
  if ((marker == '>' || marker == '<') && line < traceflowbegin[0].size()) {
    int at = marker == '>' ? 0 : 1;
    for (int w = traceflowbegin[at][line]; w < traceflowend[at][line]; ++w)
      if (traceflowstartvars[size_t(w)] == var) return w;
  }
  uint64_t key = traceflowkey(line, marker, var);
  int w = tracekeys_find(traceflowother, key);
  if (w >= 0) return w;
  w = traceflownew(line, marker, var);
  tracekeys_add(&traceflowother, key, w);
  return w;
}

// A new boundary node, {line}={var}.
static int tracegraph_newboundary(int line, int var) {
  int w = tracecount();
  tracekind.push_back(TRACE_BOUNDARY);
  traceentry.push_back(0);
  tracenodeline.push_back(line);
  tracenodevar.push_back(var);
  tracenodemarker.push_back('=');
  tracegraph_namenew(w);
  traceboundary_add(line, var, w);
  return w;
}

// The crossings of a batch of nodes are found in two steps: first their
// keys, for every node of the batch, with the table slots of the keys
// fetched ahead; then, node by node, their numbers. The numbers come out as
// if each were looked up at once. A crossing {line}={var} into a line of one
// word is a boundary node of that line and variable; into other lines,
// which the passes never make, its name is cut to tell which node it is.
struct tracecrossing {
  int line, var;
};
static std::vector<tracecrossing> tracegraph_batch;

static void tracegraph_boundary(int l, int var) {
  if (const int *slot = traceboundary_slot(l, var)) __builtin_prefetch(slot);
  tracegraph_batch.push_back({l, var});
}

// Puts the names of the nodes made so far into the table of tracenames,
// which numbers nodes by name only here: the others are numbered by line and
// variable.
static void tracegraph_hashnames() {
  if (!tracenames.slots.empty()) return;
  tracegraph_namenodes();
  tracenames.slots.assign(std::max<size_t>(1024, std::bit_ceil(size_t(tracecount()) * 2 + 2)), 0);
  size_t mask = tracenames.slots.size() - 1;
  for (int i = 0; i < tracecount(); ++i) {
    std::string_view name = tracename(i);
    uint64_t h = tracehash(name.data(), name.size());
    size_t at = tracestrings_home(tracenames, h);
    while (tracenames.slots[at]) at = (at + 1) & mask;
    tracenames.slots[at] = (h >> 32) << 32 | uint64_t(i + 1);
  }
}

static int tracegraph_crossingbyname(int l, int var) {
  std::string name(tracestrings_get(tracelines, l));
  name += '=';
  name += tracestrings_get(tracevars, var);
  size_t end[3];
  int parts, line, v;
  int kind = tracecut(name, end, &parts);
  if (kind == TRACE_BOUNDARY) {
    tracecutkey(name, end, parts, &line, &v);
    int w = traceboundary_find(line, v);
    return w >= 0 ? w : tracegraph_newboundary(line, v);
  }
  tracegraph_hashnames();
  int before = tracecount();
  int w = tracegraph_named(name.data(), name.size());
  if (w == before) {
    tracekind.push_back(static_cast<unsigned char>(kind));
    traceentry.push_back(0);
    tracenodeline.push_back(-1);
    tracenodevar.push_back(-1);
    tracenodemarker.push_back(0);
  }
  return w;
}

// The number of the crossing c of the batch.
static int tracegraph_crossing(const tracecrossing &c) {
  if (!tracelineword[c.line]) return tracegraph_crossingbyname(c.line, c.var);
  int w = traceboundary_find(c.line, c.var);
  return w >= 0 ? w : tracegraph_newboundary(c.line, c.var);
}

// Appends the keys of the block crossings of the node i (as the literal
// trace links them) to the batch, and notes whether it is a block entry.
static int tracegraph_expand(int i) {
  if (tracekind[i] != TRACE_BOUNDARY) return 1;
  int line = tracenodeline[i], var = tracenodevar[i];
  if (!tracegraph_examine(line)) return 0;
  for (int e = tracelinesuccbegin[line]; e < tracelinesuccend[line]; ++e)
    tracegraph_boundary(tracelinesucc[e], var);
  if (tracelineflags[line] & 2) {
    traceentry[i] = 1;
    if (tracelineleap[line] >= 0 && !tracekills(line, var))
      tracegraph_boundary(tracelineleap[line], var);
  }
  return 1;
}

// Reads: the non-read nodes from which a read is reachable through non-read
// nodes, found backwards from every read.
static void tracebackward() {
  int count = tracecount();
  tracework.clear();
  for (int i = 0; i < count; ++i)
    if (tracekind[i] == TRACE_READ) tracework.push_back(i);
  while (!tracework.empty()) {
    int t = tracework.back();
    tracework.pop_back();
    for (int e = tracepredbegin[t]; e < tracepredbegin[t + 1]; ++e) {
      int p = tracepred[e];
      if (tracekind[p] == TRACE_READ || tracereaches[p]) continue;
      tracereaches[p] = 1;
      tracework.push_back(p);
    }
  }
}

// Components among the non-read nodes (Tarjan's algorithm, with a stack of
// its own), found in reverse topological order: every component comes after
// the components it reaches. Counts what each lacks to be complete. They are
// found when a trace first needs them: a trace from a node in the closure
// of the assignments needs none, and the counts made later take the nodes
// in place by then, as if kept all along.
static void tracecycles() {
  if (tracecyclesfound) return;
  tracecyclesfound = 1;
  int count = tracecount();
  tracecomponent.assign(count, -1);
  std::vector<int> index(count, -1), low(count), stack;
  std::vector<std::pair<int, int>> calls;  // node, next successor edge
  int counter = 0;
  tracememberbegin.push_back(0);
  for (int root = 0; root < count; ++root) {
    if (tracekind[root] == TRACE_READ || index[root] >= 0) continue;
    index[root] = low[root] = counter++;
    stack.push_back(root);
    calls.emplace_back(root, tracesuccbegin[root]);
    while (!calls.empty()) {
      int u = calls.back().first;
      int e = calls.back().second;
      if (e < tracesuccbegin[u + 1]) {
        calls.back().second = e + 1;
        int w = tracesucc[e];
        if (tracekind[w] == TRACE_READ) continue;
        if (index[w] < 0) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          calls.emplace_back(w, tracesuccbegin[w]);
        } else if (tracecomponent[w] < 0 && index[w] < low[u]) {
          low[u] = index[w];
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty() && low[u] < low[calls.back().first]) low[calls.back().first] = low[u];
      if (low[u] != index[u]) continue;
      // u is the root of a component: its nodes are on the stack down to u.
      int c = int(tracepending.size());
      int pending = 0;
      int w;
      do {
        w = stack.back();
        stack.pop_back();
        tracecomponent[w] = c;
        tracemember.push_back(w);
      } while (w != u);
      for (int m = tracememberbegin[c]; m < int(tracemember.size()); ++m) {
        int x = tracemember[m];
        if (tracekind[x] == TRACE_BOUNDARY && !traceapplied[x]) ++pending;
        for (int f = tracesuccbegin[x]; f < tracesuccbegin[x + 1]; ++f) {
          int d = tracekind[tracesucc[f]] == TRACE_READ ? c : tracecomponent[tracesucc[f]];
          if (d != c && !tracecomplete[d]) ++pending;
        }
      }
      tracememberbegin.push_back(int(tracemember.size()));
      tracepending.push_back(pending);
      tracecomplete.push_back(pending == 0);
    }
  }
}

// The component c has just become complete; so may the ones that reach it.
static void tracecompleted(int c) {
  static std::vector<int> work;
  work.assign(1, c);
  while (!work.empty()) {
    c = work.back();
    work.pop_back();
    tracecomplete[c] = 1;
    for (int m = tracememberbegin[c]; m < tracememberbegin[c + 1]; ++m) {
      int w = tracemember[m];
      for (int e = tracepredbegin[w]; e < tracepredbegin[w + 1]; ++e) {
        int p = tracepred[e];
        if (tracekind[p] == TRACE_READ) continue;
        int d = tracecomponent[p];
        if (d != c && --tracepending[d] == 0) work.push_back(d);
      }
    }
  }
}

// Sorts the strings name(0), ..., name(count - 1) into byte order, their
// numbers into order. The strings are sorted by their first 12 bytes
// (filled up with NUL, which none holds), 16 bits at a time from the last
// (skipping the 16 bits that all share), and compared whole only where
// those are equal.
struct tracesortkey {
  uint64_t high;
  uint32_t low;
  int node;
};

static uint64_t tracesortpart(std::string_view name, size_t from) {
  uint64_t part = 0;
  for (size_t b = 0; b < 8; ++b) {
    unsigned char c = from + b < name.size() ? static_cast<unsigned char>(name[from + b]) : 0;
    part = part << 8 | c;
  }
  return part;
}

static void tracesort(std::vector<int> *order, int count, std::string_view (*name)(int)) {
  std::vector<tracesortkey> keys(count);
  for (int i = 0; i < count; ++i) {
    std::string_view text = name(i);
    keys[i] = {tracesortpart(text, 0), uint32_t(tracesortpart(text, 8) >> 32), i};
  }
  auto digit = [](const tracesortkey &k, int d) {
    return size_t(d < 2 ? k.low >> (16 * d) : k.high >> (16 * (d - 2))) & 0xffff;
  };
  std::vector<uint32_t> counts(size_t(6) << 16);
  for (const tracesortkey &k : keys)
    for (int d = 0; d < 6; ++d) ++counts[size_t(d) << 16 | digit(k, d)];
  std::vector<tracesortkey> other(count);
  for (int d = 0; d < 6; ++d) {
    uint32_t *c = counts.data() + (size_t(d) << 16);
    if (count == 0 || c[digit(keys[0], d)] == uint32_t(count)) continue;
    uint32_t sum = 0;
    for (size_t b = 0; b < 65536; ++b) sum += std::exchange(c[b], sum);
    for (const tracesortkey &k : keys) other[c[digit(k, d)]++] = k;
    keys.swap(other);
  }
  for (int r = 0; r < count;) {
    int end = r + 1;
    while (end < count && keys[end].high == keys[r].high && keys[end].low == keys[r].low) ++end;
    if (end - r > 1)
      std::sort(keys.begin() + r, keys.begin() + end,
                [name](const tracesortkey &a, const tracesortkey &b) { return name(a.node) < name(b.node); });
    r = end;
  }
  order->resize(count);
  for (int r = 0; r < count; ++r) (*order)[r] = keys[r].node;
}

// Sorts the nodes into byte order of their names by their parts, when every
// line is a run of digits: {line}{marker}{var} then sorts by the line in the
// order of the keys {line}: (a line after the lines it is a prefix of), as
// the markers sort above every digit, then by the marker, then by the
// variable. A line of up to 18 digits is a number in base 11 whose digits
// are its own followed by tens, which sort in that order; the order of a
// node comes from the ranks of its three parts and its number, side by side
// in one word, radix sorted. The names are written in that order as they go, each
// followed by a NUL: name r from at[r], len[r] bytes long. Answers 0, having
// sorted nothing, if some line is not such digits or the word would overflow.
static int tracerank(std::vector<int> *order, std::string *text, std::vector<size_t> *at,
                     std::vector<uint32_t> *len) {
  size_t lines = tracelines.at.size(), vars = tracevars.at.size();
  std::vector<uint64_t> bylines(lines);
  for (size_t l = 0; l < lines; ++l) {
    std::string_view text = tracestrings_get(tracelines, int(l));
    if (text.empty() || text.size() > 18) return 0;
    uint64_t key = 0;
    for (size_t at = 0; at < 18; ++at) {
      uint64_t digit = at < text.size() ? uint64_t(text[at] - '0') : 10;
      if (digit > 10 || (at < text.size() && digit == 10)) return 0;
      key = key * 11 + digit;
    }
    bylines[l] = key;
  }
  std::vector<int> byline(lines), byvar(vars);
  for (size_t l = 0; l < lines; ++l) byline[l] = int(l);
  for (size_t v = 0; v < vars; ++v) byvar[v] = int(v);
  std::sort(byline.begin(), byline.end(),
            [&bylines](int a, int b) { return bylines[size_t(a)] < bylines[size_t(b)]; });
  std::sort(byvar.begin(), byvar.end(), [](int a, int b) {
    return tracestrings_get(tracevars, a) < tracestrings_get(tracevars, b);
  });
  std::vector<uint64_t> linerank(lines), varrank(vars);
  for (size_t r = 0; r < lines; ++r) linerank[size_t(byline[r])] = r;
  for (size_t r = 0; r < vars; ++r) varrank[size_t(byvar[r])] = r;
  int count = tracecount();
  int nodebits = std::bit_width(uint64_t(count));
  int varbits = std::bit_width(uint64_t(vars)), linebits = std::bit_width(uint64_t(lines));
  if (nodebits + varbits + linebits + 2 > 64) return 0;
  uint64_t most = uint64_t(lines) << (varbits + 2);
  std::vector<uint64_t> keys(count), other(count);
  for (int i = 0; i < count; ++i) {
    unsigned char marker = tracenodemarker[i];
    uint64_t code = marker == '<' ? 0 : marker == '=' ? 1 : 2;
    uint64_t key = (linerank[size_t(tracenodeline[i])] << 2 | code) << varbits |
                   varrank[size_t(tracenodevar[i])];
    keys[i] = key << nodebits | uint64_t(i);
  }
  uint64_t top = most << nodebits;
  std::vector<uint32_t> counts(65536);
  for (int shift = 0; shift < 64 && (top >> shift) > 0; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0);
    for (uint64_t k : keys) ++counts[(k >> shift) & 0xffff];
    if (counts[(keys.empty() ? 0 : keys[0] >> shift) & 0xffff] == uint32_t(count)) continue;
    uint32_t sum = 0;
    for (uint32_t &c : counts) sum += std::exchange(c, sum);
    for (uint64_t k : keys) other[counts[(k >> shift) & 0xffff]++] = k;
    keys.swap(other);
  }
  uint64_t mask = (uint64_t(1) << nodebits) - 1;
  size_t size = 0;
  for (int i = 0; i < count; ++i)
    size += tracelines.len[size_t(tracenodeline[i])] + 2 + tracevars.len[size_t(tracenodevar[i])];
  text->resize(size);
  char *out = text->data();
  for (int r = 0; r < count; ++r) {
    (*order)[r] = int(keys[r] & mask);
    uint64_t parts = keys[r] >> nodebits;
    uint64_t var = parts & ((uint64_t(1) << varbits) - 1), code = parts >> varbits & 3,
             line = parts >> (varbits + 2);
    std::string_view l = tracestrings_get(tracelines, byline[line]);
    std::string_view v = tracestrings_get(tracevars, byvar[var]);
    (*at)[r] = size_t(out - text->data());
    out = std::copy(l.begin(), l.end(), out);
    *out++ = "<=>"[code];
    out = std::copy(v.begin(), v.end(), out);
    (*len)[r] = uint32_t(size_t(out - text->data()) - (*at)[r]);
    *out++ = '\0';
  }
  return 1;
}

// Builds the graph: the assignments, the reads, every node of usegraph and
// the block crossings of every boundary node among them; then the
// reachability of reads (the components come later, tracecycles). A node
// that no assignment or read reaches (such as an entry that no trace
// reaches) is never met by a trace, and it changes nothing that a node a
// trace meets reaches (its level, its component, whether it reaches a read),
// so the traces find the same; the numbering needs such nodes.
static int tracegraph() {
  size_t vars = usevarname.size();
  traceflowvars.assign(vars, -1);
  traceflowsimple.assign(vars, 0);
  for (uint32_t var = 0; var < vars; ++var) {
    const std::string &name = *usevarname[var];
    size_t end[3];
    int parts;
    traceflowsimple[var] = tracecut("0=" + name, end, &parts) == TRACE_BOUNDARY;
    traceflowvars[var] = tracestrings_find(&tracevars, name.data(), name.size(), 1);
  }
  tracegridwidth = int(tracevars.at.size());
  traceflowlines.assign(size_t(inputlinesnum) + 2, -1);
  for (int at = 0; at < 2; ++at) {
    traceflowbegin[at].assign(size_t(inputlinesnum) + 2, 0);
    traceflowend[at].assign(size_t(inputlinesnum) + 2, 0);
  }
  for (int at = 0; at < 2; ++at) {
    for (const flownode &node : at == 0 ? flowassignments : flowreads) {
      int w = traceflownew(node.line, at == 0 ? '>' : '<', node.var);
      if (traceflowbegin[at][node.line] == traceflowend[at][node.line])
        traceflowbegin[at][node.line] = w;
      traceflowend[at][node.line] = w + 1;
      traceflowstartvars.push_back(node.var);
    }
  }
  int assignmentsnum = int(flowassignments.size());
  int startsnum = tracecount();
  for (const blockedge &e : flowedges) {
    traceusefrom.push_back(traceflownode(e.from, e.fromkind, e.var));
    traceuseto.push_back(traceflownode(e.to, e.tokind, e.var));
  }
  // The keys of one block come together.
  std::vector<int> killedlines;
  for (const flownode &node : flowkilled) {
    if (!traceflowsimple[node.var]) continue;
    killedlines.push_back(traceflowline(node.line));
    tracekilledvars.push_back(traceflowvars[node.var]);
  }
  tracekilledbegin.assign(tracelines.at.size(), 0);
  tracekilledend.assign(tracelines.at.size(), 0);
  for (size_t k = 0; k < killedlines.size(); ++k) {
    size_t l = size_t(killedlines[k]);
    if (tracekilledbegin[l] == tracekilledend[l]) tracekilledbegin[l] = int(k);
    tracekilledend[l] = int(k) + 1;
  }
  for (auto *vec : {&flowassignments, &flowreads, &flowkilled}) std::vector<flownode>().swap(*vec);
  std::vector<blockedge>().swap(flowedges);
  for (int at = 0; at < 2; ++at) {
    std::vector<int>().swap(traceflowbegin[at]);
    std::vector<int>().swap(traceflowend[at]);
  }
  std::vector<uint32_t>().swap(traceflowstartvars);
  traceflowother = tracekeys();
  forget(&traceflowlines);
  forget(&traceflowvars);
  forget(&traceflowsimple);
  forget(&usevarname);
  forget(&usevarids);
  std::vector<size_t> batchend;
  for (int start = 0; start < tracecount();) {
    int end = std::min(tracecount(), start + 16);
    tracegraph_batch.clear();
    batchend.clear();
    for (int i = start; i < end; ++i) {
      tracesuccbegin.push_back(0);
      tracecrossings.push_back(0);
      if (!tracegraph_expand(i)) return 0;
      batchend.push_back(tracegraph_batch.size());
    }
    for (size_t c = 0; start < end; ++start) {
      tracesuccbegin[start] = int(tracesucc.size());
      for (size_t last = batchend[batchend.size() - size_t(end - start)]; c < last; ++c)
        tracesucc.push_back(tracegraph_crossing(tracegraph_batch[c]));
      tracecrossings[start] = int(tracesucc.size()) - tracesuccbegin[start];
    }
  }
  std::vector<tracecrossing>().swap(tracegraph_batch);
  traceboundaries = tracekeys();
  std::vector<int>().swap(tracegrid);
  std::vector<int64_t>().swap(tracegridrow);
  tracegridwidth = 0;
  for (auto *vec : {&tracekilledvars, &tracekilledbegin, &tracekilledend})
    std::vector<int>().swap(*vec);
  int count = tracecount();
  // Numbers in byte order of the nodes: the number is the rank, and the
  // nodes of one line, and of lines close in that order, lie together.
  std::vector<int> byrank(count), rank(count);
  // The names too go in that order, for the passes that take the nodes in
  // order, each followed by a NUL, so that it serves as a key in place.
  std::string text;
  std::vector<size_t> nameat(count);
  std::vector<uint32_t> namelen(count);
  if (tracenamed || !tracerank(&byrank, &text, &nameat, &namelen)) {
    tracegraph_namenodes();
    tracesort(&byrank, count, tracename);
    text.clear();
    text.reserve(tracenames.text.size() + size_t(count));
    for (int r = 0; r < count; ++r) {
      nameat[r] = text.size();
      text += tracename(byrank[r]);
      namelen[r] = uint32_t(text.size() - nameat[r]);
      text += '\0';
    }
  }
  for (int r = 0; r < count; ++r) rank[byrank[r]] = r;
  {
    std::vector<unsigned char> kind(count), entry(count);
    std::vector<int> crossbegin(count), crossings(count);
    traceorigin.assign(count, 0);
    // The rest node by node, each to its place (fewer scattered reads).
    for (int i = 0; i < count; ++i) {
      int r = rank[i];
      kind[r] = tracekind[i];
      entry[r] = traceentry[i];
      crossbegin[r] = tracesuccbegin[i];
      crossings[r] = tracecrossings[i];
      traceorigin[r] = i < assignmentsnum ? 1 : i < startsnum ? 2 : 0;
    }
    tracenames.text.swap(text);
    tracenames.at.swap(nameat);
    tracenames.len.swap(namelen);
    tracekind.swap(kind);
    traceentry.swap(entry);
    tracesuccbegin.swap(crossbegin);
    tracecrossings.swap(crossings);
  }
  tracevars = tracestrings();
  std::vector<int>().swap(tracenodevar);
  std::vector<unsigned char>().swap(tracenodemarker);
  for (int &w : tracesucc) w = rank[w];
  for (int &a : traceusefrom) a = rank[a];
  for (int &b : traceuseto) b = rank[b];
  // From here on a node is found by its rank (tracewalknode).
  std::vector<uint64_t>().swap(tracenames.slots);
  std::vector<int>().swap(byrank);
  std::vector<int>().swap(rank);
  // The successors of i: its crossings, then its edges of usegraph in key
  // order.
  std::vector<int> begin(count + 1, 0);
  for (int a : traceusefrom) ++begin[a + 1];
  for (int i = 0; i < count; ++i) begin[i + 1] += begin[i] + tracecrossings[i];
  std::vector<int> succ(begin[count]), fill(count);
  for (int i = 0; i < count; ++i) {
    auto from = tracesucc.begin() + tracesuccbegin[i];
    std::copy(from, from + tracecrossings[i], succ.begin() + begin[i]);
    fill[i] = begin[i] + tracecrossings[i];
  }
  for (size_t e = 0; e < traceusefrom.size(); ++e) succ[fill[traceusefrom[e]]++] = traceuseto[e];
  std::vector<int>().swap(traceusefrom);
  std::vector<int>().swap(traceuseto);
  tracesucc.swap(succ);
  tracesuccbegin.swap(begin);
  tracepredbegin.assign(count + 1, 0);
  for (int w : tracesucc) ++tracepredbegin[w + 1];
  for (int i = 0; i < count; ++i) tracepredbegin[i + 1] += tracepredbegin[i];
  tracepred.resize(tracesucc.size());
  fill.assign(tracepredbegin.begin(), tracepredbegin.end() - 1);
  for (int i = 0; i < count; ++i)
    for (int e = tracesuccbegin[i]; e < tracesuccbegin[i + 1]; ++e)
      tracepred[fill[tracesucc[e]]++] = i;
  tracereached.assign(count, 0);
  traceapplied.assign(count, 0);
  tracereaches.assign(count, 0);
  tracelive.assign(count, 0);
  tracebackward();
  return 1;
}

// The sets that the traces fill get their keys in ascending byte order.
static critbit0_appender tracebuild;

static void tracebuild_start(critbit0 *set) { critbit0_appendstart(&tracebuild, set); }

// The key is the text up to a NUL: the names of the nodes and the keys of
// values are held so.
static int tracebuild_add(const char *text) {
  str0 key = const_cast<char *>(text);
  return append(&tracebuild, &key) != 0;
}

// Inserts the node i into the set.
static int traceinsert(critbit0 *set, int i) {
  str0 k = const_cast<char *>(tracename(i).data());
  return insert(set, &k);
}

// Puts the block entry of the boundary node i in place; its crossings now
// count as links (the numbering follows them). Nothing reads blockvisible
// before its walk in mode 2, so until then the entries in place wait and go
// in together, in byte order (tracevisible); in mode 2 they go in at once,
// for the walk.
static int traceapply(int i) {
  if (traceapplied[i]) return 1;
  traceapplied[i] = 1;
  if (traceentry[i] && traceassignment_state == 2 && !traceinsert(&blockvisible, i))
    return 0;
  if (tracecyclesfound && --tracepending[tracecomponent[i]] == 0)
    tracecompleted(tracecomponent[i]);
  return 1;
}

// Mode 0 from the assignment s: everything reachable from it.
static int traceforward(int s) {
  if (tracereached[s]) return 1;
  tracereached[s] = 1;
  tracework.assign(1, s);
  while (!tracework.empty()) {
    int u = tracework.back();
    tracework.pop_back();
    if (tracekind[u] == TRACE_BOUNDARY && !traceapply(u)) return 0;
    for (int e = tracesuccbegin[u]; e < tracesuccbegin[u + 1]; ++e) {
      int w = tracesucc[e];
      if (tracereached[w]) continue;
      tracereached[w] = 1;
      tracework.push_back(w);
    }
  }
  return 1;
}

// The order of a trace. A trace takes the smallest node of its work list, so
// before it takes a node above a key K it has taken every node it can reach
// through nodes below K. Let the level of a node u be the least K such that
// a read is reachable from u through nodes of keys up to K (the largest key
// after u on the best path), or none. A trace from s takes the nodes it can
// reach through keys below the level of s (the flood of s at that level);
// then the one node whose key is the level, since it is the smallest node
// left on the work list; and, unless that node is a read, goes on as a trace
// from it at its own, lower level, the nodes taken before it leading only
// to keys above. So a trace takes the floods along a chain of falling levels
// that ends at a read, or, with no read reachable, the whole closure. Each
// node keeps the highest level at which its flood is in place, so no flood
// is put in place twice.

// The levels of the nodes (as node numbers, which are ranks; the number of
// nodes for none), found when a trace first needs them.
static void tracelevels() {
  int count = tracecount();
  tracelevel.assign(count, count);
  traceflooded.assign(count, -1);
  // Backwards from the reads, lowest level first.
  std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>,
                      std::greater<std::pair<int, int>>>
      queue;
  for (int t = 0; t < count; ++t) {
    if (tracekind[t] != TRACE_READ) continue;
    for (int e = tracepredbegin[t]; e < tracepredbegin[t + 1]; ++e) {
      int p = tracepred[e];
      if (tracekind[p] == TRACE_READ || tracelevel[p] <= t) continue;
      tracelevel[p] = t;
      queue.emplace(tracelevel[p], p);
    }
  }
  while (!queue.empty()) {
    auto [level, w] = queue.top();
    queue.pop();
    if (level != tracelevel[w]) continue;
    level = std::max(level, w);
    for (int e = tracepredbegin[w]; e < tracepredbegin[w + 1]; ++e) {
      int p = tracepred[e];
      if (tracekind[p] == TRACE_READ || tracelevel[p] <= level) continue;
      tracelevel[p] = level;
      queue.emplace(level, p);
    }
  }
}

// The level of a trace from the read s, which counts as a read when the
// trace comes back to it.
static int tracestartlevel(int s) {
  int level = tracecount();
  for (int e = tracesuccbegin[s]; e < tracesuccbegin[s + 1]; ++e) {
    int w = tracesucc[e];
    int via = tracekind[w] == TRACE_READ ? w : std::max(w, tracelevel[w]);
    level = std::min(level, via);
  }
  return level;
}

// Puts in place the flood of s at the level: s and every node reachable
// from it through non-read nodes of lower rank. A node whose flood is in
// place at that level, or whose component is complete, is not entered.
static int traceflood(int s, int level) {
  if (traceflooded[s] >= level) return 1;
  traceflooded[s] = level;
  tracework.assign(1, s);
  while (!tracework.empty()) {
    int u = tracework.back();
    tracework.pop_back();
    if (tracekind[u] == TRACE_BOUNDARY && !traceapply(u)) return 0;
    for (int e = tracesuccbegin[u]; e < tracesuccbegin[u + 1]; ++e) {
      int w = tracesucc[e];
      if (tracekind[w] == TRACE_READ || w >= level || traceflooded[w] >= level ||
          tracecomplete[tracecomponent[w]])
        continue;
      traceflooded[w] = level;
      tracework.push_back(w);
    }
  }
  return 1;
}

// Puts in place what the trace from s at the level takes: the floods along
// its chain.
static int tracechain(int s, int level) {
  int none = tracecount();
  for (;;) {
    if (!traceflood(s, level)) return 0;
    if (level == none) return 1;
    s = level;
    if (tracekind[s] == TRACE_READ || tracecomplete[tracecomponent[s]]) return 1;
    level = tracelevel[s];
  }
}

// Whether the read s is final: no successor is a read or reaches one, and s
// lies on no cycle of non-read nodes.
static int tracefinal(int s) {
  if (tracekind[s] != TRACE_READ) tracecycles();
  for (int e = tracesuccbegin[s]; e < tracesuccbegin[s + 1]; ++e) {
    int w = tracesucc[e];
    if (tracekind[w] == TRACE_READ || tracereaches[w]) return 0;
    if (tracekind[s] != TRACE_READ && tracecomponent[w] == tracecomponent[s]) return 0;
  }
  return 1;
}

// Whether every boundary node that a trace from s can take is in place.
// A node in the closure of the assignments reaches only nodes in place.
static int tracequiet(int s) {
  if (tracekind[s] != TRACE_READ) {
    if (tracereached[s]) return 1;
    tracecycles();
    return tracecomplete[tracecomponent[s]];
  }
  for (int e = tracesuccbegin[s]; e < tracesuccbegin[s + 1]; ++e) {
    int w = tracesucc[e];
    if (tracekind[w] == TRACE_READ || tracereached[w]) continue;
    tracecycles();
    if (!tracecomplete[tracecomponent[w]]) return 0;
  }
  return 1;
}

// Gives back the memory of the graph once the traces are done.
static void traceforget() {
  tracenamed = 0;
  tracecyclesfound = 0;
  tracenames = tracestrings();
  tracelines = tracestrings();
  std::vector<unsigned char>().swap(tracelineflags);
  std::vector<unsigned char>().swap(tracelineword);
  for (auto *vec : {&tracelineleap, &tracelinesucc, &tracelinesuccbegin, &tracelinesuccend,
                    &tracenodeline})
    std::vector<int>().swap(*vec);
  for (auto *vec : {&tracekind, &traceentry, &traceorigin, &tracereached, &traceapplied,
                    &tracereaches, &tracelive, &tracecomplete})
    std::vector<unsigned char>().swap(*vec);
  for (auto *vec : {&tracesuccbegin, &tracesucc, &tracecrossings, &tracepredbegin, &tracepred,
                    &tracecomponent, &tracememberbegin, &tracemember, &tracepending, &tracelevel,
                    &traceflooded, &tracework, &traceroot})
    std::vector<int>().swap(*vec);
}

// The node of v in a walk of the mode. Each walk visits its keys in byte
// order, which is the order of the node numbers, so the node is most often
// the next one after the last that can start a trace of the mode: an
// assignment, a read, a block entry in blockvisible. Another one (a read
// that is also an assignment, an entry that the walk passes by) is looked
// up, by a binary search of the names in rank order.
static int tracecursor, tracecursormode = -1;
static int tracewalknode(int mode) {
  std::string_view text(v ? v : "", size_t(str0_length(&v)));
  if (tracecursormode != mode) {
    tracecursormode = mode;
    tracecursor = -1;
  }
  int count = tracecount();
  int s = tracecursor + 1;
  for (; s < count; ++s) {
    if (mode == 2 ? traceentry[s] && traceapplied[s] : traceorigin[s] == mode + 1) break;
  }
  if (s == count || tracename(s) != text) {
    int low = 0, high = count;
    while (low < high) {
      int mid = low + (high - low) / 2;
      if (tracename(mid) < text) low = mid + 1;
      else high = mid;
    }
    s = low < count && tracename(low) == text ? low : -1;
  }
  if (s >= 0) tracecursor = s;
  return s;
}

// Traces from the node in v in the mode of traceassignment_state, as the
// literal trace does: 0 from an assignment, 1 from a read (final or not),
// 2 from a block entry (live or not).
static int traceassignment() {
  int s = tracewalknode(traceassignment_state);
  if (s < 0) return -1;
  if (traceassignment_state == 0) return traceforward(s) ? 1 : -1;
  if (traceassignment_state == 1) {
    // A read whose node is not examined by status (a flag) reaches only
    // nodes of its own variable, none of them examined either: nothing to
    // put in place.
    if (tracekind[s] == TRACE_READ && !tracequiet(s)) {
      if (tracelevel.empty()) tracelevels();
      if (!tracechain(s, tracestartlevel(s))) return -1;
    }
    return !tracefinal(s) || insert(&finalreads, &v) ? 1 : -1;
  }
  if (!tracequiet(s)) {
    if (tracelevel.empty()) tracelevels();
    if (!tracechain(s, tracelevel[s])) return -1;
  }
  if (tracereaches[s]) tracelive[s] = 1;
  return 1;
}

// The block entries put in place before mode 2, into blockvisible.
static int tracevisible() {
  tracebuild_start(&blockvisible);
  for (int i = 0; i < tracecount(); ++i) {
    if (!traceentry[i] || !traceapplied[i]) continue;
    if (!tracebuild_add(tracename(i).data())) return 0;
  }
  return 1;
}

// The live block entries, into blocklive, in byte order once the walk of
// blockvisible is done (nothing reads blocklive before the numbering).
// The engine keeps them in that order in a table of its own
// (blocklivekeys, each key followed by a NUL): the later passes only read
// them, in order, and the set is built only for the walk that reads it by
// prefix (traceblocklive_set).
static std::string blocklivetext;
static std::vector<std::string_view> blocklivekeys;

static int traceblocklive() {
  std::vector<size_t> at;
  for (int i = 0; i < tracecount(); ++i) {
    if (!tracelive[i]) continue;
    at.push_back(blocklivetext.size());
    blocklivetext += tracename(i);
    blocklivetext += '\0';
  }
  at.push_back(blocklivetext.size());
  blocklivekeys.resize(at.size() - 1);
  for (size_t k = 0; k + 1 < at.size(); ++k)
    blocklivekeys[k] = std::string_view(blocklivetext).substr(at[k], at[k + 1] - at[k] - 1);
  return 1;
}

static int traceblocklive_set() {
  tracebuild_start(&blocklive);
  for (std::string_view key : blocklivekeys)
    if (!tracebuild_add(key.data())) return 0;
  return 1;
}

// Value numbering. The literal numbering (tracevalue) goes from a node to
// its neighbours in assignusegraph, which with this engine's traces would
// hold the edges of usegraph both ways and the crossings of the boundary
// nodes put in place: the undirected graph that the loops below unite. It
// neither numbers nor passes through a dead block entry (in blockvisible,
// not in blocklive), so a value is a connected component of that graph
// without the dead entries; an assignment, a read or a live entry is never
// dead. It numbers the component of every such start node not numbered
// yet, in the order of the walks of assignments, reads and blocklive, that
// is byte order within each, counting in decimal from "0" as str0_increment
// does. A component without a start node gets no number. Since the graph
// holds every node of usegraph, it holds the entries that no trace reaches,
// which the literal numbering reaches through the reverse edges. Here a
// node is in blockvisible when it is a block entry put in place (traceapply
// is the only insert) and in blocklive when tracelive says so.

// The keys of values, each followed by a NUL.
static std::unique_ptr<char[]> tracevaluetext;  // written in place, not cleared first

// The keys of values in byte order, into tracevaluetext. Every pass after
// the numbering only reads values, in order or by prefix, so this engine
// keeps them so rather than in a set.
static std::vector<std::string_view> valuekeys;

static int tracefind(int i) {
  while (traceroot[i] != i) i = traceroot[i] = traceroot[traceroot[i]];
  return i;
}

static int tracenumber() {
  if (!traceblocklive()) return 0;
  int count = tracecount();
  std::vector<unsigned char> dead(count);
  for (int i = 0; i < count; ++i) dead[i] = traceentry[i] && traceapplied[i] && !tracelive[i];
  traceroot.resize(count);
  for (int i = 0; i < count; ++i) traceroot[i] = i;
  for (int i = 0; i < count; ++i) {
    if (dead[i]) continue;
    int e = tracesuccbegin[i] + (traceapplied[i] ? 0 : tracecrossings[i]);
    for (; e < tracesuccbegin[i + 1]; ++e) {
      if (dead[tracesucc[e]]) continue;
      int a = tracefind(i), b = tracefind(tracesucc[e]);
      if (a != b) traceroot[std::max(a, b)] = std::min(a, b);
    }
  }
  // The number of each component, by its root.
  std::vector<int> number(count, -1);
  int counter = 0;
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < count; ++i) {
      int start = pass < 2 ? traceorigin[i] == pass + 1 : tracelive[i];
      if (!start) continue;
      int root = tracefind(i);
      if (number[root] < 0) number[root] = counter++;
    }
  }
  // values: the keys {node}:{number}, in byte order, into valuekeys.
  // The keys of the nodes in their order are in order too, but for a node
  // and the nodes that extend it (which follow it): ":" may sort after the
  // byte that extends it. So the keys are sorted within each run of a node
  // and the nodes that extend it; runs keep their order.
  // A key is a name (the names hold a NUL each), ":", at most 20 digits
  // and a NUL.
  size_t room = tracenames.text.size() + size_t(count) * 21;
  tracevaluetext = std::make_unique_for_overwrite<char[]>(room);
  char *out = tracevaluetext.get();
  valuekeys.clear();
  valuekeys.reserve(size_t(count));
  std::vector<std::pair<size_t, size_t>> runs;  // of more than one key
  size_t run = 0;
  std::string_view first;
  for (int i = 0; i < count; ++i) {
    if (dead[i]) continue;
    int k = number[tracefind(i)];
    if (k < 0) continue;
    std::string_view name = tracename(i);
    if (valuekeys.empty() || name.substr(0, first.size()) != first) {
      if (valuekeys.size() - run > 1) runs.emplace_back(run, valuekeys.size());
      run = valuekeys.size();
      first = name;
    }
    char *key = out;
    out = std::copy(name.begin(), name.end(), out);
    *out++ = ':';
    out = std::to_chars(out, out + 20, k).ptr;
    valuekeys.emplace_back(key, size_t(out - key));
    *out++ = '\0';
  }
  if (valuekeys.size() - run > 1) runs.emplace_back(run, valuekeys.size());
  for (auto [from, to] : runs)
    std::sort(valuekeys.begin() + std::ptrdiff_t(from), valuekeys.begin() + std::ptrdiff_t(to));
  return 1;
}
#endif

#ifdef CORLA_REGS_LITERAL
// Gives the number in value to every node connected to the node in x, unless
// it has one already, then advances the counter.
static int tracevalue() {
  if (contains(&traced, &x)) return 1;
  if (!insert(&totrace, &x)) return -1;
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
    if (walk(&assignusegraph, &y, &prefix, addtotrace) != 1) return -1;
  }
}
#endif

// ---------------------------------------------------------------------------
// Assignment: the walks from the entries and the preallocation loop
// ---------------------------------------------------------------------------

static int preallocate2_state;

// Looks up the value of the node {pre}{var} into out: 1 found, 0 none, -1 failure.
static int valueof(str0 *out, str0 *pre, str0 *var) {
  if (!copy(&key, pre) || !cat(&key, var) || !catc(&key, ":")) return -1;
#ifdef CORLA_REGS_LITERAL
  return first(&values, out, &key);
#else
  // The least key with the prefix, as the set would give it.
  std::string_view prefix = part(&key);
  auto found = std::lower_bound(valuekeys.begin(), valuekeys.end(), prefix);
  if (found == valuekeys.end() || !found->starts_with(prefix)) return 0;
  std::string_view rest = found->substr(prefix.size());
  return str0_copycl(out, nullptr, rest.data(), int64_t(rest.size())) ? 1 : -1;
#endif
}

#ifdef CORLA_REGS_LITERAL
// Looks up the type of the variable var into type: 1 found, 0 none, -1 failure.
static int typeofvar(str0 *var) {
  if (!join2c(&key, var, ":")) return -1;
  return first(&vtypes, &type, &key);
}
#endif

// Looks up the register of the value val into out: 1 found, 0 none, -1 failure.
static int registerof(str0 *out, str0 *val) {
  if (!join2c(&key, val, ":")) return -1;
  return first(&allocations, out, &key);
}

// key := {var}#{value}={reg}, an entry of livefloat80regs.
static int float80entry(str0 *reg) {
  return copy(&key, &v) && catc(&key, "#") && cat(&key, &y) && catc(&key, "=") && cat(&key, reg);
}

#ifdef CORLA_REGS_LITERAL
// The values y and z of one type are live together.
static int recordconflict() {
  if (!join3(&key, &z, ":", &y) || !insert(&conflicts, &key)) return -1;
  if (!join3(&key, &y, ":", &z) || !insert(&conflicts, &key)) return -1;
  return 1;
}

// The value z conflicts with one that holds the register u.
static int followconflict() {
  return join3(&key, &z, ":", &u) && insert(&avoidregs, &key) ? 1 : -1;
}

// Bars the register u to every value that conflicts with y.
static int passonregister() {
  if (!join2c(&prefix, &y, ":")) return 0;
  return walk(&conflicts, &z, &prefix, followconflict) == 1;
}

// The value of the node x + v becomes live.
static int allocate_alive() {
  if (valueof(&y, &x, &v) != 1) return -1;
  if (contains(&livevalues, &y)) return 1;
  if (typeofvar(&v) != 1) return -1;
  if (str0_equalc(&type, "flags")) return 1;
  if (allocate_state == 1) {
    if (!join2c(&prefix, &type, ":")) return -1;
    if (walk(&livevaluetypes, &z, &prefix, recordconflict) != 1) return -1;
  }
  if (!insert(&livevalues, &y)) return -1;
  if (!join3(&key, &type, ":", &y) || !insert(&livevaluetypes, &key)) return -1;
  if (allocate_state == 1) return 1;
  int added = insert(&allocated, &y);
  if (!added) return -1;
  if (added == 1) {
    if (registerof(&z, &y) != 1) return -1;
    if (contains(&liveregs, &z)) {
      if (!copyc(&outputline, "error:internal register misassignment:") || !cat(&outputline, &z))
        return -1;
      str0_putline(&outputline);
    }
    if (!insert(&liveregs, &z)) return -1;
    if (str0_equalc(&type, "float80") && (!float80entry(&z) || !insert(&livefloat80regs, &key)))
      return -1;
    return 1;
  }
  // The lowest-numbered register of the type that is free for y.
  if (!copyc(&r, "1")) return -1;
  for (;;) {
    if (!join3(&u, &type, "#", &r)) return -1;
    if (!contains(&liveregs, &u)) {
      if (!join3(&key, &y, ":", &u)) return -1;
      if (!contains(&avoidregs, &key)) break;
    }
    if (!str0_increment(&r, nullptr)) return -1;
  }
  if (!insert(&liveregs, &u)) return -1;
  if (str0_equalc(&type, "float80") && (!float80entry(&u) || !insert(&livefloat80regs, &key)))
    return -1;
  if (!join3(&key, &y, ":", &u) || !insert(&allocations, &key)) return -1;
  return passonregister() ? 1 : -1;
}

// The value of the final read x + v dies.
static int allocate_dead() {
  if (valueof(&y, &x, &v) != 1) return -1;
  if (!contains(&livevalues, &y)) return 1;
  erase(&livevalues, &y);
  if (typeofvar(&v) != 1) return -1;
  if (!join3(&key, &type, ":", &y)) return -1;
  erase(&livevaluetypes, &key);
  if (allocate_state == 1) return 1;
  int found = registerof(&z, &y);
  if (found < 0) return -1;
  if (found) {
    erase(&liveregs, &z);
    if (!float80entry(&z)) return -1;
    erase(&livefloat80regs, &key);
  }
  return 1;
}


// A block begins: nothing is live.
static void allocate_reset() {
  clear(&livevalues);
  clear(&livevaluetypes);
  clear(&liveregs);
  clear(&livefloat80regs);
}

static int recordfloat80();

// After line n: the float80 values live after it.
static int allocate_float80after() {
  return walk(&livefloat80regs, &v, &empty, recordfloat80) == 1;
}
#else
// Fast assignment. The sets of conflicts and of barred registers are only
// tested for membership or walked to insert into another set, so neither
// their order nor the way they are held can change a choice, and the live
// sets are only tested, emptied and walked to record conflicts (again into a
// set). With hundreds of values live at once these sets hold millions of
// keys; here values, types and registers get numbers in the order they are
// first met, and the sets are held by number: the live values of each type
// in a list, conflicts per value as a list and then as a hash set (each
// pair once). A register is barred to a value (avoidregs) exactly when a
// value it conflicts with holds it, which the conflicts show at each choice.
// All nodes of one value belong to one variable (every link that numbering
// follows joins two nodes of one variable), so a live value is in the list
// of that variable's type and no other. The register of a value is also
// kept in the set allocations, which the output reads.

// Value names that are decimal counts below the number of keys of values (as
// the numbering makes them) find their number by index, any other name
// through the hash map.
struct allochash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
static std::unordered_map<std::string, int, allochash, std::equal_to<>> allocvaluenumbers;
static std::vector<int> allocvaluecounts;  // decimal count -> value number, -1 for none
static int allocvaluecolon;                // some value name holds a colon
static std::vector<int> allocreg;            // value -> register number, -1 for none
static std::vector<int> alloclivetype;       // value -> type number while live, else -1
static std::vector<int> alloclivepos;        // value -> place in the live list of its type
static std::vector<std::vector<int>> allocconflicts;  // value -> the values it conflicts with
static std::vector<int> allocconflictcount;           // value -> their number
static std::vector<unsigned char> allocwaslive;       // value -> has been live in the first pass
static std::vector<int> allocvaluetype;  // value -> the type of its variable once found, else -3
static int allocconflictsets;  // allocconflicts holds sets, below, not lists
static std::unordered_map<std::string, int> alloctypenumbers;
static std::vector<std::string> alloctypename;
static std::vector<std::vector<int>> alloclive;      // type -> its live values
static std::vector<std::vector<int>> alloctyperegs;  // type -> registers {type}#1, #2, ...
static std::vector<int> alloclivetypes;  // types given live values since the last reset
static std::unordered_map<std::string, int> allocregnumbers;
static std::vector<std::string> allocregname;
static std::vector<unsigned char> allocregbusy;  // register -> held by a live value
static std::vector<int> allocbusyregs;           // registers made busy since the last reset
static std::vector<int> allocregmark;  // register -> the last value it was found barred to
// The first pass records what it does, line by line, as events: the
// resets at block begins, each value that becomes live or dies (with its
// type, and its variable if it is a float80 value), the lines after which
// float80 values are live, and the entries it falls into. Both passes make
// the same walk and build the same live sets, so the second pass is the
// replay of these events (allocate_replay), with no set walked again.
enum { ALLOC_RESET, ALLOC_ALIVE, ALLOC_DEAD, ALLOC_LINE, ALLOC_FALLTHROUGH };
static std::vector<int> allocevents;         // kind, then its operands
static std::vector<std::string> alloctexts;  // the lines and variables the events name
static std::string allocvaluetext;        // the names of the values, one after another
static std::vector<size_t> allocvalueat;  // value -> where its name begins; then the end
static std::vector<unsigned char> alloctypefloat80;     // type -> it is "float80"
static int allocfloat80type = -1;                       // the type "float80" once met

static size_t allocslot(uint64_t k, size_t mask) {
  k *= 0x9e3779b97f4a7c15u;
  return size_t(k ^ (k >> 29)) & mask;
}

// Adds other to the conflicts of val held as a set: open-addressed, -1 in a
// free slot, at most half full. 1 added, 0 present.
static int allocconflict(int val, int other) {
  std::vector<int> &set = allocconflicts[val];
  if (2 * size_t(allocconflictcount[val] + 1) > set.size()) {
    std::vector<int> old(std::max<size_t>(8, 2 * set.size()), -1);
    old.swap(set);
    size_t mask = set.size() - 1;
    for (int o : old) {
      if (o < 0) continue;
      size_t i = allocslot(uint64_t(o), mask);
      while (set[i] >= 0) i = (i + 1) & mask;
      set[i] = o;
    }
  }
  size_t mask = set.size() - 1;
  size_t i = allocslot(uint64_t(other), mask);
  for (; set[i] >= 0; i = (i + 1) & mask)
    if (set[i] == other) return 0;
  set[i] = other;
  ++allocconflictcount[val];
  return 1;
}

// The count that a value name is: decimal, no leading zero, at most nine
// digits, below the size of allocvaluecounts; -1 for any other name.
static int64_t allocvaluecount(std::string_view name) {
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return -1;
  int64_t count = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    count = count * 10 + (c - '0');
  }
  return count < int64_t(allocvaluecounts.size()) ? count : -1;
}

// The number of the value named name, or -1 if it has none.
static int allocfindvalue(std::string_view name) {
  int64_t count = allocvaluecount(name);
  if (count >= 0) return allocvaluecounts[count];
  auto found = allocvaluenumbers.find(name);
  return found == allocvaluenumbers.end() ? -1 : found->second;
}

// The name of the value val.
static std::string_view allocvaluename(int val) {
  return std::string_view(allocvaluetext).substr(allocvalueat[val],
                                                 allocvalueat[val + 1] - allocvalueat[val]);
}

// The number of the value named name, numbering it if it is new.
static int allocvalue(std::string_view name) {
  int val = allocfindvalue(name);
  if (val >= 0) return val;
  val = int(allocreg.size());
  int64_t count = allocvaluecount(name);
  if (count >= 0) {
    allocvaluecounts[count] = val;
  } else {
    allocvaluenumbers.emplace(name, val);
    if (name.find(':') != std::string_view::npos) allocvaluecolon = 1;
  }
  if (allocvalueat.empty()) allocvalueat.push_back(0);
  allocvaluetext.append(name);
  allocvalueat.push_back(allocvaluetext.size());
  allocreg.push_back(-1);
  alloclivetype.push_back(-1);
  alloclivepos.push_back(0);
  allocconflicts.emplace_back();
  allocconflictcount.push_back(0);
  allocwaslive.push_back(0);
  allocvaluetype.push_back(-3);
  return val;
}

static int allocregister(const std::string &name) {
  auto [it, added] = allocregnumbers.try_emplace(name, int(allocregname.size()));
  if (added) {
    allocregname.push_back(name);
    allocregbusy.push_back(0);
    allocregmark.push_back(-1);
  }
  return it->second;
}

static int alloctype(str0 *s) {
  auto [it, added] = alloctypenumbers.try_emplace(std::string(*s ? *s : "", str0_length(s)),
                                                  int(alloctypename.size()));
  if (added) {
    alloctypename.push_back(it->first);
    alloctypefloat80.push_back(it->first == "float80");
    if (it->first == "float80") allocfloat80type = it->second;
    alloclive.emplace_back();
    alloctyperegs.emplace_back();
  }
  return it->second;
}

// The register {type}#{k + 1} of the type t.
static int alloctypereg(int t, size_t k) {
  while (alloctyperegs[t].size() <= k) {
    std::string name = alloctypename[t] + "#" + std::to_string(alloctyperegs[t].size() + 1);
    int reg = allocregister(name);
    alloctyperegs[t].push_back(reg);
  }
  return alloctyperegs[t][k];
}

static void allocbusy(int reg) {
  if (!allocregbusy[reg]) allocbusyregs.push_back(reg);
  allocregbusy[reg] = 1;
}

// A register is barred to a value when a value it conflicts with holds it:
// one that the preallocation or an earlier choice gave it. (The conflicts
// are complete before either begins.)
static int allocbarred(int val, int reg) {
  for (int other : allocconflicts[val])
    if (other >= 0 && allocreg[other] == reg) return 1;
  return 0;
}

// A live value of type float80 enters livefloat80regs, or leaves it.
static int allocfloat80(int reg, int entering) {
  if (!copyc(&z, allocregname[reg].c_str()) || !float80entry(&z)) return 0;
  if (entering) return insert(&livefloat80regs, &key) != 0;
  erase(&livefloat80regs, &key);
  return 1;
}

static int alloctext(std::string_view s) {
  alloctexts.emplace_back(s);
  return int(alloctexts.size()) - 1;
}

// The types of the variables met so far: a type number, or -2 for "flags".
static std::unordered_map<std::string, int, allochash, std::equal_to<>> allocvartypes;

// The type of the variable var, as typeofvar finds it: a type number, -2 for
// "flags", -1 for none or failure.
static int allocvartype(std::string_view var) {
  auto found = allocvartypes.find(var);
  if (found != allocvartypes.end()) return found->second;
  if (!joinparts(&key, {var, ":"}) || first(&vtypes, &type, &key) != 1) return -1;
  int t = str0_equalc(&type, "flags") ? -2 : alloctype(&type);
  allocvartypes.emplace(var, t);
  return t;
}

// The value val, of a node of the variable var, becomes live.
static int allocalive(int val, std::string_view var) {
  if (alloclivetype[val] >= 0) return 1;
  // The nodes of a value are of one variable, so its type is found once.
  int t = allocvaluetype[val];
  if (t == -3) {
    t = allocvartype(var);
    if (t == -1) return -1;
    allocvaluetype[val] = t;
  }
  if (t == -2) return 1;
  std::vector<int> &live = alloclive[t];
  // Each pair is recorded once. Conflicts of a value are recorded only while
  // it is live, so a value live for the first time has none yet with the
  // live ones; the lists become sets, which find a pair, only once a value
  // becomes live again (never in a program of one block). A pair is in the
  // sets of both its values, and the set of the value that becomes live is
  // the one asked, which keeps the lookups of one value together.
  if (allocwaslive[val] && !allocconflictsets) {
    allocconflictsets = 1;
    for (int a = 0; a < int(allocconflicts.size()); ++a) {
      std::vector<int> list;
      list.swap(allocconflicts[a]);
      allocconflictcount[a] = 0;
      for (int b : list) allocconflict(a, b);
    }
  }
  allocwaslive[val] = 1;
  for (int other : live) {
    if (allocconflictsets) {
      if (allocconflict(val, other)) allocconflict(other, val);
      continue;
    }
    allocconflicts[val].push_back(other);
    allocconflicts[other].push_back(val);
  }
  if (live.empty()) alloclivetypes.push_back(t);
  alloclivetype[val] = t;
  alloclivepos[val] = int(live.size());
  live.push_back(val);
  allocevents.insert(allocevents.end(),
                     {ALLOC_ALIVE, val, t, alloctypefloat80[t] ? alloctext(var) : -1});
  return 1;
}

// The value of the node x + v becomes live.
static int allocate_alive() {
  if (valueof(&y, &x, &v) != 1) return -1;
  return allocalive(allocvalue(part(&y)), part(&v));
}

// The value val, of a final read of the variable var, dies.
static int allocdead(int val, std::string_view var) {
  int t = alloclivetype[val];
  if (t < 0) return 1;
  std::vector<int> &live = alloclive[t];
  int last = live.back();
  live[alloclivepos[val]] = last;
  alloclivepos[last] = alloclivepos[val];
  live.pop_back();
  alloclivetype[val] = -1;
  if (allocvartype(var) == -1) return -1;
  allocevents.insert(allocevents.end(),
                     {ALLOC_DEAD, val, alloctypefloat80[t] ? alloctext(var) : -1});
  return 1;
}

// The value of the final read x + v dies.
static int allocate_dead() {
  if (valueof(&y, &x, &v) != 1) return -1;
  return allocdead(allocvalue(part(&y)), part(&v));
}

// A block begins: nothing is live.
static void allocate_reset() {
  for (int t : alloclivetypes) {
    for (int val : alloclive[t]) alloclivetype[val] = -1;
    alloclive[t].clear();
  }
  alloclivetypes.clear();
  for (int reg : allocbusyregs) allocregbusy[reg] = 0;
  allocbusyregs.clear();
  clear(&livefloat80regs);
  if (allocate_state == 1) allocevents.push_back(ALLOC_RESET);
}

// After line n: float80 values are live, so the second pass records them.
static int allocate_float80after() {
  auto found = alloctypenumbers.find("float80");
  if (found != alloctypenumbers.end() && !alloclive[found->second].empty())
    allocevents.insert(allocevents.end(), {ALLOC_LINE, alloctext(part(&n))});
  return 1;
}

// Second pass: the value val of type t becomes live and holds a register;
// var names its variable if it is a float80 value.
static int allocate_take(int val, int t, int var) {
  int reg = allocreg[val];
  // y and v name the value and its variable for the keys made below: only
  // a float80 value or a value given its register here makes one.
  if (var >= 0 || reg < 0) {
    std::string_view name = allocvaluename(val);
    if (!str0_copycl(&y, nullptr, name.data(), int64_t(name.size()))) return 0;
  }
  if (var >= 0 && !copyc(&v, alloctexts[var].c_str())) return 0;
  if (reg >= 0) {
    if (allocregbusy[reg]) {
      if (!copyc(&outputline, "error:internal register misassignment:") ||
          !catc(&outputline, allocregname[reg].c_str()))
        return 0;
      str0_putline(&outputline);
    }
    allocbusy(reg);
    return var < 0 || allocfloat80(reg, 1);
  }
  // The lowest-numbered register of the type that is free for the value.
  for (int other : allocconflicts[val])
    if (other >= 0 && allocreg[other] >= 0) allocregmark[allocreg[other]] = val;
  for (size_t k = 0;; ++k) {
    reg = alloctypereg(t, k);
    if (!allocregbusy[reg] && allocregmark[reg] != val) break;
  }
  allocbusy(reg);
  if (var >= 0 && !allocfloat80(reg, 1)) return 0;
  allocreg[val] = reg;
  if (!join2c(&key, &y, ":") || !catc(&key, allocregname[reg].c_str()) ||
      !insert(&allocations, &key))
    return 0;
  return 1;
}

static int recordfloat80();

// The second pass: the events of the first, replayed.
static int allocate_replay() {
  const std::vector<int> &e = allocevents;
  for (size_t i = 0; i < e.size();) {
    switch (e[i]) {
      case ALLOC_RESET:
        allocate_reset();
        i += 1;
        break;
      case ALLOC_ALIVE:
        if (!allocate_take(e[i + 1], e[i + 2], e[i + 3])) return 0;
        i += 4;
        break;
      case ALLOC_DEAD: {
        int reg = allocreg[e[i + 1]];
        if (reg >= 0) {
          allocregbusy[reg] = 0;
          if (e[i + 2] >= 0 && livefloat80regs) {
            std::string_view name = allocvaluename(e[i + 1]);
            if (!str0_copycl(&y, nullptr, name.data(), int64_t(name.size())) ||
                !copyc(&v, alloctexts[e[i + 2]].c_str()) || !allocfloat80(reg, 0))
              return 0;
          }
        }
        i += 3;
        break;
      }
      case ALLOC_LINE:
        if (!copyc(&n, alloctexts[e[i + 1]].c_str())) return 0;
        if (walk(&livefloat80regs, &v, &empty, recordfloat80) != 1) return 0;
        i += 2;
        break;
      default:  // ALLOC_FALLTHROUGH
        if (!copyc(&outputline, "error:falling through entry:") ||
            !catc(&outputline, alloctexts[e[i + 1]].c_str()))
          return 0;
        str0_putline(&outputline);
        i += 2;
        break;
    }
  }
  return 1;
}
#endif

static int recordfloat80() {
  return join3(&key, &n, ":", &v) && insert(&float80after, &key) ? 1 : -1;
}

// Walks the keys of a set that belong to line n, with the prefix n + marker
// in x, calling the routine for each variable.
static int allocate_line(critbit0 *set, const char *marker, int (*callback)()) {
  if (!join2c(&x, &n, marker)) return 0;
  return walk(set, &v, &x, callback) == 1;
}

// Walks the lines from the entry line in n, in the mode of allocate_state.
static int allocate() {
  if (contains(&traced, &n)) {
    if (!copyc(&outputline, "error:falling through entry:") || !cat(&outputline, &n)) return -1;
    str0_putline(&outputline);
#ifndef CORLA_REGS_LITERAL
    allocevents.insert(allocevents.end(), {ALLOC_FALLTHROUGH, alloctext(part(&n))});
#endif
    return 1;
  }
  for (;;) {
    if (!contains(&traced, &n)) {
      if (!insert(&traced, &n)) return -1;
      if (contains(&blockbegins, &n)) {
        allocate_reset();
      }
      if (!allocate_line(&blocklive, "=", allocate_alive)) return -1;
      if (!allocate_line(&reads, "<", allocate_alive)) return -1;
      if (!allocate_line(&finalreads, "<", allocate_dead)) return -1;
      if (!allocate_line(&assignments, ">", allocate_alive)) return -1;
      if (!allocate_float80after()) return -1;
      if (!join2c(&prefix, &n, ":")) return -1;
      if (walk(&nextinsn, &y, &prefix, addtotrace) != 1) return -1;
      if (!copy(&next, &n) || !str0_increment(&next, nullptr)) return -1;
      if (!join3(&key, &n, ":", &next)) return -1;
      if (contains(&nextinsn, &key)) {
        if (!copy(&n, &next)) return -1;
        continue;
      }
    }
    int found = first(&totrace, &n, &empty);
    if (found < 0) return -1;
    if (!found) return 1;
    erase(&totrace, &n);
  }
}

#ifndef CORLA_REGS_LITERAL
// Fast first pass: the same walk from the entries over line numbers held as
// integers. What the walk reads of each line (whether it begins a block, its
// successors in nextinsn, its nodes in blocklive, reads, finalreads and
// assignments, and their values) is gathered by line beforehand, one walk
// per set; the keys of one line stay in the order their walk gives. Pending
// lines are taken smallest first in byte order of their numbers, through
// their ranks in that order. If a key does not begin with a line number of
// the stream (none does), the walk is left to allocate() over the sets.

static std::vector<unsigned char> allocbegins, alloctraced, allocqueued;
static std::vector<int> allocrank, allocbyrank;
static std::vector<std::string> allocentries;
static std::vector<int64_t> allocsuccline;  // the successor line of each key of allocsucc
static int allocgather_ok;

// The line number of the stream at the head of the text (decimal, no
// leading zero), with the number of its digits in *end; -1 if there is none.
static int64_t allocdigits(std::string_view text, size_t *end) {
  size_t i = 0;
  uint64_t line = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    line = line * 10 + uint64_t(text[i] - '0');
    if (++i > 19 || line > inputlinesnum) return -1;
  }
  if (i == 0 || (i > 1 && text[0] == '0')) return -1;
  *end = i;
  return int64_t(line);
}

// The line number that the whole text is, or -1.
static int64_t allocwholeline(std::string_view text) {
  size_t end;
  int64_t line = allocdigits(text, &end);
  return line >= 0 && end == text.size() ? line : -1;
}

// The keys of a set that begin with a line number of the stream and a
// marker, by line: the rest of each key after the marker, in byte order
// within each line (so the keys of line k are those that a walk by the
// prefix {k}{marker} visits, in its order). For the marker 0 the markers
// "<", "=" and ">" of nodes are taken, and the marker stays at the head of
// the rest. The keys stay in the order of one walk of the set: those of a
// line and one marker have the prefix {line}{marker} and so come one after
// another, and so do those of a line and the three markers of nodes, which
// are adjacent bytes that sort after the digits. The rests are read where
// the set holds its keys, so the set must not change while they are in use
// (none of the sets gathered changes after the numbering).
struct linekeys {
  std::vector<size_t> begin, end;      // line -> its keys
  std::vector<std::string_view> keys;  // in byte order, into the keys of the set
};

static linekeys *linekeys_into;
static char linekeys_marker;
static int linekeys_all;  // every key so far had a line and the marker

static void linekeys_add(std::string_view text) {
  size_t end;
  int64_t line = allocdigits(text, &end);
  if (line < 0 || end == text.size() ||
      (linekeys_marker ? text[end] != linekeys_marker : text[end] < '<' || text[end] > '>')) {
    linekeys_all = 0;
    return;
  }
  linekeys *into = linekeys_into;
  if (into->begin[line] == into->end[line]) into->begin[line] = into->keys.size();
  into->keys.push_back(text.substr(linekeys_marker ? end + 1 : end));
  into->end[line] = into->keys.size();
}

// Walk callback: every key goes to linekeys_add, read where the set holds it.
static int linekeys_visit(const char *key) {
  linekeys_add(key);
  return 1;
}

// Gathers the keys of set into *into: 1 every key had a line and the
// marker, 0 some had not (they are left out).
static int linekeys_gather(linekeys *into, critbit0 *set, char marker) {
  size_t count = size_t(inputlinesnum) + 1;
  into->begin.assign(count, 0);
  into->end.assign(count, 0);
  into->keys.clear();
  linekeys_into = into;
  linekeys_marker = marker;
  linekeys_all = 1;
  if (critbit0_allkeys(set, linekeys_visit) < 0) nomem();
  return linekeys_all;
}

// Gathers keys held in order in a table likewise.
static int linekeys_gathertable(linekeys *into, const std::vector<std::string_view> &keys,
                                char marker) {
  size_t count = size_t(inputlinesnum) + 1;
  into->begin.assign(count, 0);
  into->end.assign(count, 0);
  into->keys.clear();
  into->keys.reserve(keys.size());
  linekeys_into = into;
  linekeys_marker = marker;
  linekeys_all = 1;
  for (std::string_view key : keys) linekeys_add(key);
  return linekeys_all;
}

static void linekeys_free(linekeys *keys) {
  std::vector<size_t>().swap(keys->begin);
  std::vector<size_t>().swap(keys->end);
  std::vector<std::string_view>().swap(keys->keys);
}

// blocklive, reads, finalreads and assignments by line, and the markers of
// their nodes; values by line, each rest {marker}{var}:{value}.
static linekeys allocnodes[4], allocsucc, allocvalues;
static const char allocmarkers[4] = {'=', '<', '<', '>'};

// The number of each key of allocvalues once the walk has met it, else -1.
static std::vector<int> allocvaluekeys;
// For each node of blocklive (allocnodes[0]), the place of its key in
// allocvalues once the walk has found it, else -1: the output looks up
// those nodes again.
static std::vector<int64_t> allocliveat;

// The value of the node {line}{marker}{var}, as valueof finds it: the rest
// of the least key of values with the prefix {line}{marker}{var}: into
// *value, and the place of that key in allocvalues into *at. 1 found, 0 none.
static int allocnodevalue(size_t line, char marker, std::string_view var, std::string_view *value,
                          size_t *at) {
  static std::string probe;
  probe.assign(1, marker);
  probe.append(var);
  probe.push_back(':');
  auto begin = allocvalues.keys.begin() + std::ptrdiff_t(allocvalues.begin[line]);
  auto end = allocvalues.keys.begin() + std::ptrdiff_t(allocvalues.end[line]);
  auto found = std::lower_bound(begin, end, std::string_view(probe));
  if (found == end || !found->starts_with(probe)) return 0;
  *value = found->substr(probe.size());
  *at = size_t(found - allocvalues.keys.begin());
  return 1;
}

static int allocgather_begin() {
  int64_t line = allocwholeline(part(&v));
  if (line < 0) {
    allocgather_ok = 0;
    return 0;
  }
  allocbegins[line] = 1;
  return 1;
}

static int allocgather_entry() {
  if (allocwholeline(part(&v)) < 0) {
    allocgather_ok = 0;
    return 0;
  }
  allocentries.emplace_back(part(&v));
  return 1;
}

// The ranks of the lines 0 to count - 1 in byte order of their numbers: a
// number comes before its extensions by one more digit, which come in
// the order of that digit.
static void allocrankfrom(size_t line, size_t count) {
  allocbyrank.push_back(int(line));
  for (size_t digit = 0; digit < 10; ++digit) {
    size_t longer = line * 10 + digit;
    if (longer >= count) return;
    allocrankfrom(longer, count);
  }
}

// Gathers what the walk reads: 1 done, 0 a key is not of a line (the walk is
// then left to allocate()). The sets of nodes and values are gathered in
// either case, for the output.
static int allocgather() {
  size_t count = size_t(inputlinesnum) + 1;
  allocgather_ok = 1;
  // blocklive comes from its table, the others from their sets.
  critbit0 *sets[4] = {nullptr, &reads, &finalreads, &assignments};
  if (!linekeys_gathertable(&allocnodes[0], blocklivekeys, allocmarkers[0])) allocgather_ok = 0;
  for (int k = 1; k < 4; ++k)
    if (!linekeys_gather(&allocnodes[k], sets[k], allocmarkers[k])) allocgather_ok = 0;
  linekeys_gathertable(&allocvalues, valuekeys, 0);
  // The numbering counts below the number of its keys.
  allocvaluecounts.assign(allocvalues.keys.size(), -1);
  allocvaluekeys.assign(allocvalues.keys.size(), -1);
  allocliveat.assign(allocnodes[0].keys.size(), -1);
  if (!allocgather_ok) return 0;
  if (!linekeys_gather(&allocsucc, &nextinsn, ':')) return 0;
  allocsuccline.clear();
  allocsuccline.reserve(allocsucc.keys.size());
  for (std::string_view succ : allocsucc.keys) {
    int64_t line = allocwholeline(succ);
    if (line < 0) return 0;
    allocsuccline.push_back(line);
  }
  allocbegins.assign(count, 0);
  if (walk(&blockbegins, &v, &empty, allocgather_begin) < 0) nomem();
  if (allocgather_ok && walk(&entries, &v, &empty, allocgather_entry) < 0) nomem();
  if (!allocgather_ok) return 0;
  allocbyrank.clear();
  allocbyrank.reserve(count);
  allocbyrank.push_back(0);
  for (size_t line = 1; line < 10 && line < count; ++line) allocrankfrom(line, count);
  allocrank.resize(count);
  for (size_t r = 0; r < count; ++r) allocrank[allocbyrank[r]] = int(r);
  alloctraced.assign(count, 0);
  allocqueued.assign(count, 0);
  return 1;
}

// The nodes of line in one gathered set, made live or dead.
static int allocwalk_nodes(int set, size_t line) {
  const linekeys &nodes = allocnodes[set];
  for (size_t k = nodes.begin[line]; k < nodes.end[line]; ++k) {
    std::string_view var = nodes.keys[k], value;
    size_t at;
    if (!allocnodevalue(line, allocmarkers[set], var, &value, &at)) return 0;
    if (set == 0) allocliveat[k] = int64_t(at);
    // A key names the same value each time, so it is numbered once.
    if (allocvaluekeys[at] < 0) allocvaluekeys[at] = allocvalue(value);
    int val = allocvaluekeys[at];
    if ((set == 2 ? allocdead(val, var) : allocalive(val, var)) != 1) return 0;
  }
  return 1;
}

// The walks from every entry, in byte order, as allocate() makes them.
static int allocwalk() {
  std::priority_queue<int, std::vector<int>, std::greater<int>> pending;
  for (const std::string &entry : allocentries) {
    if (!copyc(&n, entry.c_str())) return 0;
    int64_t line = allocwholeline(entry);
    if (alloctraced[line]) {
      if (!copyc(&outputline, "error:falling through entry:") || !cat(&outputline, &n)) return 0;
      str0_putline(&outputline);
      allocevents.insert(allocevents.end(), {ALLOC_FALLTHROUGH, alloctext(part(&n))});
      continue;
    }
    for (;;) {
      if (!alloctraced[line]) {
        alloctraced[line] = 1;
        if (allocbegins[line]) allocate_reset();
        if (!allocwalk_nodes(0, size_t(line)) || !allocwalk_nodes(1, size_t(line)) ||
            !allocwalk_nodes(2, size_t(line)) || !allocwalk_nodes(3, size_t(line)))
          return 0;
        // After the line: float80 values are live, so the second pass records them.
        if (allocfloat80type >= 0 && !alloclive[allocfloat80type].empty())
          allocevents.insert(allocevents.end(), {ALLOC_LINE, alloctext(std::to_string(line))});
        // A pending line that is traced by the time it is taken is passed
        // over, so a line is not queued when it is traced already, is queued
        // already, or is the next line that the walk goes on to.
        int fallsthrough = 0;
        for (size_t k = allocsucc.begin[line]; k < allocsucc.end[line]; ++k) {
          int64_t succ = allocsuccline[k];
          if (succ == line + 1) {
            fallsthrough = 1;
          } else if (!alloctraced[succ] && !allocqueued[succ]) {
            allocqueued[succ] = 1;
            pending.push(allocrank[succ]);
          }
        }
        if (fallsthrough) {
          ++line;
          continue;
        }
      }
      if (pending.empty()) break;
      line = allocbyrank[pending.top()];
      pending.pop();
      allocqueued[line] = 0;
    }
  }
  linekeys_free(&allocnodes[1]);
  linekeys_free(&allocnodes[3]);
  linekeys_free(&allocsucc);
  std::vector<int64_t>().swap(allocsuccline);
  return 1;
}
#endif

// One field of a constraint {var}:{reg} in y; the value concerned goes to v.
static int preallocate2() {
  if (preallocate2_state == 0) {
    int found = valueof(&v, &reglimitprefix, &y);
    if (found < 0) return -1;
    if (!found) return 0;
    preallocate2_state = 1;
    return 1;
  }
#ifdef CORLA_REGS_LITERAL
  if (!join3(&key, &v, ":", &y)) return -1;
  if (contains(&avoidregs, &key)) return 0;
  int added = insert(&allocated, &v);
  if (!added) return -1;
  if (added == 1) return 0;
  if (!join3(&key, &v, ":", &y) || !insert(&allocations, &key)) return -1;
  if (!copy(&u, &y) || !join2c(&prefix, &v, ":")) return -1;
  if (walk(&conflicts, &z, &prefix, followconflict) != 1) return -1;
  return 0;
}

#else
  int val = allocvalue(part(&v));
  std::string name(y ? y : "", str0_length(&y));
  int reg = allocregister(name);
  if (allocbarred(val, reg)) return 0;
  if (allocreg[val] >= 0) return 0;
  allocreg[val] = reg;
  if (!join3(&key, &v, ":", &y) || !insert(&allocations, &key)) return -1;
  return 0;
}
#endif

static int preallocate() {
  preallocate2_state = 0;
  return colon(&y, &x, preallocate2) < 0 ? -1 : 1;
}

#ifdef CORLA_REGS_LITERAL
// For each line in numeric order, its "<" constraints, then its ">" ones.
static void preallocations() {
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    if (!str0_uint64(&reglimitprefix, nullptr, i) || !catc(&reglimitprefix, "<")) nomem();
    if (walk(&reglimitok, &x, &reglimitprefix, preallocate) != 1) nomem();
    if (!str0_uint64(&reglimitprefix, nullptr, i) || !catc(&reglimitprefix, ">")) nomem();
    if (walk(&reglimitok, &x, &reglimitprefix, preallocate) != 1) nomem();
  }
}
#else
// The keys of reglimitok by line, each rest {marker}{var}:{reg}, gathered
// once for the preallocation and the limit check (the set does not change
// after the analysis). The keys of line i with the marker "<" and then
// those with ">" are the ones that walks by the prefixes {i}< and {i}>
// visit, in their order; a key that does not begin with a line number of
// the stream and a marker is visited by neither.
static linekeys reglimitlines;
static int reglimitlines_gathered;

static void reglimitlines_gather() {
  if (reglimitlines_gathered) return;
  linekeys_gather(&reglimitlines, &reglimitok, 0);
  reglimitlines_gathered = 1;
}

// For each key of line i with the marker, in order: reglimitprefix :=
// {i}{marker}, x := the rest of the key after it, then the routine, as a
// walk of reglimitok by that prefix calls it.
static void reglimitlines_walk(uint64_t i, char marker, int (*callback)()) {
  int prefixed = 0;
  for (size_t k = reglimitlines.begin[i]; k < reglimitlines.end[i]; ++k) {
    std::string_view rest = reglimitlines.keys[k];
    if (rest[0] != marker) continue;
    if (!prefixed) {
      const char markers[2] = {marker, 0};
      if (!str0_uint64(&reglimitprefix, nullptr, i) || !catc(&reglimitprefix, markers)) nomem();
      prefixed = 1;
    }
    rest.remove_prefix(1);
    if (!str0_copycl(&x, nullptr, rest.data(), int64_t(rest.size()))) nomem();
    if (callback() != 1) nomem();
  }
}

// For each line in numeric order, its "<" constraints, then its ">" ones.
static void preallocations() {
  reglimitlines_gather();
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    reglimitlines_walk(i, '<', preallocate);
    reglimitlines_walk(i, '>', preallocate);
  }
}
#endif

// ---------------------------------------------------------------------------
// Unmet register limits: a constrained value that ended up in a register
// none of its alternatives names
// ---------------------------------------------------------------------------

static int checkreglimit2_state;
static int checkreglimit_seen;  // a variable of this walk was already checked
static str0 checkreglimit_var;  // the variable last checked in this walk

static int checkreglimit2() {
  if (checkreglimit2_state != 0) return 0;
  checkreglimit2_state = 1;
  if (checkreglimit_seen && str0_equal(&y, &checkreglimit_var)) return 0;
  checkreglimit_seen = 1;
  if (!copy(&checkreglimit_var, &y)) return -1;
  int found = valueof(&v, &reglimitprefix, &y);
  if (found <= 0) return found;
  found = registerof(&z, &v);
  if (found <= 0) return found;
  if (!copy(&key, &reglimitprefix) || !cat(&key, &y) || !catc(&key, ":") || !cat(&key, &z))
    return -1;
  if (contains(&reglimitok, &key)) return 0;
  if (!join2c(&prefix, &n, ":") || first(&inputlines, &next, &prefix) != 1) return -1;
  if (!copyc(&outputline, "error:unmet register limit ") || !cat(&outputline, &y) ||
      !catc(&outputline, ":") || !cat(&outputline, &n) || !catc(&outputline, ":") ||
      !cat(&outputline, &next))
    return -1;
  str0_putline(&outputline);
  return 0;
}

static int checkreglimit() {
  checkreglimit2_state = 0;
  return colon(&y, &x, checkreglimit2) < 0 ? -1 : 1;
}

// For each line in numeric order, its "<" constraints, then its ">" ones.
static void checkreglimits() {
#ifdef CORLA_REGS_LITERAL
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    if (!str0_uint64(&n, nullptr, i)) nomem();
    checkreglimit_seen = 0;
    if (!join2c(&reglimitprefix, &n, "<")) nomem();
    if (walk(&reglimitok, &x, &reglimitprefix, checkreglimit) != 1) nomem();
    checkreglimit_seen = 0;
    if (!join2c(&reglimitprefix, &n, ">")) nomem();
    if (walk(&reglimitok, &x, &reglimitprefix, checkreglimit) != 1) nomem();
  }
#else
  // Only the lines with constraints; n holds the line for the report.
  reglimitlines_gather();
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    if (reglimitlines.begin[i] == reglimitlines.end[i]) continue;
    if (!str0_uint64(&n, nullptr, i)) nomem();
    checkreglimit_seen = 0;
    reglimitlines_walk(i, '<', checkreglimit);
    checkreglimit_seen = 0;
    reglimitlines_walk(i, '>', checkreglimit);
  }
#endif
}

// ---------------------------------------------------------------------------
// Output: the converted line and the float80 line of line n
// ---------------------------------------------------------------------------

// An output line is composed in one buffer that grows by doubling and is
// kept from line to line, so that appending a piece costs only its own bytes
// and a line of many fields costs time in proportion to its length.
// outputjoin then moves the whole line into outputline in one block.
static char *outputbuf;
static int64_t outputlen, outputroom;

// Appends the len bytes at text to the line being composed.
static int outputaddl(const char *text, int64_t len) {
  if (len <= 0) return 1;
  if (outputlen + len + 1 > outputroom) {
    // No string can hold more than the allocator's cap allows.
    if (outputlen + len + 1 > limitmalloc_cap) return 0;
    int64_t room = outputroom ? outputroom : 256;
    while (room < outputlen + len + 1) room *= 2;
    char *bigger = static_cast<char *>(realloc(outputbuf, static_cast<size_t>(room)));
    if (!bigger) return 0;
    outputbuf = bigger;
    outputroom = room;
  }
  memcpy(outputbuf + outputlen, text, static_cast<size_t>(len));
  outputlen += len;
  return 1;
}

#ifdef CORLA_REGS_LITERAL
// The routines below make the output loop of the reference build over the
// sets (the fast build's own loop is output()).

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

// Looks up the register of the value x into y: 1 found, 0 none, -1 failure.
static int outputregister() {
  // Value numbers are decimal counts from 0; any other text (leading zeros,
  // more than nine digits) is looked up every time.
  int64_t i = 0, len = 0;
  for (; x && x[len]; ++len) {
    if (x[len] < '0' || x[len] > '9' || len == 9) return registerof(&y, &x);
    i = i * 10 + (x[len] - '0');
  }
  if (len == 0 || (len > 1 && x[0] == '0')) return registerof(&y, &x);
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
    int found = registerof(&y, &x);
    if (found < 0) return -1;
    if (!found) {
      valueregisters[i] = valuenoregister;
      return 0;
    }
    if (!copy(&valueregisters[i], &y)) return -1;
    return 1;
  }
  if (valueregisters[i] == valuenoregister) return 0;
  return copy(&y, &valueregisters[i]) ? 1 : -1;
}

// The node of the last lookup and its answer. An item "inplace>{var}" and the
// read "<{var}" of the same line name the same node, which is then looked up
// once. In the output loop only outputnode sets x and y, so they still hold
// that node's value and register.
static str0 outputnodekey;
static int outputnodefound;

// Looks up the value of the node in key into x and, if it has one, the
// register of that value into y: 2 both found, 1 only the value, 0 none,
// -1 failure.
static int outputnode() {
  if (outputnodekey && str0_equal(&key, &outputnodekey)) return outputnodefound;
  str0_free(&outputnodekey, nullptr);
  int found = first(&values, &x, &key);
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
  if (!buildkey(&key, n, marker, inputword, ":")) return -1;
  int found = outputnode();
  if (found < 0) return -1;
  if (found == 2 && (!outputaddc("#") || !outputadd(&x) || !outputaddc("=") || !outputadd(&y)))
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
// entry's input variable; the variable is in v.
static int printreg() {
  if (!outputaddc(printreg_write ? ">" : "live<") || !outputadd(&v)) return -1;
  if (!buildkey(&key, n, printreg_write ? ">" : "=", v, ":")) return -1;
  int found = outputnode();
  if (found < 0) return -1;
  if (found && (!outputaddc("#") || !outputadd(&x))) return -1;
  if (found == 2 && (!outputaddc("=") || !outputadd(&y))) return -1;
  return outputaddc(":") ? 1 : -1;
}

static int printkill() {
  return outputaddc("kill>") && outputadd(&v) && outputaddc(":") ? 1 : -1;
}

static int printlivevalues() {
  return outputaddc("<") && outputadd(&v) && outputaddc(":") ? 1 : -1;
}

#else
// ---------------------------------------------------------------------------
// Fast output loop. The sets that the output reads are final by now, so each
// is walked once and its keys gathered by line (linekeys), in place of a walk
// by prefix for every line; the value of a node comes from the gathered
// values, and the register of a value from the assignment by numbers.
// ---------------------------------------------------------------------------

static linekeys outputlines, outputfloat80;
static std::vector<unsigned char> outputentries;  // line -> it is in entries
static std::vector<std::string> outputinputregs;  // the keys of inputregs, in byte order

static int outputentry() {
  int64_t line = allocwholeline(part(&v));
  if (line >= 0) outputentries[line] = 1;
  return 1;
}

static int outputinputreg() {
  outputinputregs.emplace_back(part(&v));
  return 1;
}

static void outputview(std::string_view text) {
  if (!outputaddl(text.data(), int64_t(text.size()))) nomem();
}

// The register of the value named value, as registerof finds it in
// allocations, into *reg: 1 found, 0 none. A key {value}:{reg} of
// allocations is made for each value that the assignment gives a register,
// so while no value name holds a colon the keys with the prefix {value}:
// are those of that value alone. val is the number of the value if the walk
// numbered it (its name then holds a colon only if allocvaluecolon is set),
// else -1.
static int outputregisterof(std::string_view value, int val, std::string_view *reg) {
  if (!allocvaluecolon && (val >= 0 || value.find(':') == std::string_view::npos)) {
    if (val < 0) val = allocfindvalue(value);
    if (val < 0 || allocreg[val] < 0) return 0;
    *reg = allocregname[allocreg[val]];
    return 1;
  }
  if (!str0_copycl(&x, nullptr, value.data(), int64_t(value.size()))) nomem();
  int found = registerof(&y, &x);
  if (found < 0) nomem();
  *reg = part(&y);
  return found;
}

// The value of the node {line}{marker}{var} and the register of that value:
// 2 both found, 1 only the value, 0 none. found is the place of the key of
// its value in allocvalues if the walk found it already, else -1.
static int outputnodeof(size_t line, char marker, std::string_view var, std::string_view *value,
                        std::string_view *reg, int64_t found = -1) {
  size_t at;
  if (found >= 0) {
    at = size_t(found);
    *value = allocvalues.keys[at].substr(var.size() + 2);
  } else if (!allocnodevalue(line, marker, var, value, &at)) {
    return 0;
  }
  return outputregisterof(*value, allocvaluekeys[at], reg) + 1;
}

static int outputwordbyte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The annotation of a third or later field of line: for an item <{var},
// >{var} or inplace>{var}, "#{value}={reg}" of its node when both are found.
// The field is cut into words as str0_word cuts it: identifier runs and
// single other bytes.
static void outputfield(size_t line, std::string_view field) {
  char c = field.empty() ? 0 : field[0];
  if (c != '<' && c != '>' && c != 'i') return;
  int inplace = 0;
  char marker = 0;
  for (size_t at = 0; at < field.size();) {
    size_t len = 1;
    if (outputwordbyte(static_cast<unsigned char>(field[at])))
      while (at + len < field.size() && outputwordbyte(static_cast<unsigned char>(field[at + len])))
        ++len;
    std::string_view word = field.substr(at, len);
    at += len;
    if (!marker) {
      if (word == "inplace") {
        inplace = 1;
        continue;
      }
      if (word != "<" && word != ">") return;
      marker = inplace ? '<' : word[0];
      continue;
    }
    std::string_view value, reg;
    if (outputnodeof(line, marker, word, &value, &reg) == 2) {
      outputview("#");
      outputview(value);
      outputview("=");
      outputview(reg);
    }
    return;
  }
}

// {var}, "#{value}" if the node {line}{marker}{var} has one and "={reg}" if
// that value has a register, then a colon.
static void outputnodeitem(size_t line, char marker, std::string_view var, int64_t at = -1) {
  outputview(var);
  std::string_view value, reg;
  int found = outputnodeof(line, marker, var, &value, &reg, at);
  if (found) {
    outputview("#");
    outputview(value);
  }
  if (found == 2) {
    outputview("=");
    outputview(reg);
  }
  outputview(":");
}

// Writes the line composed straight from the buffer, whose room always
// keeps a byte for the NUL that ends it; the buffer is emptied.
static void outputwrite() {
  str0 line = outputbuf;
  if (line) line[outputlen] = 0;
  str0_putline(&line);
  outputlen = 0;
}

static void outputlinekeys(const linekeys &keys, size_t line, const char *before) {
  for (size_t k = keys.begin[line]; k < keys.end[line]; ++k) {
    outputview(before);
    outputview(keys.keys[k]);
    outputview(":");
  }
}

// The output loop: the converted line and the float80 line of each line.
static void output() {
  size_t count = size_t(inputlinesnum) + 1;
  linekeys_gather(&outputlines, &inputlines, ':');
  linekeys_gather(&outputfloat80, &float80after, ':');
  outputentries.assign(count, 0);
  if (walk(&entries, &v, &empty, outputentry) != 1) nomem();
  if (walk(&inputregs, &v, &empty, outputinputreg) != 1) nomem();
  const linekeys &live = allocnodes[0], &finals = allocnodes[2];
  for (size_t i = 0; i < inputlinesnum; ++i) {
    // The stored line is the least key with the prefix {i}:.
    if (outputlines.begin[i] == outputlines.end[i]) nomem();
    std::string_view text = outputlines.keys[outputlines.begin[i]];
    for (size_t field = 0, start = 0;; ++field) {
      size_t end = std::min(text.find(':', start), text.size());
      if (field) outputview(":");
      outputview(text.substr(start, end - start));
      if (field >= 2) outputfield(i, text.substr(start, end - start));
      if (end == text.size()) break;
      start = end + 1;
    }
    for (size_t k = live.begin[i]; k < live.end[i]; ++k) {
      outputview("live<");
      outputnodeitem(i, '=', live.keys[k], k < allocliveat.size() ? allocliveat[k] : -1);
    }
    if (outputentries[i])
      for (const std::string &var : outputinputregs) {
        outputview(">");
        outputnodeitem(i, '>', var);
      }
    outputlinekeys(finals, i, "kill>");
    outputwrite();
    outputview("op:livefloat80:");
    outputlinekeys(outputfloat80, i, "<");
    outputwrite();
  }
}
#endif

#if defined(CORLA_REGS_SETVIEW) || defined(CORLA_REGS_TRACEVIEW)
// ---------------------------------------------------------------------------
// Test builds only: the sets of the analysis passes, written in place of the
// later passes (set view), or those of the tracing and numbering passes,
// written before the output (trace view); one line per key,
// set:{name}:{key}.
// ---------------------------------------------------------------------------

static const char *setview_name;

static int setview_key() {
  if (!copyc(&outputline, "set:") || !catc(&outputline, setview_name) ||
      !catc(&outputline, ":") || !cat(&outputline, &v))
    return -1;
  str0_putline(&outputline);
  return 1;
}

static void setview_set(const char *name, critbit0 *set) {
  setview_name = name;
  if (walk(set, &v, &empty, setview_key) != 1) nomem();
}

#ifdef CORLA_REGS_TRACEVIEW
#ifndef CORLA_REGS_LITERAL
static void setview_table(const char *name, const std::vector<std::string_view> &keys) {
  setview_name = name;
  for (std::string_view key : keys)
    if (!str0_copycl(&v, nullptr, key.data(), int64_t(key.size())) || setview_key() != 1) nomem();
}
#endif

static void traceview() {
  setview_set("finalreads", &finalreads);
  setview_set("blockvisible", &blockvisible);
#ifdef CORLA_REGS_LITERAL
  setview_set("blocklive", &blocklive);
  setview_set("values", &values);
#else
  setview_table("blocklive", blocklivekeys);
  setview_table("values", valuekeys);
#endif
}
#endif

#ifdef CORLA_REGS_SETVIEW
static void setview() {
  setview_set("labels", &labels);
  setview_set("vtypes", &vtypes);
  setview_set("inputregs", &inputregs);
  setview_set("inputregassignments", &inputregassignments);
  setview_set("outputregs", &outputregs);
  setview_set("outputregassignments", &outputregassignments);
  setview_set("uses", &uses);
  setview_set("reglimitok", &reglimitok);
  setview_set("nextinsn", &nextinsn);
  setview_set("blockbegins", &blockbegins);
  setview_set("entries", &entries);
  setview_set("reads", &reads);
  setview_set("assignments", &assignments);
  setview_set("blockkilled", &blockkilled);
  setview_set("blockassigned", &blockassigned);
  setview_set("blockread", &blockread);
  setview_set("usegraph", &usegraph);
  setview_set("assignusegraph", &assignusegraph);
  setview_set("blockends", &blockends);
  setview_set("blockleaps", &blockleaps);
}
#endif
#endif
