// corla-regs: what the passes hand on, and the passes themselves in the
// order doit runs them. Every fact is a key in a crit-bit set; the analysis
// passes also hand on a few tables by number. Each line below names the
// pass that fills a set or table and the passes that read it.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calls.h"
#include "critbit0.h"
#include "str0.h"

// Out of memory, or a stream the passes cannot go on with: leave at once,
// without flushing what is buffered.
[[noreturn]] void nomem();

// Reads the stream and runs every pass: 0, or 111 when reading fails
// (corla-regs.cpp); every other failure goes through nomem.
int runregs();
// Releases everything the passes keep, leaving the state of a new process
// (reset.cpp, for the in-process runner).
void resetregs();
// The same for the state of each file, which resetregs calls: the passes
// (01-linestore.cpp ... 11-output.cpp, linekeys.cpp) and the shared strings
// (corla-regs.cpp).
void resetlinestore(), resetvariables(), resetuses(), resetentries(), resetblocks(),
    resettracegraph(), resettracing(), resetnumbering(), resetallocate(), resetassignment(),
    resetlimits(), resetoutput(), resetoutputbuf(), resetlinekeys(), resetstrings();

// ---------------------------------------------------------------------------
// Strings shared by the passes
// ---------------------------------------------------------------------------

extern str0 inputline;       // the current line (whole key, or text in the output loop)
extern str0 inputfield;      // the current field of inputline
extern str0 inputword;       // the current word of a field
extern str0 key;             // the key of the next set operation
extern str0 prefix;          // the prefix of a walk started inside a callback
extern str0 outputline;      // the line being composed for output
extern str0 empty;           // never set: the empty prefix
extern str0 tracenext;       // a node or line for totrace, delivered by a walk (addtotrace)

// The walk of the assignment passes from the entries (09-allocate.cpp and the
// engine's steps): the line it is at, the prefix {line}{marker} and the
// variable of the node it meets, the node's value; the keys of
// livefloat80regs walked after a line.
extern str0 allocline, allocnodeprefix, allocvar, nodevalue, float80live;

// The limits (10-limits.cpp and the engine's reglimitok by line): the prefix
// {i}< or {i}> of the keys walked and the rest of each; a field of that rest,
// and the value of the node it names.
extern str0 reglimitprefix, reglimitrest, limitfield, limitvalue;

// ---------------------------------------------------------------------------
// Sets, by the pass that fills them
// ---------------------------------------------------------------------------

extern critbit0 inputlines;   // line store {line}:{text}; read by limits, output
extern uint64_t inputlinesnum;  // line store: the number of lines; read by every pass
extern critbit0 vtypes;       // variables {var}:{type}; read by assignment
extern critbit0 labels;       // variables {label}:{line}; read by entries; then keepsets
extern critbit0 inputregs;    // uses {var}; read by entries, output
extern critbit0 inputregassignments;   // uses {var}:{reg}; read by entries
extern critbit0 outputregs;            // uses {var}; read by entries
extern critbit0 outputregassignments;  // uses {var}:{reg}; read by entries
extern critbit0 reglimitok;   // uses, entries {line}{<>}{var}:{reg}; read by limits
extern critbit0 uses;         // uses, entries {line}:{field}; kept only when keepsets
extern critbit0 nextinsn;     // entries {line}:{line}; read by trace graph, tracing, assignment
extern critbit0 blockbegins;  // entries {line}; read by trace graph, tracing, assignment
extern critbit0 entries;      // entries {line}; read by assignment, output
extern critbit0 reads;        // blocks {line}<{var}; read by tracing, assignment; keepsets
extern critbit0 assignments;  // blocks {line}>{var}; likewise (else blocknodelines)
extern critbit0 blockends;    // blocks {line}; read by trace graph, tracing
extern critbit0 blockleaps;   // blocks {begin}:{end}; read by trace graph, tracing
extern critbit0 blockkilled;  // blocks {begin}={var}; read by tracing; kept only when keepsets
extern critbit0 usegraph;     // blocks, edges of the flow; read by tracing; kept only when keepsets
extern critbit0 blockassigned, blockread;  // blocks, what each block leaves; set view only
extern critbit0 assignusegraph;  // blocks, tracing: edges both ways; read by numbering; keepsets
extern critbit0 finalreads;   // tracing {line}<{var}; read by assignment, output
extern critbit0 blockvisible;  // tracing {line}={var}; read by tracing (mode 2), numbering
extern critbit0 blocklive;    // tracing, numbering {line}={var}; read by assignment, output
extern critbit0 traced, totrace;  // working sets of the traces and of the assignment walks
extern critbit0 allocations;  // assignment, limits {value}:{reg}; read by limits, output
extern critbit0 livefloat80regs;  // assignment: the float80 values live at a line
extern critbit0 float80after;  // assignment {line}:{var}#{value}={reg}; read by output

// Whether the analysis keeps the sets that only the reference engine and the
// set view read (uses, blockkilled, usegraph, blockassigned, blockread,
// assignusegraph): defined by the tracing of each engine, read by uses,
// entries and blocks.
extern const int keepsets;

// ---------------------------------------------------------------------------
// Tables by number that the analysis passes hand on
// ---------------------------------------------------------------------------

// Line store: the keys {line}:{text} in one block, each ending in its NUL,
// the key of line i from linestart[i] (read by every pass that needs the
// text of a line; released after the output); lineorder walks the lines in
// the order of their keys (for uses, entries, blocks).
extern char *linestore;
extern std::vector<size_t> linestart;
inline char *linekey(uint64_t i) { return linestore + linestart[i]; }
// The numbers below count in the byte order of their decimal digits, a walk
// of the tree in which each number's children extend it by one digit: with
// bare 1 as keys of their own ({n}), each before its extensions; with bare 0
// as the keys {n}:, each after them (a colon comes after the digits). Both
// take time linear in count.
template <int bare>
struct numberorder {
  struct iterator {
    uint64_t n, count;  // count 0: the end
    uint64_t operator*() const { return n; }
    bool operator!=(const iterator &other) const { return count != other.count || n != other.n; }
    // Down to the first number that extends n by a zero, and so on.
    void down() {
      while (n <= (count - 1) / 10) n *= 10;
    }
    iterator &operator++() {
      if (bare && n - 1 < (count - 1) / 10) {
        n *= 10;  // n (from 1) is done: its first extension
      } else if (n % 10 == 9 || n + 1 >= count) {
        // Every extension of n is done: then n itself, or in the bare order
        // the next number after the last one done.
        n /= 10;
        if (bare)
          while (n && (n % 10 == 9 || n + 1 >= count)) n /= 10;
        if (!n) *this = {0, 0};
        else if (bare) ++n;
      } else {
        ++n;  // from 0 too, which has no extensions and comes first
        if (!bare) down();
      }
      return *this;
    }
  };
  uint64_t count;
  iterator begin() const { return {0, count}; }
  iterator end() const { return {0, 0}; }
};
// The lines 0 to inputlinesnum - 1 in the byte order of their keys {i}:,
// made as they are walked.
struct linekeyorder {
  using iterator = numberorder<0>::iterator;
  iterator begin() const { return {0, inputlinesnum}; }
  iterator end() const { return {0, 0}; }
};
inline constexpr linekeyorder lineorder{};
size_t linenumbertext(uint64_t i, char *buf);
std::string_view linenumber(uint64_t i);
uint64_t linenumberof(std::string_view text);
// The powers of ten up to 10^19, and the number of decimal digits of n.
inline constexpr uint64_t linetens[20] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
    10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u,
    1000000000000000u, 10000000000000000u, 100000000000000000u, 1000000000000000000u,
    10000000000000000000u};
inline size_t linenumberdigits(uint64_t n) {
  // From the bits of n (n | 1 is on the same side of every power of ten
  // from 10 on, and makes 0 a number of one digit).
  uint64_t m = n | 1;
  size_t t = size_t((64 - __builtin_clzll(m)) * 1233) >> 12;
  return t + (m >= linetens[t]);
}
// The digits of each number below 10000, four bytes of 0 to 9 each, the
// first the low byte (leading zeros included).
inline constexpr auto numberfourdigits = [] {
  std::array<uint32_t, 10000> four{};
  for (uint32_t n = 0; n < 10000; ++n)
    four[n] = n / 1000 | (n / 100 % 10) << 8 | (n / 10 % 10) << 16 | (n % 10) << 24;
  return four;
}();
// The decimal text of k at out, its end back, where 8 bytes may be written
// (10 from 10^8 on): below 10^8 its two halves of four digits are read from
// the table and stored together, the leading zeros shifted out.
inline char *valuenumbertext(uint32_t k, char *out) {
  if (k >= 100000000) return std::to_chars(out, out + 10, k).ptr;
  uint32_t high = k / 10000;
  uint64_t x = numberfourdigits[high] | uint64_t(numberfourdigits[k - high * 10000]) << 32;
  // A zero value still has its one digit.
  int skip = x ? std::countr_zero(x) >> 3 : 7;
  x = (x + 0x3030303030303030u) >> (skip * 8);
  std::memcpy(out, &x, 8);
  return out + 8 - skip;
}
// Whether the decimal number a comes before b in byte order: as keys of
// their own (bare), or each followed by a byte above the digits, so that a
// number that begins another comes before it alone and after it followed.
bool linenumberless(uint64_t a, uint64_t b, int bare);
// The numbers n below count with marks[n] set, as keys of their own into
// the set, in ascending order (numberorder<1>).
void appendnumbers(critbit0 *set, const unsigned char *marks, uint64_t count);
// The line cut: the colon after the last field taken (or the NUL that ends
// the key), and that NUL. linecut(i) cuts the key of line i after its
// number, its first field; linenext takes the fields after it one by one.
extern const char *linerest, *lineend;
void linecut(uint64_t i);
// 1: field holds the next field of the line; 0: there is none.
inline int linenext(std::string_view *field) {
  if (linerest == lineend) return 0;
  const char *at = linerest + 1;
  const char *colon = static_cast<const char *>(memchr(at, ':', size_t(lineend - at)));
  const char *end = colon ? colon : lineend;
  *field = std::string_view(at, size_t(end - at));
  linerest = end;
  return 1;
}
int insertparts(critbit0 *set, std::initializer_list<std::string_view> parts);
int appendparts(critbit0_appender *a, std::initializer_list<std::string_view> parts);
int reporterror(const char *what, str0 *var);
int reporterrorat(const char *what, uint64_t i, std::string_view var);
void forgetlines();  // releases declaredvars and the kinds (at the end of blocks)
void forgetlinestore();  // releases the line table (after the output)
// The text of line i, after its number and colon.
std::string_view linetextof(uint64_t i);

// Releases a table.
template <typename T>
void forget(T *table) {
  T().swap(*table);
}

// Variables: the variables that have a type, as views into the line table;
// read by uses, released with the line table.
extern std::unordered_map<std::string_view, char> declaredvars;
// Variables: the kind of each line (its second field) by number, with
// LINE_ARGS when a field follows the kind; read by uses and entries,
// which act on a few kinds only. Released at the end of blocks.
enum {
  LINE_OTHER, LINE_LABEL, LINE_TYPE, LINE_INPUTREG, LINE_OUTPUTREG, LINE_KILL, LINE_REGLIMIT,
  LINE_OP, LINE_MAYBEGOTO, LINE_GOTO, LINE_ENTER, LINE_LEAVE, LINE_ARGS = 0x80
};
extern std::vector<unsigned char> linekinds;

// Uses: the reads ('<'), kills ('k') and writes ('>') of the records, by
// line, the items of line i from useitems[usebegin[i]] to
// [usebegin[i + 1]] (sorted by line at the start of blocks); entries add
// theirs. The variables by number. Read by blocks; the names also by the
// trace graph.
struct lineuseitem {
  uint32_t var;
  char kind;
};
extern std::vector<uint32_t> usebegin;
extern std::vector<lineuseitem> useitems;
extern std::vector<std::unique_ptr<std::string>> usevarname;  // the variables by number
void recordusevar(uint64_t i, char kind, std::string_view var);
void usesort();

// Entries: whether line i begins a block, and whether it goes on to the next
// line; read by blocks.
extern std::vector<unsigned char> lineisbegin, linehasnext;

// Blocks: the flow by numbers, in the order of the keys of the sets:
// assignments, reads, the crossings blocks kill ({b}={var}); and the edges
// of usegraph, grouped by the line they leave (the lines in the order the
// blocks are walked), those of a line in the order of their keys. Read by
// the trace graph, which takes each table by line.
// Lines by 32 bits (the blocks end the run on a stream of more lines), so
// that a node takes 8 bytes and an edge 16.
struct flownode {
  uint32_t line;
  uint32_t var;
};
struct blockedge {
  uint32_t from, to;
  uint32_t var;
  char fromkind, tokind;
};
extern std::vector<flownode> flowassignments, flowreads, flowkilled;
extern std::vector<blockedge> flowedges;

// Blocks, when not keepsets: the reads ([0]) and the assignments ([1]) of
// the lines walked by line, in place of the sets reads and assignments,
// which only the assignment reads: the nodes of line i are vars[begin[i]]
// up to vars[end[i]], in the order of their keys {line}<{var} ({line}>{var}),
// each variable by the place of its name in blocknodenames (each name ending
// in its NUL). Read by the assignment's first pass, which releases them.
struct blocknodes {
  std::vector<uint32_t> begin, end, vars;
};
extern blocknodes blocknodelines[2];
extern std::string blocknodenames;

// ---------------------------------------------------------------------------
// The passes, in order
// ---------------------------------------------------------------------------

int readlines();    // line store: 1 read, 0 a read failure
void findvars();    // variables: labels and declarations
void finduses();    // uses: register bindings, operand fields, register limits
void findentries();  // entries: edges, block begins, entries and exits
void findblocks();  // blocks: flow nodes and value edges inside each block
void setview();     // test builds: writes the sets of the analysis and ends
void tracing();     // tracing: the three modes
void numbering();   // numbering: values
void traceview();   // test builds: writes the sets of tracing and numbering
void allocate_conflicts();  // assignment, first pass
void preallocations();      // limits: the registers the constraints demand
void allocate_registers();  // assignment, second pass
void checkreglimits();      // limits: the ones the assignment left unmet
void output();      // output: every line annotated, with its float80 line

// Shared by the routines of several passes.
int addtotrace();  // inserts tracenext into totrace
// The value of the node {pre}{var} into out: 1 found, 0 none, -1 failure
// (numbering).
int valueof(str0 *out, str0 *pre, str0 *var);
// The register of the value val into out: 1 found, 0 none, -1 failure.
int registerof(str0 *out, str0 *val);

// Assignment: the walk from the entry in allocline over the sets (09-allocate.cpp),
// which both engines share, and the steps that each engine makes in its own
// way (in the mode of its pass).
int allocate();
void allocate_reset();         // a block begins: nothing is live
int allocate_alive();          // the value of allocnodeprefix + allocvar becomes live
int allocate_dead();           // the value of the final read there dies
int allocate_float80after();   // after allocline
void allocate_fallthrough();   // the entry in allocline was reached before
int recordfloat80();           // {allocline}:{float80live} into float80after
int float80entry(str0 *reg);   // key := {allocvar}#{nodevalue}={reg}

// Limits: the engine's reglimitok by line. reglimits_walk calls the routine
// for every key {i}{marker}{rest} with reglimitprefix = {i}{marker} and
// reglimitrest = {rest}, as a walk by that prefix does; reglimits_online(i)
// is 0 when line i has no key. preallocate_register gives the value in
// limitvalue the register in limitfield unless it is barred or taken:
// 0 done, -1 failure.
// limitvalueof, called inside such a walk, looks up the value of the node
// {reglimitprefix}{limitfield} into limitvalue as valueof does: 1 found, 0
// none, -1 failure.
void reglimits_walk(uint64_t i, char marker, int (*callback)());
int reglimits_online(uint64_t i);
int limitvalueof();
int preallocate_register();

// Output: the line being composed, in one buffer that grows by doubling and
// is kept from line to line, so that appending a piece costs only its own
// bytes and a line of many fields costs time in proportion to its length.
extern char *outputbuf;
extern int64_t outputlen, outputroom;
int outputgrow(int64_t len);

// Appends the len bytes at text to the line being composed.
inline int outputaddl(const char *text, int64_t len) {
  if (len <= 0) return 1;
  if (outputlen + len + 1 > outputroom && !outputgrow(len)) return 0;
  memcpy(outputbuf + outputlen, text, static_cast<size_t>(len));
  outputlen += len;
  return 1;
}
