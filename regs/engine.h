// corla-regs, the shipped engine: the tables by number that its trace graph,
// tracing, numbering, assignment and output hand on, beside the sets of
// regs.h. Each line names the pass that fills a table and those that read it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "regs.h"

// ---------------------------------------------------------------------------
// Trace graph (06-tracegraph.cpp)
// ---------------------------------------------------------------------------

enum { TRACE_PLAIN, TRACE_READ, TRACE_BOUNDARY };
// Once the graph is built, the byte of a node in tracekind holds its kind
// (TRACE_KIND) and its flags: a boundary node of a block begin
// (TRACE_ENTRY), an assignment or a read (TRACE_ASSIGNMENT, TRACE_READS:
// its origin), and what the tracing finds: its links and block entry put
// in place (TRACE_APPLIED), a block entry put into blocklive (TRACE_LIVE);
// the numbering marks the dead entries (TRACE_DEAD). One byte a node for
// all, where the walks meet the nodes far apart.
enum {
  TRACE_KIND = 3,
  TRACE_ENTRY = 4,
  TRACE_ASSIGNMENT = 8,
  TRACE_READS = 16,
  TRACE_APPLIED = 32,
  TRACE_LIVE = 64,
  TRACE_DEAD = 128,
};

#include "tracetables.h"

// The nodes, numbered in the order of the program (by line, then marker,
// then variable), with the rank of each in byte order of their names, and
// their edges. Filled by the trace graph; read by tracing and numbering.
// The names of the nodes in rank order are made of their parts when they
// are read (tracerankparts: the line, the variable and the marker of each
// rank), or, where the graph had to keep names, held in tracenames, each
// followed by a NUL (tracerankparts then empty).
extern tracestrings tracenames;
extern traceparts tracerankparts;
extern size_t tracenamesize;  // the bytes of all names, each with a NUL after it
extern std::vector<unsigned char> tracekind;  // the kind and the flags above
extern std::vector<int> tracesuccbegin, tracesucc;  // successors of i: from tracesuccbegin[i]
extern std::vector<int> tracepredbegin, tracepred;  // predecessors likewise
extern std::vector<int> tracerankof, tracebyrank;  // node -> rank in byte order, and back

// The successors of a node that cross blocks (its links once it is in
// place) come first, each marked by TRACE_CROSSING beside the node it goes
// to (tracesuccnode).
constexpr int TRACE_CROSSING = INT32_MIN, TRACE_NODE = INT32_MAX;
inline int tracesuccnode(int e) { return tracesucc[size_t(e)] & TRACE_NODE; }

inline int tracecount() { return int(tracekind.size()); }
inline int tracekindof(int i) { return tracekind[size_t(i)] & TRACE_KIND; }
inline int traceflag(int i, int flag) { return tracekind[size_t(i)] & flag; }
// The name of the node of rank r: its length, and the name written to out
// (the end of it back), which must have room for 16 bytes more.
size_t tracerankname_size(int r);
char *tracerankname_write(int r, char *out);
// The name written to out as above if it and its 16 bytes more fit in room
// bytes (the end of it back), else nothing written and null back: one
// reading of the parts for both.
char *tracerankname_writein(int r, char *out, size_t room);
// The name of the node of rank r, made in buf, with a NUL after it.
std::string_view tracerankname(int r, std::string *buf);

int tracegraph();     // builds the graph: 1 done, 0 failure
void traceforget();   // releases the graph (after the numbering)
void traceedgesforget();  // releases all but the names and the ranks (numbering)

// The sets that the traces fill get their keys in ascending byte order: a
// key is the text up to a NUL, as the names of the nodes and the keys of
// values are held.
void tracebuild_start(critbit0 *set);
int tracebuild_add(const char *text);

// ---------------------------------------------------------------------------
// Tracing (07-tracing.cpp)
// ---------------------------------------------------------------------------

// Tracing sets TRACE_APPLIED and TRACE_LIVE (above), read by numbering.
// The keys of blockvisible in byte order, each followed by a NUL; read by
// the trace view only, so made only in a build with the view (traceviewing,
// set by the view's file).
extern std::vector<std::string_view> blockvisiblekeys;
extern const int traceviewing;
void tracesforget();  // releases these and the state of the traces (after the numbering)

// ---------------------------------------------------------------------------
// Numbering (08-numbering.cpp)
// ---------------------------------------------------------------------------

// The keys of blocklive and of values in byte order, each key of values
// followed by a NUL (those of blocklive are the heads of keys of values).
// Filled by numbering; the keys of blocklive are read by the assignment's
// first pass, which takes them over; those of values are allocvaluekeys
// (below), and as views (valuekeys) are made only for the trace view.
// A key of blocklive is held as the place in allocvaluekeys of the key of
// values it heads (4 bytes in place of a view's 16): the node before the
// colon of its value number.
extern std::vector<uint32_t> blockliveplaces;
extern std::vector<std::string_view> valuekeys;
inline std::string_view blocklivekey(const char *valuekey) {
  return std::string_view(valuekey, size_t(std::strrchr(valuekey, ':') - valuekey));
}
int traceblocklive_set();  // blocklive as a set, for the walks of allocate()

// ---------------------------------------------------------------------------
// The final sets by line (linekeys.cpp): read by assignment, limits, output
// ---------------------------------------------------------------------------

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
// The places of the keys are held in 31 bits (so that a place also fits an
// int32_t beside -1): the tables by line are the largest ones the
// assignment keeps, and a set of more keys than that does not fit in
// memory (a gather past it fails as memory does).
struct linekeys {
  std::vector<uint32_t> begin, end;    // line -> its keys
  std::vector<std::string_view> keys;  // in byte order, into the keys of the set
};
// The line number of the stream that the whole text is, or -1.
int64_t allocwholeline(std::string_view text);
int linekeys_gather(linekeys *into, critbit0 *set, char marker);
void linekeys_free(linekeys *keys);

// The keys of values in byte order, where the numbering holds them (each
// ends in its NUL), each held as its place in the blocks of text of the
// numbering (4 bytes in place of a pointer's 8): the block in the top bits,
// the offset in it below. The places lie in the room of a table of the
// graph (at; its first count entries). More text than 16 blocks of 256 MB
// hold fails as memory does.
struct valuekeytable {
  static constexpr int blockbits = 28;
  static constexpr size_t blocksize = size_t(1) << blockbits, blockmost = 16;
  std::vector<int> at;
  size_t count = 0;
  const char *blocks[blockmost] = {};
  const char *operator[](size_t i) const {
    uint32_t place = uint32_t(at[i]);
    return blocks[place >> blockbits] + (place & (blocksize - 1));
  }
  size_t size() const { return count; }
};

// Keys held in order in a table, by line without a copy: the keys of line
// i are table[begin[i]] up to table[end[i]], read after their line number
// (the rest of each {marker}..., for the markers of nodes), gathered as
// linekeys_gather gathers with the marker 0.
struct lineplaces {
  std::vector<uint32_t> begin, end;
};
int lineplaces_gather(lineplaces *into, const valuekeytable &keys);

// Nodes by line, each the place in allocvaluekeys of the key of its value:
// the nodes of line i are at[begin[i]] up to at[end[i]], in the order of
// their keys.
struct lineat {
  std::vector<uint32_t> begin, end;
  std::vector<uint32_t> at;
};
// The keys of blocklive by line, from the places of the keys of values
// they head (blockliveplaces), in order (allocvalues must be gathered).
// 1 every key had a line and the marker "=": the places are taken over
// (*places left empty); 0 some had not: they are left out, and *places
// stays as it was.
int lineat_gatherlive(lineat *into, std::vector<uint32_t> *places);

// ---------------------------------------------------------------------------
// Assignment (09-assignment-*.cpp); read by output
// ---------------------------------------------------------------------------

// blocklive and finalreads by line; values by line, places in
// allocvaluekeys, each rest {marker}{var}:{value} (allocvaluerest). Filled
// by the first assignment pass.
extern lineat allocblocklive;
extern linekeys allocfinalreads;
extern lineplaces allocvalues;
// The keys of values in byte order (valuekeytable); filled by the
// numbering.
extern valuekeytable allocvaluekeys;
// The rest {marker}{var}:{value} of the key of values at place at, a key of
// the line.
inline std::string_view allocvaluerest(size_t line, size_t at) {
  return std::string_view(allocvaluekeys[at] + linenumberdigits(line));
}
// The variable of the rest {marker}{var}:{value} of a key of values into
// *var, and its value (up to the NUL of the key) back: the names of
// variables, fields of a line, hold no colon.
// (Names of variables are short as a rule: a loop passes them sooner than
// a call.)
inline const char *allocrestvar(const char *rest, std::string_view *var) {
  const char *colon = rest + 1;
  while (*colon != ':') ++colon;
  *var = std::string_view(rest + 1, size_t(colon - rest - 1));
  return colon + 1;
}extern int allocvaluecolon;           // some value name holds a colon
extern std::vector<int> allocreg;     // value -> register number, -1 for none
extern std::vector<std::string> allocregname;  // register number -> name
int allocfindvalue(std::string_view name);
int allocfindcount(std::string_view name);  // -2: the name is not a count
// The same for the name up to its NUL, with its length into *len.
int allocfindcountz(const char *name, size_t *len);
// The value of the node {line}{marker}{var} (valueof), up to the NUL of its
// key, into *value and the place of that key into *at: 1 found, 0 none.
int allocnodevalue(size_t line, char marker, std::string_view var, const char **value,
                   size_t *at);
