// corla-regs, trace graph (shipped engine): one graph of the flow nodes for
// the tracing and the numbering, in place of the walks of usegraph.
// Requires: the flow by numbers (blocks), usevarname (uses), blockbegins,
// nextinsn (entries), blockends, blockleaps (blocks).
// Provides: the nodes and their edges (engine.h), numbered in the order of
// the program, with their ranks in byte order of their names; releases the
// flow by numbers and usevarname.
//
// The graph holds every node of usegraph and of its block crossings (a
// trace meets those reachable from the assignments and reads), in standard
// containers (node numbers, vectors of successors): crit-bit sets would make
// every step a key walk. Its nodes come from the front passes by number
// (line, marker, variable), not as keys, and are named, ordered and ranked
// once the graph is built.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine.h"
#include "wipe.h"

static str0 traceinsn;  // the line of the node last examined
static str0 successorline;  // a successor of the line examined, from nextinsn
static str0 leapprefix;     // {line}: of the line examined, for blockleaps
static str0 leapend;        // the end line of the block that the line examined begins

tracestrings tracenames;
traceparts tracerankparts;
size_t tracenamesize;
std::vector<unsigned char> tracekind;
std::vector<int> tracesuccbegin, tracesucc, tracepredbegin, tracepred;
// While the graph is built, tracesucc holds the crossings of the nodes
// that have any, node by node in the order of tracecrossed, the last of
// each node marked by TRACE_CROSSING: no table by node of where they are.
static std::vector<int> tracecrossed;
std::vector<int> tracerankof, tracebyrank;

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
// variable (tracevars): traceboundary_find (below) maps the two to the node.
static tracestrings tracevars;
static std::vector<int> tracenodeline, tracenodevar;  // of a boundary node, else -1

static int tracewordbyte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// What the crossings need of every line of the stream, by its number, from
// one walk of each of blockends, blockbegins, blockleaps and nextinsn in
// place of lookups line by line: flag 1 the line ends a block, flag 2 it
// begins one; the end line of the block it begins (-1 for none); its
// successors in the order of nextinsn, from tracebylinesuccbegin[line].
// Used only while every key is made of line numbers as the stream numbers
// its lines (tracebyline_ok); else the lookups go to the sets.
static int tracebyline_ok;
static std::vector<unsigned char> tracebylineflags;
static std::vector<int32_t> tracebylineleap;
static std::vector<uint32_t> tracebylinesuccbegin;
static std::vector<uint32_t> tracebylinesucc;
static std::vector<std::pair<uint32_t, uint32_t>> tracebylineedges;
// From those, the lines a boundary node at line n crosses into: the
// successors that begin a block, if n ends one, then the end line of the
// block n begins, if any (TRACECROSS_LEAP); from tracebylinecrossbegin[n]
// up to tracebylinecrossbegin[n + 1], each masked by TRACECROSS_AT, the
// first with TRACECROSS_ENTRY where n begins a block.
static std::vector<uint32_t> tracebylinecrossbegin, tracebylinecross;
constexpr uint32_t TRACECROSS_ENTRY = uint32_t(1) << 31, TRACECROSS_LEAP = uint32_t(1) << 30,
                   TRACECROSS_AT = TRACECROSS_LEAP - 1;
// Of each line number, while every line is one: its number among the lines
// of the graph (tracelines), -1 while it is none.
static std::vector<int> tracebynumber;
static std::vector<uint32_t> tracelinenumbers;  // the line number of each line of the graph
// The boundary nodes of the flow by line number, while every line is one:
// those of line n from traceflowboundaryhead[n] along next (-1 ends).
struct traceflowboundary {
  int var, node, next;
};
static std::vector<int> traceflowboundaryhead;
static std::vector<traceflowboundary> traceflowboundaries;

// The line number that the text up to the byte stop is, in decimal without
// leading zeros, if it is one of the lines a walk can reach (up to one past
// the last), with *end at the stop; else -1. One pass over the key.
static int64_t tracebyline_number(const char *text, char stop, const char **end) {
  const char *at = text;
  uint64_t n = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    if (at - text == 19) return -1;
    n = n * 10 + uint64_t(*at - '0');
  }
  if (*at != stop || at == text || (at - text > 1 && text[0] == '0')) return -1;
  *end = at;
  return n <= inputlinesnum ? int64_t(n) : -1;
}

// A key {line} of blockends (flag 1) or blockbegins (flag 2).
static unsigned char tracebyline_flag;
static int tracebyline_mark(const char *key) {
  const char *end;
  int64_t n = tracebyline_number(key, '\0', &end);
  if (n < 0) tracebyline_ok = 0;
  else tracebylineflags[size_t(n)] |= tracebyline_flag;
  return 1;
}

// A key {line}:{line} of blockleaps or nextinsn.
static int tracebyline_pair(const char *key, int64_t *a, int64_t *b) {
  const char *colon, *end;
  *a = tracebyline_number(key, ':', &colon);
  if (*a < 0) return 0;
  *b = tracebyline_number(colon + 1, '\0', &end);
  return *b >= 0;
}

static int tracebyline_leap(const char *key) {
  int64_t a, b;
  if (!tracebyline_pair(key, &a, &b)) tracebyline_ok = 0;
  else if (tracebylineleap[size_t(a)] < 0) tracebylineleap[size_t(a)] = int32_t(b);
  return 1;
}

static int tracebyline_edge(const char *key) {
  int64_t a, b;
  if (!tracebyline_pair(key, &a, &b)) tracebyline_ok = 0;
  else tracebylineedges.emplace_back(uint32_t(a), uint32_t(b));
  return 1;
}

// The crossings of every line number (tracebylinecross), and the slots by
// number, from the tables of the lines. A number past the last line (a flow
// that runs off the end) is in no set, so crosses into nothing.
static void tracebyline_crosstables(size_t lines) {
  tracebylinecrossbegin.assign(lines + 2, 0);
  tracebylinecross.clear();
  for (size_t n = 0; n < lines; ++n) {
    uint32_t at = uint32_t(tracebylinecross.size());
    if (tracebylineflags[n] & 1)
      for (uint32_t e = tracebylinesuccbegin[n]; e < tracebylinesuccbegin[n + 1]; ++e)
        if (tracebylineflags[tracebylinesucc[e]] & 2) tracebylinecross.push_back(tracebylinesucc[e]);
    if (tracebylineflags[n] & 2) {
      at |= TRACECROSS_ENTRY;
      if (tracebylineleap[n] >= 0) {
        at |= TRACECROSS_LEAP;
        tracebylinecross.push_back(uint32_t(tracebylineleap[n]));
      }
    }
    tracebylinecrossbegin[n] = at;
    if (tracebylinecross.size() >= TRACECROSS_AT) {
      tracebyline_ok = 0;
      return;
    }
  }
  tracebylinecrossbegin[lines] = tracebylinecrossbegin[lines + 1] = uint32_t(tracebylinecross.size());
  tracebynumber.assign(lines + 1, -1);
  traceflowboundaryhead.assign(lines + 1, -1);
}

static void tracebyline_tables() {
  size_t lines = size_t(inputlinesnum) + 1;
  // The line numbers are held in 32 bits (a stream of more lines does not
  // fit in memory anyway).
  tracebyline_ok = lines < size_t(INT32_MAX) - 2;
  if (!tracebyline_ok) return;
  tracebylineflags.assign(lines, 0);
  tracebylineleap.assign(lines, -1);
  tracebyline_flag = 1;
  if (critbit0_allkeys(&blockends, tracebyline_mark) != 1) nomem();
  tracebyline_flag = 2;
  if (critbit0_allkeys(&blockbegins, tracebyline_mark) != 1) nomem();
  if (critbit0_allkeys(&blockleaps, tracebyline_leap) != 1) nomem();
  tracebylineedges.clear();
  // Room for two successors a line, as most lines have at most (room not
  // used is never touched; a table that outgrows its room is copied to
  // fresh pages).
  tracebylineedges.reserve(2 * lines);
  if (critbit0_allkeys(&nextinsn, tracebyline_edge) != 1) nomem();
  tracebylinesuccbegin.assign(lines + 1, 0);
  for (auto [a, b] : tracebylineedges) ++tracebylinesuccbegin[a + 1];
  for (size_t l = 0; l < lines; ++l) tracebylinesuccbegin[l + 1] += tracebylinesuccbegin[l];
  tracebylinesucc.resize(tracebylineedges.size());
  std::vector<uint32_t> fill(tracebylinesuccbegin.begin(), tracebylinesuccbegin.end() - 1);
  for (auto [a, b] : tracebylineedges) tracebylinesucc[fill[a]++] = b;
  forget(&tracebylineedges);
  forget(&fill);
  if (tracebyline_ok) tracebyline_crosstables(lines);
}

static void tracebyline_forget() {
  forget(&tracebylineflags);
  forget(&tracebylineleap);
  forget(&tracebylinesuccbegin);
  forget(&tracebylinesucc);
  forget(&tracebylinecrossbegin);
  forget(&tracebylinecross);
  forget(&tracebynumber);
  forget(&tracelinenumbers);
  forget(&traceflowboundaryhead);
  forget(&traceflowboundaries);
}

// The number among the lines of the graph of line number n, numbering it if
// it is new, while every line is a line number: the numbers go as
// tracegraph_line gives them, without its table of the texts.
static int tracebyline_line(uint64_t n) {
  int &l = tracebynumber[n];
  if (l < 0) {
    char buf[24];
    size_t len = linenumbertext(n, buf);
    l = int(tracelines.at.size());
    tracelines.at.push_back(tracelines.text.size());
    tracelines.len.push_back(uint32_t(len));
    tracelines.text.append(buf, len);
    tracelinenumbers.push_back(uint32_t(n));
  }
  return l;
}

// The number of the line.
static int tracegraph_line(const char *line, size_t len) {
  int l = tracestrings_find(&tracelines, line, len, 1);
  if (l == int(tracelineflags.size())) {
    tracelineword.push_back(len > 0 && std::all_of(line, line + len, [](char c) {
      return tracewordbyte(static_cast<unsigned char>(c));
    }));
    tracelineflags.push_back(0);
    tracelineleap.push_back(-1);
    tracelinesuccbegin.push_back(0);
    tracelinesuccend.push_back(0);
  }
  return l;
}

static int tracegraph_successor() {
  if (contains(&blockbegins, &successorline)) {
    std::string_view line = part(&successorline);
    tracelinesucc.push_back(tracegraph_line(line.data(), line.size()));
  }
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
    if (walk(&nextinsn, &successorline, &prefix, tracegraph_successor) != 1) return 0;
  }
  tracelinesuccend[l] = int(tracelinesucc.size());
  if (contains(&blockbegins, &traceinsn)) {
    flags |= 2;
    if (!join2c(&leapprefix, &traceinsn, ":")) return 0;
    int found = first(&blockleaps, &leapend, &leapprefix);
    if (found < 0) return 0;
    if (found && leapend)
      tracelineleap[l] = tracegraph_line(leapend, size_t(str0_length(&leapend)));
  }
  tracelineflags[l] = flags;
  return 1;
}

// The variables whose crossings a block kills (blockkilled): those of the
// block that begins at line l are tracekilledvars[tracekilledbegin[l]] up
// to [tracekilledend[l]], in ascending order; lines numbered later kill
// none.
static std::vector<int> tracekilledvars, tracekilledbegin, tracekilledend;

static int tracekills(int line, int var) {
  if (size_t(line) >= tracekilledbegin.size()) return 0;
  return std::binary_search(tracekilledvars.begin() + tracekilledbegin[size_t(line)],
                            tracekilledvars.begin() + tracekilledend[size_t(line)], var);
}

static uint64_t traceboundarykey(int line, int var) {
  return uint64_t(uint32_t(line) + 1) << 32 | uint32_t(var);
}

// The boundary nodes by line and variable. Where the lines are not all line
// numbers, they are found in the hash table traceboundaries. Where they are,
// those of the flow hang from their line number (traceflowboundaries: a
// line holds few), and the crossings, each of which joins two nodes of one
// variable, are found one variable at a time, each line number holding the
// node of the variable at hand (tracebynumber, tracegraph_crossingsbyline):
// a word or two a line in place of a table of every node.
static tracekeys traceboundaries;

static int traceboundary_find(int line, int var) {
  return tracekeys_find(traceboundaries, traceboundarykey(line, var));
}

static void traceboundary_add(int line, int var, int node) {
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

// The name of node i while the graph is built, when names are kept: they
// are in the order of the nodes until they are ranked.
static std::string_view tracenodename(int i) { return tracestrings_get(tracenames, i); }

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
// The assignment and read nodes of each line, numbered first in the order
// of their lines (tracebyline): the assignments of line i are the nodes
// traceflowbegin[0][i] up to [0][i + 1], the reads likewise in [1], counted
// from the first read, traceflowreadsat; other nodes of the flow are found
// by traceflowother.
static std::vector<uint32_t> traceflowbegin[2];
static int traceflowreadsat;
static std::vector<uint32_t> traceflowstartvars;  // the variable of each of those nodes
static tracekeys traceflowother;

static int traceflowline(uint64_t line) {
  if (tracebyline_ok) return tracebyline_line(line);
  int &l = traceflowlines[line];
  if (l < 0) {
    char buf[24];
    l = tracegraph_line(buf, linenumbertext(line, buf));
  }
  return l;
}

// The boundary nodes whose crossings are still to be found, in the order
// they come.
static std::vector<int> tracegraph_work;

// A new node of the kind, {line}{marker}{var}, or one made by name (marker
// 0, line and var -1; its name is in tracenames already).
static int tracegraph_newnode(int kind, int line, int var, unsigned char marker) {
  int w = tracecount();
  tracekind.push_back(static_cast<unsigned char>(kind));
  tracenodeline.push_back(line);
  tracenodevar.push_back(var);
  tracenodemarker.push_back(marker);
  if (marker) tracegraph_namenew(w);
  // Where the lines are line numbers, the boundary nodes made here are
  // those of the flow, in traceflowboundaries in this order.
  if (kind == TRACE_BOUNDARY && !tracebyline_ok) {
    traceboundary_add(line, var, w);
    tracegraph_work.push_back(w);
  }
  return w;
}

// A new node of the flow, {line}{marker}{var}.
static int traceflownew(uint64_t line, char marker, uint32_t var) {
  int kind = TRACE_PLAIN;
  if (traceflowsimple[var] && marker == '<') kind = TRACE_READ;
  if (traceflowsimple[var] && marker == '=') kind = TRACE_BOUNDARY;
  return tracegraph_newnode(kind, traceflowline(line), traceflowvars[var],
                            static_cast<unsigned char>(marker));
}

static uint64_t traceflowkey(uint64_t line, char marker, uint32_t var) {
  return (line + 1) << 34 | uint64_t(marker == '<' ? 1 : marker == '>' ? 2 : 3) << 32 | var;
}

// The node {line}{marker}{var} of an edge of the flow, numbered if new.
static int traceflownode(uint64_t line, char marker, uint32_t var) {
  if (marker == '=' && traceflowsimple[var] && tracebyline_ok) {
    int &head = traceflowboundaryhead[line], v = traceflowvars[var];
    for (int e = head; e >= 0; e = traceflowboundaries[size_t(e)].next)
      if (traceflowboundaries[size_t(e)].var == v) return traceflowboundaries[size_t(e)].node;
    int w = traceflownew(line, marker, var);
    traceflowboundaries.push_back({v, w, head});
    head = int(traceflowboundaries.size()) - 1;
    return w;
  }
  if (marker == '=' && traceflowsimple[var]) {
    int l = traceflowline(line);
    int w = traceboundary_find(l, traceflowvars[var]);
    return w >= 0 ? w : traceflownew(line, marker, var);
  }
  if ((marker == '>' || marker == '<') && line + 1 < traceflowbegin[0].size()) {
    int at = marker == '>' ? 0 : 1, first = at ? traceflowreadsat : 0;
    const uint32_t *begin = traceflowbegin[at].data() + line;
    for (int w = first + int(begin[0]); w < first + int(begin[1]); ++w)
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
  return tracegraph_newnode(TRACE_BOUNDARY, line, var, '=');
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
    std::string_view name = tracenodename(i);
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
  if (w == before) tracegraph_newnode(kind, -1, -1, 0);
  return w;
}

// The node of the crossing {l}={var}, made if new. Into a line of one word
// it is a boundary node of that line and variable; into other lines, which
// the passes never make, its name is cut to tell which node it is.
static int tracegraph_crossing(int l, int var) {
  if (!tracelineword[size_t(l)]) return tracegraph_crossingbyname(l, var);
  int w = traceboundary_find(l, var);
  return w >= 0 ? w : tracegraph_newboundary(l, var);
}

// The crossings of node i went into tracesucc from begin on: marks the
// last, if any.
static void tracecrossed_end(int i, size_t begin) {
  if (tracesucc.size() == begin) return;
  tracesucc.back() |= TRACE_CROSSING;
  tracecrossed.push_back(i);
}

// The block crossings of the boundary node i (as the literal trace links
// them) into tracesucc, and whether it is a block entry.
static int tracegraph_expand(int i) {
  int line = tracenodeline[i], var = tracenodevar[i];
  if (!tracegraph_examine(line)) return 0;
  size_t begin = tracesucc.size();
  for (int e = tracelinesuccbegin[line]; e < tracelinesuccend[line]; ++e)
    tracesucc.push_back(tracegraph_crossing(tracelinesucc[e], var));
  if (tracelineflags[line] & 2) {
    tracekind[size_t(i)] |= TRACE_ENTRY;
    if (tracelineleap[line] >= 0 && !tracekills(line, var))
      tracesucc.push_back(tracegraph_crossing(tracelineleap[line], var));
  }
  tracecrossed_end(i, begin);
  return 1;
}

// The places 0 to n - 1 grouped by key(k), below keys, keeping their order
// within a key; the places of key v are order[begin[v]] up to
// order[begin[v + 1]].
template <typename Key>
static std::vector<uint32_t> tracegroup(size_t n, size_t keys, Key key,
                                        std::vector<uint32_t> *begin) {
  std::vector<uint32_t> order(n);
  begin->assign(keys + 1, 0);
  for (size_t k = 0; k < n; ++k) ++(*begin)[key(k) + 1];
  for (size_t v = 0; v < keys; ++v) (*begin)[v + 1] += (*begin)[v];
  for (size_t k = 0; k < n; ++k) order[(*begin)[key(k)]++] = uint32_t(k);
  for (size_t v = keys; v > 0; --v) (*begin)[v] = (*begin)[v - 1];
  (*begin)[0] = 0;
  return order;
}

// The variables whose crossings the blocks kill, while every line is a line
// number: the block beginning at line tracekillednumbers[k] kills those of
// tracekilledvars[k].
static std::vector<uint32_t> tracekillednumbers;

// The crossings of every boundary node, and of those they make in turn, one
// variable at a time, when every line is a line number: as tracegraph_expand
// finds them, in the same order, by the tables by line number. The line of
// a crossing is numbered as tracegraph_examine numbers it, when the line it
// crosses from is first expanded: the successors, then the end line.
// What a crossing reads of its line is only the node of the variable at
// hand (node, by line number): a word a line, and most of the lines of a
// large program, are within the cache. A new node holds its line number in
// tracenodeline until all are made, then the number of its line.
static void tracegraph_crossingsbyline() {
  forget(&traceflowboundaryhead);
  size_t vars = tracevars.at.size(), lines = tracebynumber.size();
  // The boundary nodes of the flow by variable, in the order they were
  // made within each: those of v from flow[begin[v]] up to flow[begin[v + 1]].
  std::vector<uint32_t> begin, killedbegin;
  std::vector<int> flow;
  {
    std::vector<uint32_t> byvar = tracegroup(
        traceflowboundaries.size(), vars,
        [](size_t k) { return size_t(traceflowboundaries[k].var); }, &begin);
    flow.resize(byvar.size());
    for (size_t k = 0; k < byvar.size(); ++k) flow[k] = traceflowboundaries[byvar[k]].node;
  }
  forget(&traceflowboundaries);
  std::vector<uint32_t> killed = tracegroup(
      tracekilledvars.size(), vars, [](size_t k) { return size_t(tracekilledvars[k]); },
      &killedbegin);
  const uint32_t *crossbegin = tracebylinecrossbegin.data();
  const uint32_t *cross = tracebylinecross.data();
  std::vector<int> node(lines, -1);
  // Bits by line number: the line is expanded (its crossings numbered), and
  // the block that begins there kills the crossings of the variable at hand.
  tracebitset expanded, kills;
  tracebitset_size(&expanded, lines);
  tracebitset_size(&kills, lines);
  std::vector<std::pair<int, uint32_t>> work;  // node, line number
  int made = tracecount();
  for (size_t v = 0; v < vars; ++v) {
    int var = int(v);
    for (uint32_t k = killedbegin[v]; k < killedbegin[v + 1]; ++k) {
      uint32_t n = tracekillednumbers[killed[k]];
      tracebitset_set(&kills, n);
    }
    work.clear();
    for (uint32_t k = begin[v]; k < begin[v + 1]; ++k) {
      int w = flow[k];
      uint32_t n = tracelinenumbers[size_t(tracenodeline[size_t(w)])];
      node[n] = w;
      work.emplace_back(w, n);
    }
    for (size_t k = 0; k < work.size(); ++k) {
      // The lines ahead in the work are scattered over the program: their
      // reads are asked for early, each step once the one before is in (not
      // the nodes they cross into: a word a line, mostly in the cache).
      if (k + 16 < work.size()) __builtin_prefetch(&crossbegin[work[k + 16].second]);
      if (k + 8 < work.size()) __builtin_prefetch(&cross[crossbegin[work[k + 8].second] & TRACECROSS_AT]);
      auto [i, n] = work[k];
      uint32_t from = crossbegin[n], to = crossbegin[n + 1] & TRACECROSS_AT;
      uint32_t at = from & TRACECROSS_AT;
      if (tracebitset_add(&expanded, n)) {
        for (uint32_t e = at; e < to; ++e)
          if (tracebynumber[cross[e]] < 0) tracebyline_line(cross[e]);
      }
      if (from & TRACECROSS_LEAP && tracebitset_has(kills, n)) --to;
      size_t first = tracesucc.size();
      for (uint32_t e = at; e < to; ++e) {
        uint32_t into = cross[e];
        int w = node[into];
        if (w < 0) {
          w = tracecount();
          tracekind.push_back(TRACE_BOUNDARY);
          tracenodeline.push_back(int(into));
          tracenodevar.push_back(var);
          tracenodemarker.push_back('=');
          node[into] = w;
          work.emplace_back(w, into);
        }
        tracesucc.push_back(w);
      }
      if (from & TRACECROSS_ENTRY) tracekind[size_t(i)] |= TRACE_ENTRY;
      tracecrossed_end(i, first);
    }
    for (uint32_t k = killedbegin[v]; k < killedbegin[v + 1]; ++k) {
      uint32_t n = tracekillednumbers[killed[k]];
      tracebitset_clear(&kills, n);
    }
    if (work.size() * 16 > lines) std::fill(node.begin(), node.end(), -1);
    else for (auto [w, n] : work) node[n] = -1;
  }
  for (size_t i = size_t(made); i < tracenodeline.size(); ++i)
    tracenodeline[i] = tracebynumber[size_t(tracenodeline[i])];
  forget(&tracekillednumbers);
}

// The crossings of every boundary node, and of those they make in turn:
// one variable at a time when the lines are line numbers, else all in the
// order the nodes are made.
static int tracegraph_crossings() {
  if (tracebyline_ok) {
    tracegraph_crossingsbyline();
    return 1;
  }
  for (size_t k = 0; k < tracegraph_work.size(); ++k)
    if (!tracegraph_expand(tracegraph_work[k])) return 0;
  forget(&tracegraph_work);
  return 1;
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
                [name](const tracesortkey &a, const tracesortkey &b) {
                  return name(a.node) < name(b.node);
                });
    r = end;
  }
  order->resize(count);
  for (int r = 0; r < count; ++r) (*order)[r] = keys[r].node;
}

// Keys below a bound as bits, with the number of keys below each word of
// 64, so that the place of a key among them (its rank) is two reads.
struct tracebits {
  tracebitset set;
  std::vector<uint32_t> below;
};

// The bits set in x, in a few steps inline (the generic build makes
// std::popcount a call).
static uint32_t tracebits_ones(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return uint32_t((x * 0x0101010101010101ull) >> 56);
}

static void tracebits_count(tracebits *set) {
  const std::vector<uint64_t> &words = set->set.words;
  set->below.resize(words.size());
  uint32_t sum = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    set->below[w] = sum;
    sum += tracebits_ones(words[w]);
  }
}

static uint32_t tracebits_place(const tracebits &set, uint64_t key) {
  size_t w = size_t(key >> 6);
  return set.below[w] + tracebits_ones(set.set.words[w] & ((uint64_t(1) << (key & 63)) - 1));
}

static uint64_t tracemarkercode(unsigned char marker) {
  return marker == '<' ? 0 : marker == '=' ? 1 : 2;
}

// Orders the nodes by their parts, when every line is a run of digits: by
// the variable in byte order, then by the line in numeric order, then by the
// marker ("<", "=", ">"). Every edge joins two nodes of one variable, so the
// traces, which follow the flow of a value from line to line, go through
// the nodes of each variable in about the order of their numbers. Byte
// order of the names {line}{marker}{var} takes the lines first, in the
// order of the keys {line}: (a line after the lines it is a prefix of, as
// the markers sort above every digit), then the marker, then the variable.
// A line of up to 18 digits is a number in base 11 whose digits are its own
// followed by tens, which sort in byte order. The number of each node in
// the first order replaces its line in tracenodeline; its rank in byte
// order goes into ranks (by number) and byrank, its parts into partsbyrank
// by rank (as tracerankparts holds them), and the bytes of all names, each
// with a NUL, into namesize.
// Every node has its own parts, so a node is one key of the ranks of its
// three parts in either order: where those keys are dense (a few bits of
// them a node), a set of bits of each order gives every node its place
// without a sort (tracerank_bits); else the keys are radix sorted
// (tracerank_sort).
// Answers 0, having changed nothing, if some line is not such digits or the
// parts would overflow.
struct tracerankparts_of {
  std::vector<uint32_t> linerank, linekeyrank, varrank;  // the ranks of the parts
  std::vector<int> byline, bykey, byvar;                 // and back
};

static int tracerank_bits(const tracerankparts_of &p, traceparts *partsbyrank,
                          size_t *namesize, std::vector<int> *ranks, std::vector<int> *byrank) {
  size_t lines = p.linerank.size(), vars = p.varrank.size();
  size_t count = size_t(tracecount());
  // The keys (var, line, marker) of the nodes, in the order of their
  // numbers: each variable's lines and markers a run of bits. The key of
  // each node takes the place of its line in tracenodeline (the line is
  // read once: the lines of the nodes are far apart).
  if (vars && lines > (size_t(32) * count + 4096) / 3 / vars) return 0;
  size_t keys = vars * lines * 3;
  if (keys > size_t(INT32_MAX)) return 0;
  tracebits bynumber;
  tracebitset_size(&bynumber.set, keys);
  for (size_t i = 0; i < count; ++i) {
    uint64_t code = tracemarkercode(tracenodemarker[i]);
    uint64_t key = (uint64_t(p.varrank[size_t(tracenodevar[i])]) * lines +
                    p.linerank[size_t(tracenodeline[i])]) * 3 + code;
    if (!tracebitset_add(&bynumber.set, key)) {
      // Two nodes of the same parts (which the graph does not make): they
      // are sorted, by the lines of the nodes.
      for (size_t j = 0; j < i; ++j)
        tracenodeline[j] = p.byline[size_t(uint32_t(tracenodeline[j]) / 3 % lines)];
      return 0;
    }
    tracenodeline[i] = int(key);
  }
  tracebits_count(&bynumber);
  // The number of each node: the nodes of one variable come together, so
  // the reads of the bits stay in the cache; the writes go in order.
  for (size_t i = 0; i < count; ++i)
    tracenodeline[i] = int(tracebits_place(bynumber, uint32_t(tracenodeline[i])));
  // The rank of each node: byte order takes the lines in the order of
  // their keys, then the marker, then the variable, so the nodes of one
  // line and marker are in the order of their numbers, which go by
  // variable first. So a count of the nodes of each line and marker places
  // every node, in two walks of the bits that meet the nodes of each line
  // in the order of their numbers, where a walk by line would look at every
  // line and variable. The bytes of the names are counted as they come.
  ranks->resize(count);
  byrank->resize(count);
  traceparts_size(partsbyrank, count, lines, vars);
  // Of each line by number: 3 times its place in the order of the keys.
  std::vector<uint32_t> keyat(lines);
  for (size_t l = 0; l < lines; ++l) keyat[l] = p.linekeyrank[size_t(p.byline[l])] * 3;
  std::vector<uint32_t> place(lines * 3 + 1, 0);
  uint64_t step = lines * 3;
  // Calls each(var, line, code, number) for the set bits, the variable and
  // the line by their ranks, by windows of lines: in each, every
  // variable's bits of those lines in order. The nodes of a window of lines
  // have ranks near each other (the lines of a window are near in the order
  // of their keys too), so the writes by rank stay within a part of the
  // tables the cache holds, where a walk of the whole set in order would
  // sweep all of them for each variable; the writes by number go in a run
  // for each variable. About 2^15 nodes a window, and no more windows than
  // it takes to look at each variable in each of them in about the time of
  // the nodes.
  size_t span = lines;
  if (count > 0) {
    span = std::max<size_t>(1, size_t((uint64_t(lines) << 15) / count));
    span = std::max(span, size_t(uint64_t(lines) * vars / count) + 1);
  }
  auto walk = [&bynumber, step, span, lines, vars](auto each) {
    for (size_t l0 = 0; l0 < lines; l0 += span) {
      size_t l1 = std::min(lines, l0 + span);
      for (size_t var0 = 0; var0 < vars; ++var0) {
        uint64_t base = uint64_t(var0) * step, first = base + l0 * 3, end = base + l1 * 3;
        uint32_t number = tracebits_place(bynumber, first);
        for (size_t w = size_t(first >> 6); w < (end + 63) >> 6; ++w) {
          uint64_t word = bynumber.set.words[w];
          if (w == first >> 6) word &= ~uint64_t(0) << (first & 63);
          if (w == (end - 1) >> 6 && (end & 63)) word &= (uint64_t(1) << (end & 63)) - 1;
          for (; word; word &= word - 1) {
            uint64_t at = uint64_t(w) * 64 + uint64_t(std::countr_zero(word)) - base;
            uint64_t line0 = at / 3;
            each(var0, line0, at - line0 * 3, number++);
          }
        }
      }
    }
  };
  walk([&](uint64_t, uint64_t line, uint64_t code, uint32_t) { ++place[keyat[line] + code + 1]; });
  for (size_t g = 0; g < lines * 3; ++g) place[g + 1] += place[g];
  std::vector<uint32_t> varlen(vars);
  for (size_t var0 = 0; var0 < vars; ++var0) varlen[var0] = tracevars.len[size_t(p.byvar[var0])];
  size_t size = 0;
  walk([&](uint64_t var0, uint64_t line0, uint64_t code, uint32_t number) {
    uint32_t rank = place[keyat[line0] + code]++;
    size_t line = size_t(p.byline[line0]);
    size += 2 + varlen[var0] + tracelines.len[line];
    (*ranks)[number] = int(rank);
    (*byrank)[rank] = int(number);
    traceparts_set(partsbyrank, rank, line, uint64_t(p.byvar[var0]), code);
  });
  *namesize = size;
  return 1;
}

static void tracerank_sort(const tracerankparts_of &p, traceparts *partsbyrank,
                           size_t *namesize, std::vector<int> *ranks, std::vector<int> *byrank) {
  size_t lines = p.linerank.size(), vars = p.varrank.size();
  int count = tracecount();
  int nodebits = std::bit_width(uint64_t(count));
  int linebits = std::bit_width(uint64_t(lines));
  uint64_t most = uint64_t(vars) << (linebits + 2);
  std::vector<uint64_t> keys(count), other(count);
  size_t size = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t code = tracemarkercode(tracenodemarker[i]);
    uint64_t key = (uint64_t(p.varrank[size_t(tracenodevar[i])]) << linebits |
                    p.linerank[size_t(tracenodeline[i])]) << 2 | code;
    keys[i] = key << nodebits | uint64_t(i);
    size += tracelines.len[size_t(tracenodeline[i])] + 2 + tracevars.len[size_t(tracenodevar[i])];
  }
  // The keys hold the parts of the nodes from here on.
  uint64_t top = most << nodebits;
  // By the parts only: the keys come in the order of the nodes, which the
  // sort keeps among equal parts, so the bits of the number need no pass.
  // 11 bits at a time: the counts of a digit and the places it writes to
  // stay in the cache. The counts of every digit come from one read.
  int digits = 0;
  while (digits * 11 + nodebits < 64 && (top >> (digits * 11 + nodebits)) > 0) ++digits;
  std::vector<uint32_t> counts(size_t(digits) << 11);
  for (uint64_t k : keys)
    for (int d = 0; d < digits; ++d) ++counts[size_t(d) << 11 | ((k >> (nodebits + d * 11)) & 0x7ff)];
  for (int d = 0; d < digits; ++d) {
    int shift = nodebits + d * 11;
    uint32_t *c = counts.data() + (size_t(d) << 11);
    if (count == 0 || c[(keys[0] >> shift) & 0x7ff] == uint32_t(count)) continue;
    uint32_t sum = 0;
    for (size_t b = 0; b < 2048; ++b) sum += std::exchange(c[b], sum);
    for (uint64_t k : keys) other[c[(k >> shift) & 0x7ff]++] = k;
    keys.swap(other);
  }
  // The room of other takes the parts by rank where they are wide (every
  // place is written).
  traceparts_size(partsbyrank, 0, lines, vars);
  if (!partsbyrank->shift) partsbyrank->wide.swap(other);
  forget(&other);
  traceparts_size(partsbyrank, size_t(count), lines, vars);
  uint64_t mask = (uint64_t(1) << nodebits) - 1;
  *namesize = size;
  // The place of each node in byte order: counted by line (in the order of
  // the keys) and marker; within those, the nodes come in the order of
  // their variables, as they are taken here.
  std::vector<int> place(lines * 3 + 1, 0);
  for (int r = 0; r < count; ++r) {
    uint64_t parts = keys[r] >> nodebits;
    uint64_t code = parts & 3, line = parts >> 2 & ((uint64_t(1) << linebits) - 1);
    ++place[p.linekeyrank[size_t(p.byline[line])] * 3 + code + 1];
  }
  for (size_t g = 0; g < lines * 3; ++g) place[g + 1] += place[g];
  ranks->resize(count);
  byrank->resize(count);
  for (int r = 0; r < count; ++r) {
    uint64_t parts = keys[r] >> nodebits;
    uint64_t code = parts & 3, line = parts >> 2 & ((uint64_t(1) << linebits) - 1),
             var = parts >> (linebits + 2);
    int rank = place[p.linekeyrank[size_t(p.byline[line])] * 3 + code]++;
    tracenodeline[size_t(keys[r] & mask)] = r;
    (*ranks)[r] = rank;
    (*byrank)[rank] = r;
    traceparts_set(partsbyrank, size_t(rank), uint32_t(p.byline[line]), uint64_t(p.byvar[var]),
                   code);
  }
}

// The lines in numeric order and in byte order of their keys, without a
// sort, where they are numbers in decimal without leading zeros (their
// values and texts), none twice and none far above their count (as the
// lines of a stream are); else 0.
static int tracelines_bynumber(const std::vector<uint64_t> &value, std::vector<int> *byline,
                               std::vector<int> *bykey) {
  size_t lines = value.size();
  uint64_t most = 0;
  for (size_t l = 0; l < lines; ++l) {
    std::string_view text = tracestrings_get(tracelines, int(l));
    if (text.size() > 1 && text[0] == '0') return 0;
    most = std::max(most, value[l]);
  }
  if (most > 4 * uint64_t(lines) + 1024) return 0;
  std::vector<int> byvalue(most + 1, -1);
  for (size_t l = 0; l < lines; ++l) {
    if (byvalue[value[l]] >= 0) return 0;
    byvalue[value[l]] = int(l);
  }
  byline->clear();
  for (int l : byvalue)
    if (l >= 0) byline->push_back(l);
  bykey->clear();
  // The numbers up to most in the byte order of their keys {n}: (the walk
  // of the line store's order, over these numbers).
  for (linekeyorder::iterator n{0, most + 1}; n != lineorder.end(); ++n)
    if (byvalue[*n] >= 0) bykey->push_back(byvalue[*n]);
  return 1;
}

static int tracerank(traceparts *partsbyrank, size_t *namesize,
                     std::vector<int> *ranks, std::vector<int> *byrank) {
  size_t lines = tracelines.at.size(), vars = tracevars.at.size();
  std::vector<uint64_t> bylines(lines), value(lines);
  for (size_t l = 0; l < lines; ++l) {
    std::string_view text = tracestrings_get(tracelines, int(l));
    if (text.empty() || text.size() > 18) return 0;
    uint64_t key = 0, number = 0;
    for (size_t at = 0; at < 18; ++at) {
      uint64_t digit = at < text.size() ? uint64_t(text[at] - '0') : 10;
      if (digit > 10 || (at < text.size() && digit == 10)) return 0;
      key = key * 11 + digit;
      if (digit < 10) number = number * 10 + digit;
    }
    bylines[l] = key;
    value[l] = number;
  }
  int count = tracecount();
  int nodebits = std::bit_width(uint64_t(count));
  int varbits = std::bit_width(uint64_t(vars)), linebits = std::bit_width(uint64_t(lines));
  if (nodebits + varbits + linebits + 2 > 64 || vars >= (size_t(1) << 30) ||
      lines > UINT32_MAX)
    return 0;
  tracerankparts_of p;
  p.byline.resize(lines);
  p.byvar.resize(vars);
  p.bykey.resize(lines);
  for (size_t l = 0; l < lines; ++l) p.byline[l] = p.bykey[l] = int(l);
  for (size_t v = 0; v < vars; ++v) p.byvar[v] = int(v);
  if (!tracelines_bynumber(value, &p.byline, &p.bykey)) {
    std::sort(p.byline.begin(), p.byline.end(), [&](int a, int b) {
      return value[size_t(a)] != value[size_t(b)] ? value[size_t(a)] < value[size_t(b)]
                                                  : bylines[size_t(a)] < bylines[size_t(b)];
    });
    std::sort(p.bykey.begin(), p.bykey.end(),
              [&bylines](int a, int b) { return bylines[size_t(a)] < bylines[size_t(b)]; });
  }
  std::sort(p.byvar.begin(), p.byvar.end(), [](int a, int b) {
    return tracestrings_get(tracevars, a) < tracestrings_get(tracevars, b);
  });
  p.linerank.resize(lines);
  p.linekeyrank.resize(lines);
  p.varrank.resize(vars);
  for (size_t r = 0; r < lines; ++r) p.linerank[size_t(p.byline[r])] = uint32_t(r);
  for (size_t r = 0; r < lines; ++r) p.linekeyrank[size_t(p.bykey[r])] = uint32_t(r);
  for (size_t r = 0; r < vars; ++r) p.varrank[size_t(p.byvar[r])] = uint32_t(r);
  if (!tracerank_bits(p, partsbyrank, namesize, ranks, byrank))
    tracerank_sort(p, partsbyrank, namesize, ranks, byrank);
  return 1;
}

// The places 0 to n - 1 in the numeric order of their lines, line(k) for
// the place k, keeping their order within a line. The flow comes in byte
// order of its keys, which scatters the lines of the program (10 before 9);
// taken by line, the crossings that follow meet the nodes of nearby lines
// together. The places of line v are those from (*begin)[v] up to
// (*begin)[v + 1].
template <typename Line>
static std::vector<uint32_t> tracebyline(size_t n, Line line, std::vector<uint32_t> *begin) {
  return tracegroup(n, size_t(inputlinesnum) + 2, line, begin);
}

// The lines and variables of up to 16 bytes, each in 16 bytes filled up
// with NUL: the parts of a name are a few bytes each, and copied so they
// are one store each, not a call of memcpy (made with the ranks).
static std::vector<std::array<char, 16>> tracepadlines, tracepadvars;

static void tracepad(const tracestrings &from, std::vector<std::array<char, 16>> *into) {
  into->assign(from.at.size(), {});
  for (size_t k = 0; k < from.at.size(); ++k) {
    std::string_view text = tracestrings_get(from, int(k));
    if (text.size() <= 16) std::copy(text.begin(), text.end(), (*into)[k].data());
  }
}

// The part k of from at out, where 16 bytes may be written.
static char *tracecopyshort(const tracestrings &from,
                            const std::vector<std::array<char, 16>> &pad, size_t k, char *out) {
  size_t len = from.len[k];
  if (len > 16) return std::copy_n(from.text.data() + from.at[k], len, out);
  std::memcpy(out, pad[k].data(), 16);
  return out + len;
}

// Builds the graph: the assignments, the reads, every node of usegraph and
// the block crossings of every boundary node among them; then the
// reachability of reads (the components come later, tracecycles). A node
// that no assignment or read reaches (such as an entry that no trace
// reaches) is never met by a trace, and it changes nothing that a node a
// trace meets reaches (its level, its component, whether it reaches a read),
// so the traces find the same; the numbering needs such nodes.
// Room for every node and successor the graph can have, as far as the flow
// bounds them, so that the tables grow in place: a table that outgrows its
// room is copied to fresh pages, each of which costs a fault. Room not used
// is never touched. Where the lines are line numbers, a boundary node is
// one of a line that a crossing goes into and a variable, with at most as
// many crossings as its line; beyond the cap the tables grow as they come.
static void tracegraph_reserve() {
  constexpr size_t cap = size_t(1) << 27;
  size_t flow = flowassignments.size() + flowreads.size() + 2 * flowedges.size();
  size_t nodes = flow, succs = 0;
  if (tracebyline_ok) {
    size_t simple = size_t(std::count(traceflowsimple.begin(), traceflowsimple.end(), 1));
    std::vector<unsigned char> into(tracebynumber.size(), 0);
    size_t lines = 0;
    for (uint32_t n : tracebylinecross) lines += !std::exchange(into[n], 1);
    nodes += std::min(cap, simple * lines);
    succs = std::min(cap, simple * tracebylinecross.size());
    tracelines.at.reserve(tracebynumber.size());
    tracelines.len.reserve(tracebynumber.size());
    tracelinenumbers.reserve(tracebynumber.size());
    tracelines.text.reserve(tracebynumber.size() * linenumberdigits(tracebynumber.size()));
  }
  nodes = std::min(nodes, cap + flow);
  for (auto *vec : {&tracekind, &tracenodemarker}) vec->reserve(nodes);
  for (auto *vec : {&tracenodeline, &tracenodevar, &tracecrossed}) vec->reserve(nodes);
  // The predecessors take the room of the crossings in the end, one for
  // each successor: room for the edges of the flow too.
  tracesucc.reserve(succs + flowedges.size());
  traceusefrom.reserve(flowedges.size());
  traceuseto.reserve(flowedges.size());
  traceflowstartvars.reserve(flowassignments.size() + flowreads.size());
  if (tracebyline_ok) traceflowboundaries.reserve(2 * flowedges.size());
}

int tracegraph() {
  tracebyline_tables();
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
  tracegraph_reserve();
  if (!tracebyline_ok) traceflowlines.assign(size_t(inputlinesnum) + 2, -1);
  for (int at = 0; at < 2; ++at) {
    std::vector<flownode> &nodes = at == 0 ? flowassignments : flowreads;
    traceflowreadsat = tracecount();
    for (uint32_t k : tracebyline(nodes.size(), [&nodes](size_t k) { return nodes[k].line; },
                                  &traceflowbegin[at])) {
      const flownode &node = nodes[k];
      traceflownew(node.line, at == 0 ? '>' : '<', node.var);
      traceflowstartvars.push_back(node.var);
    }
  }
  int assignmentsnum = int(flowassignments.size());
  int startsnum = tracecount();
  std::vector<uint32_t> edgesbegin;
  for (uint32_t k :
       tracebyline(flowedges.size(), [](size_t k) { return flowedges[k].from; }, &edgesbegin)) {
    const blockedge &e = flowedges[k];
    traceusefrom.push_back(traceflownode(e.from, e.fromkind, e.var));
    traceuseto.push_back(traceflownode(e.to, e.tokind, e.var));
  }
  // The keys of one block come together.
  std::vector<int> killedlines;
  for (const flownode &node : flowkilled) {
    if (!traceflowsimple[node.var]) continue;
    killedlines.push_back(traceflowline(node.line));
    tracekilledvars.push_back(traceflowvars[node.var]);
    if (tracebyline_ok) tracekillednumbers.push_back(uint32_t(node.line));
  }
  if (tracebyline_ok) killedlines.clear();
  else tracekilledbegin.assign(tracelines.at.size(), 0);
  if (!tracebyline_ok) tracekilledend.assign(tracelines.at.size(), 0);
  for (size_t k = 0; k < killedlines.size(); ++k) {
    size_t l = size_t(killedlines[k]);
    if (tracekilledbegin[l] == tracekilledend[l]) tracekilledbegin[l] = int(k);
    tracekilledend[l] = int(k) + 1;
  }
  for (size_t l = 0; l < tracekilledbegin.size(); ++l)
    std::sort(tracekilledvars.begin() + tracekilledbegin[l],
              tracekilledvars.begin() + tracekilledend[l]);
  for (auto *vec : {&flowassignments, &flowreads, &flowkilled}) std::vector<flownode>().swap(*vec);
  std::vector<blockedge>().swap(flowedges);
  for (std::vector<uint32_t> &begin : traceflowbegin) forget(&begin);
  forget(&edgesbegin);
  std::vector<uint32_t>().swap(traceflowstartvars);
  traceflowother = tracekeys();
  forget(&traceflowlines);
  forget(&traceflowvars);
  forget(&traceflowsimple);
  forget(&usevarname);
  if (!tracegraph_crossings()) return 0;
  tracebyline_forget();
  traceboundaries = tracekeys();
  for (auto *vec : {&tracekilledvars, &tracekilledbegin, &tracekilledend})
    std::vector<int>().swap(*vec);
  int count = tracecount();
  // Numbers by variable, then line in numeric order (tracerank): the nodes
  // that a trace takes one after another lie together; the rank of each in
  // byte order beside it. Where tracerank cannot order them so, the number
  // is the rank. Either way the number of each node takes the place of its
  // line in tracenodeline, read no more (rank below).
  traceparts_forget(&tracerankparts);
  int byparts = !tracenamed && tracerank(&tracerankparts, &tracenamesize, &tracerankof, &tracebyrank);
  if (byparts) {
    tracepad(tracelines, &tracepadlines);
    tracepad(tracevars, &tracepadvars);
  } else {
    // The names go in rank order, each followed by a NUL, so that it
    // serves as a key in place.
    traceparts_forget(&tracerankparts);
    tracegraph_namenodes();
    std::vector<int> byrank;
    tracesort(&byrank, count, tracenodename);
    std::string text;
    std::vector<size_t> nameat(count);
    std::vector<uint32_t> namelen(count);
    text.reserve(tracenames.text.size() + size_t(count));
    for (int r = 0; r < count; ++r) {
      nameat[r] = text.size();
      text += tracenodename(byrank[r]);
      namelen[r] = uint32_t(text.size() - nameat[r]);
      text += '\0';
    }
    tracenamesize = text.size();
    std::string().swap(tracenames.text);
    tracenames.text.swap(text);
    tracenames.at.swap(nameat);
    tracenames.len.swap(namelen);
    tracerankof.resize(count);
    tracebyrank.resize(count);
    for (int r = 0; r < count; ++r) tracerankof[r] = tracebyrank[r] = r;
    for (int r = 0; r < count; ++r) tracenodeline[byrank[r]] = r;
  }
  std::vector<int> rank;
  rank.swap(tracenodeline);
  // From here on a node is found by its number or its rank.
  std::vector<uint64_t>().swap(tracenames.slots);
  {
    // The kinds with their flags by number, in the room of the markers of
    // the nodes, read no more (every place is written: its memory is in
    // use already, where a new table would be fresh pages).
    std::vector<unsigned char> kind;
    kind.swap(tracenodemarker);
    // The places ahead are asked for early: they are scattered.
    for (int i = 0; i < count; ++i) {
      if (i + 16 < count) __builtin_prefetch(&kind[size_t(rank[size_t(i) + 16])], 1);
      kind[size_t(rank[i])] = tracekind[i];
    }
    // The origins, which few nodes have, only where they are.
    for (int i = 0; i < startsnum; ++i)
      kind[size_t(rank[i])] |= i < assignmentsnum ? TRACE_ASSIGNMENT : TRACE_READS;
    tracekind.swap(kind);
  }
  forget(&tracenodemarker);
  // The successors of r: its crossings, then its edges of usegraph in key
  // order. They are counted at place[r + 2] and placed at place[r + 1],
  // each node's crossings as the graph made them and then its edges in
  // their order, so place[r + 1] ends as the begin of r + 1; the counts
  // take the room of the variables of the nodes, read no more.
  std::vector<int> place;
  place.swap(tracenodevar);
  place.assign(size_t(count) + 2, 0);
  // The nodes that the crossings and the edges leave and go to take their
  // numbers as they are counted, so that the numbers by node can go before
  // the successors are made.
  size_t crossed = tracesucc.size();
  for (size_t e = 0, k = 0; k < tracecrossed.size(); ++k) {
    if (k + 16 < tracecrossed.size())
      __builtin_prefetch(&place[size_t(rank[size_t(tracecrossed[k + 16])]) + 2], 1);
    size_t from = e;
    while (!(tracesucc[e++] & TRACE_CROSSING)) {}
    int &r = tracecrossed[k];
    r = rank[size_t(r)];
    place[size_t(r) + 2] += int(e - from);
  }
  for (size_t e = 0; e < traceusefrom.size(); ++e) {
    int &a = traceusefrom[e];
    ++place[size_t(a = rank[size_t(a)]) + 2];
    traceuseto[e] = rank[size_t(traceuseto[e])];
  }
  for (size_t f = 1; f < place.size(); ++f) place[f] += place[f - 1];
  // The crossings get the numbers of their nodes first, in a walk of
  // their own: the reads of the numbers do not wait for one another.
  for (int &w : tracesucc) w = rank[size_t(w & TRACE_NODE)] | (w & TRACE_CROSSING);
  // The successors take the room of the numbers, read no more, where it is
  // large enough (every place is written).
  std::vector<int> succ;
  if (rank.capacity() >= crossed + traceusefrom.size()) succ.swap(rank);
  forget(&rank);
  succ.resize(crossed + traceusefrom.size());
  for (size_t e = 0, k = 0; k < tracecrossed.size(); ++k) {
    if (k + 16 < tracecrossed.size()) __builtin_prefetch(&place[size_t(tracecrossed[k + 16]) + 1]);
    int &at = place[size_t(tracecrossed[k]) + 1];
    int w;
    do succ[size_t(at++)] = (w = tracesucc[e++]) | TRACE_CROSSING;
    while (!(w & TRACE_CROSSING));
  }
  for (size_t e = 0; e < traceusefrom.size(); ++e)
    succ[size_t(place[size_t(traceusefrom[e]) + 1]++)] = traceuseto[e];
  forget(&traceusefrom);
  forget(&traceuseto);
  place.pop_back();
  tracesucc.swap(succ);
  tracesuccbegin.swap(place);
  // The predecessors likewise, in the room of the old successors where it
  // is large enough; counted at pb[w + 2], placed at pb[w + 1], which ends
  // as the begin of w + 1. The counts take the room of the list of the
  // nodes with crossings, read no more (room for every node).
  if (succ.capacity() >= tracesucc.size()) tracepred.swap(succ);
  forget(&succ);
  tracepred.resize(tracesucc.size());
  std::vector<int> &pb = tracepredbegin;
  pb.swap(tracecrossed);
  forget(&tracecrossed);
  pb.assign(size_t(count) + 2, 0);
  for (int w : tracesucc) ++pb[size_t(w & TRACE_NODE) + 2];
  for (size_t f = 1; f < pb.size(); ++f) pb[f] += pb[f - 1];
  for (int r = 0; r < count; ++r)
    for (int e = tracesuccbegin[r]; e < tracesuccbegin[r + 1]; ++e)
      tracepred[size_t(pb[size_t(tracesuccnode(e)) + 1]++)] = r;
  pb.pop_back();
  return 1;
}

size_t tracerankname_size(int r) {
  if (traceparts_empty(tracerankparts)) return tracenames.len[size_t(r)];
  uint64_t parts = traceparts_get(tracerankparts, size_t(r));
  return tracelines.len[parts >> 32] + 1 + tracevars.len[(parts & UINT32_MAX) >> 2];
}

char *tracerankname_write(int r, char *out) {
  if (traceparts_empty(tracerankparts)) {
    std::string_view name = tracestrings_get(tracenames, r);
    return std::copy(name.begin(), name.end(), out);
  }
  uint64_t parts = traceparts_get(tracerankparts, size_t(r));
  out = tracecopyshort(tracelines, tracepadlines, size_t(parts >> 32), out);
  *out++ = "<=>"[parts & 3];
  return tracecopyshort(tracevars, tracepadvars, size_t((parts & UINT32_MAX) >> 2), out);
}

// tracerankname_writein where the parts are wide, or a part is long, or
// the names are held instead.
[[gnu::noinline]] static char *tracerankname_writeinany(int r, char *out, size_t room) {
  if (tracerankname_size(r) + 16 > room) return nullptr;
  return tracerankname_write(r, out);
}

char *tracerankname_writein(int r, char *out, size_t room) {
  const traceparts &p = tracerankparts;
  if (p.narrow.empty()) return tracerankname_writeinany(r, out, room);
  uint64_t parts = traceparts_get(p, size_t(r));
  size_t line = size_t(parts >> 32), var = size_t((parts & UINT32_MAX) >> 2);
  size_t linelen = tracelines.len[line], varlen = tracevars.len[var];
  if (linelen > 16 || varlen > 16) return tracerankname_writeinany(r, out, room);
  if (linelen + 1 + varlen + 16 > room) return nullptr;
  // Both parts short (the most): a store each, their lengths as read.
  std::memcpy(out, tracepadlines[line].data(), 16);
  out[linelen] = "<=>"[parts & 3];
  std::memcpy(out + linelen + 1, tracepadvars[var].data(), 16);
  return out + linelen + 1 + varlen;
}

std::string_view tracerankname(int r, std::string *buf) {
  buf->resize(tracerankname_size(r) + 17);
  char *end = tracerankname_write(r, buf->data());
  *end = '\0';
  return std::string_view(buf->data(), size_t(end - buf->data()));
}

// The sets that the traces fill get their keys in ascending byte order.
static critbit0_appender tracebuild;

void tracebuild_start(critbit0 *set) { critbit0_appendstart(&tracebuild, set); }

// The key is the text up to a NUL: the names of the nodes and the keys of
// values are held so.
int tracebuild_add(const char *text) {
  str0 key = const_cast<char *>(text);
  return append(&tracebuild, &key) != 0;
}

// Gives back the edges and the kinds of the nodes, once the numbering has
// joined them: from then on it reads only the names and the ranks.
void traceedgesforget() {
  std::vector<unsigned char>().swap(tracekind);
  for (auto *vec : {&tracesuccbegin, &tracesucc, &tracecrossed, &tracepredbegin, &tracepred})
    std::vector<int>().swap(*vec);
}

// Gives back the memory of the graph once the numbering is done.
void traceforget() {
  traceedgesforget();
  tracenamed = 0;
  // Destroyed, not assigned: an empty string assigned keeps the room.
  for (tracestrings *t : {&tracenames, &tracelines, &tracevars}) wipe(t);
  traceparts_forget(&tracerankparts);
  forget(&tracepadlines);
  forget(&tracepadvars);
  std::vector<unsigned char>().swap(tracelineflags);
  std::vector<unsigned char>().swap(tracelineword);
  for (auto *vec : {&tracelineleap, &tracelinesucc, &tracelinesuccbegin, &tracelinesuccend,
                    &tracenodeline})
    std::vector<int>().swap(*vec);
  for (auto *vec : {&tracerankof, &tracebyrank}) std::vector<int>().swap(*vec);
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resettracegraph() {
  wipeall(&leapend, &leapprefix, &successorline, &traceboundaries, &tracebuild, &tracebyline_flag,
          &tracebyline_ok, &tracebylineedges, &tracebylineflags, &tracebylineleap,
          &tracebylinesucc, &tracebylinesuccbegin, &tracebyrank, &tracecrossed,
          &traceflowbegin[0], &traceflowbegin[1], &traceflowreadsat,
          &traceflowlines, &traceflowother, &traceflowsimple, &traceflowstartvars, &traceflowvars,
          &tracegraph_work, &traceinsn, &tracebylinecrossbegin, &tracebylinecross,
          &tracebynumber, &tracelinenumbers, &traceflowboundaryhead, &traceflowboundaries,
          &tracekillednumbers,
          &tracekilledbegin, &tracekilledend, &tracekilledvars, &tracekind, &tracelineflags,
          &tracelineleap, &tracelines, &tracelinesucc, &tracelinesuccbegin,
          &tracelinesuccend, &tracelineword, &tracenamed, &tracenames, &tracenodeline,
          &tracenodemarker, &tracenodevar, &tracepred, &tracepredbegin,
          &tracerankof, &tracerankparts, &tracepadlines, &tracepadvars, &tracenamesize, &tracesucc, &tracesuccbegin, &traceusefrom, &traceuseto, &tracevars);
}

