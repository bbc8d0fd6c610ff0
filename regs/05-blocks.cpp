// corla-regs, blocks: the flow nodes and value edges inside each block.
// Requires: the line table (line store), the use records (uses),
// lineisbegin and linehasnext (entries).
// Provides: blockends, blockleaps; the flow by numbers (flowassignments,
// flowreads, flowkilled, flowedges) for the trace graph; the reads and
// assignments by line for the assignment (blocknodelines), or when keepsets
// the sets reads and assignments, and also blockkilled, usegraph,
// assignusegraph and the working sets blockassigned and blockread.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regs.h"
#include "wipe.h"

critbit0 reads, assignments, blockends, blockleaps;
critbit0 blockkilled, usegraph, blockassigned, blockread, assignusegraph;

// The state of a block walk by variable: the line of its last read and of
// its last write in the block (-1: none), and whether the block has killed
// it. A variable's state belongs to the block of number blockstamp[var].
static std::vector<int64_t> blockreadat, blockassignedat;
static std::vector<unsigned char> blockkilledvar;
static std::vector<uint64_t> blockstamp;
static std::vector<uint32_t> blockvars;  // the variables of the block walked
static std::vector<uint32_t> blockkilledvars;
static uint64_t blocknumber;
// The reads and writes of the lines walked, counted as they are walked.
static size_t blockreadsnum, blockwritesnum;
static std::vector<unsigned char> linewalked;  // a line of some block

// The keys of reads and assignments go in after the walks, line by line in
// key order, and so in ascending order; the edges of usegraph
// {from}{fromkind}{var}:{to}{tokind}{var} are gathered until then. Every
// edge leaves a line of the block that makes it, so each block sorts its
// own edges (blockwork) into flowedges, grouped by the line they leave. The
// keys {b}={var} of blockkilled go in at the end of each block.
static std::vector<blockedge> blockwork;
static critbit0_appender blockkilledkeys;  // when keepsets
// The keys {b}:{end} of blockleaps come in ascending order, as the blocks
// are walked in the order of their begins; those of blockends, the end
// lines (marked by number, up to the line after the last), go in after the
// walks.
static critbit0_appender blockleapkeys;
static std::vector<unsigned char> blockendlines;

// The flow as the shipped tracing reads it, by numbers rather than keys:
// the assignments and the reads (line and variable) in the order of their
// keys, the edges of usegraph in the order of theirs, and the crossings
// that blocks kill ({b}={var}). usegraph and blockkilled themselves are
// kept as sets only when keepsets.
std::vector<flownode> flowassignments, flowreads, flowkilled;
std::vector<blockedge> flowedges;

blocknodes blocknodelines[2];
std::string blocknodenames;

static void findblocks_link(uint64_t from, char fromkind, uint64_t to, char tokind, uint32_t var) {
  blockwork.push_back({uint32_t(from), uint32_t(to), var, fromkind, tokind});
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

// The line of the block that begins at line b reads var.
static int findblocks_read(uint64_t b, uint64_t line, uint32_t var) {
  findblocks_touch(var);
  if (blockreadat[var] >= 0) findblocks_link(uint64_t(blockreadat[var]), '<', line, '<', var);
  blockreadat[var] = int64_t(line);
  if (blockassignedat[var] >= 0) {
    findblocks_link(uint64_t(blockassignedat[var]), '>', line, '<', var);
    return 1;
  }
  if (blockkilledvar[var])
    return reporterrorat("error:reading dead variable ", b, *usevarname[var]) ? 1 : -1;
  findblocks_link(b, '=', line, '<', var);
  return 1;
}

// The block kills var: it is no longer read or assigned in the block.
static void findblocks_kill(uint32_t var) {
  findblocks_touch(var);
  blockkilledvar[var] = 1;
  blockreadat[var] = -1;
  blockassignedat[var] = -1;
}

static void findblocks_write(uint64_t line, uint32_t var) {
  findblocks_kill(var);
  blockassignedat[var] = int64_t(line);
}

// The place of each variable among all of them in the byte order of the
// names, and in the order of the keys {name}: (findblocks_ranks), so that
// the walks sort variables by number.
static std::vector<uint32_t> usevarrank, usevarcolonrank;

// The uses of every line sorted once, by kind and then in the byte order of
// the variables, each once (findblocks_sortuses); a walk takes the run of
// each kind in turn: the reads ('<'), the writes ('>'), the kills ('k').
struct findblocks_run {
  const lineuseitem *first, *last;
  const lineuseitem *begin() const { return first; }
  const lineuseitem *end() const { return last; }
};

static void findblocks_sortuses() {
  size_t to = 0;
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    auto from = useitems.begin() + std::ptrdiff_t(usebegin[i]);
    auto end = useitems.begin() + std::ptrdiff_t(usebegin[i + 1]);
    std::sort(from, end, [](const lineuseitem &a, const lineuseitem &b) {
      return a.kind != b.kind ? a.kind < b.kind : usevarrank[a.var] < usevarrank[b.var];
    });
    usebegin[i] = to;
    for (auto u = from; u != end; ++u)
      if (to == usebegin[i] || u->kind != useitems[to - 1].kind || u->var != useitems[to - 1].var)
        useitems[to++] = *u;
  }
  usebegin[inputlinesnum] = to;
  useitems.resize(to);
}

// The uses of a line, and the run of one kind at the start of the uses
// from *at to last, which *at is moved past: the uses whose fields begin
// with the marker, in the order of their keys.
static findblocks_run findblocks_line(uint64_t line) {
  if (line >= inputlinesnum) return {nullptr, nullptr};
  return {useitems.data() + usebegin[line], useitems.data() + usebegin[line + 1]};
}
static findblocks_run findblocks_take(const lineuseitem **at, const lineuseitem *last,
                                      char marker) {
  const lineuseitem *first = *at;
  while (*at != last && (*at)->kind == marker) ++*at;
  return {first, *at};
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

// The edges of the block from b to last into flowedges, after those of the
// blocks before it: grouped by the line they leave, those of a line in the
// order of their keys, each once. They are grouped by a count per line of
// the block (a block of many lines has many edges), and only the few edges
// of one line are sorted: in place by insertion while they are few, which
// most lines' are.
static std::vector<uint32_t> blockedgecounts;
static bool findblocks_edgeless(const blockedge &a, const blockedge &c) {
  if (a.fromkind != c.fromkind) return a.fromkind < c.fromkind;
  if (a.var != c.var) return usevarcolonrank[a.var] < usevarcolonrank[c.var];
  if (a.to != c.to) return linenumberless(a.to, c.to, 0);
  return a.tokind < c.tokind;
}
static void findblocks_keepblockedges(uint64_t b, uint64_t last) {
  size_t lines = size_t(last - b) + 1;
  blockedgecounts.assign(lines + 1, 0);
  for (const blockedge &e : blockwork) ++blockedgecounts[size_t(e.from - b) + 1];
  for (size_t l = 0; l < lines; ++l) blockedgecounts[l + 1] += blockedgecounts[l];
  size_t base = flowedges.size();
  flowedges.resize(base + blockwork.size());
  blockedge *edges = flowedges.data() + base;
  for (const blockedge &e : blockwork) edges[blockedgecounts[size_t(e.from - b)]++] = e;
  blockwork.clear();
  // The edges of a line all leave it: the same edge twice is one key of
  // the set, and sorts next to itself.
  auto same = [](const blockedge &a, const blockedge &c) {
    return a.fromkind == c.fromkind && a.var == c.var && a.to == c.to && a.tokind == c.tokind;
  };
  size_t out = 0, from = 0;
  for (size_t l = 0; l < lines; ++l) {
    size_t end = blockedgecounts[l];
    if (end - from > 16) {
      std::sort(edges + from, edges + end, findblocks_edgeless);
    } else {
      for (size_t k = from + 1; k < end; ++k) {
        blockedge e = edges[k];
        size_t j = k;
        for (; j > from && findblocks_edgeless(e, edges[j - 1]); --j) edges[j] = edges[j - 1];
        edges[j] = e;
      }
    }
    for (size_t k = from, first = out; k < end; ++k)
      if (out == first || !same(edges[out - 1], edges[k])) edges[out++] = edges[k];
    from = end;
  }
  flowedges.resize(base + out);
}

// Walks the block that begins at line b, line by line up to the next block
// begin or the first line that does not go on to the next one.
static int findblocks_block(uint64_t b) {
  ++blocknumber;
  blockvars.clear();
  uint64_t line = b;
  for (;;) {
    if (line < inputlinesnum) linewalked[line] = 1;
    findblocks_run uses = findblocks_line(line);
    const lineuseitem *at = uses.first;
    findblocks_run reads = findblocks_take(&at, uses.last, '<');
    findblocks_run writes = findblocks_take(&at, uses.last, '>');
    blockreadsnum += size_t(reads.last - reads.first);
    blockwritesnum += size_t(writes.last - writes.first);
    for (const lineuseitem &u : reads)
      if (findblocks_read(b, line, u.var) != 1) return -1;
    for (const lineuseitem &u : findblocks_take(&at, uses.last, 'k')) findblocks_kill(u.var);
    for (const lineuseitem &u : writes) findblocks_write(line, u.var);
    if (lineisbegin[line + 1] || !linehasnext[line]) break;
    ++line;
  }
  // The key {b}:{line} of blockleaps, made in place.
  char leap[48];
  size_t beginlen = linenumbertext(b, leap);
  leap[beginlen] = ':';
  leap[beginlen + 1 + linenumbertext(line, leap + beginlen + 1)] = 0;
  std::string_view begin = linenumber(b);
  blockendlines[line] = 1;
  char *k = leap;
  if (!append(&blockleapkeys, &k)) return -1;
  blockkilledvars.clear();
  for (uint32_t var : blockvars)
    if (blockkilledvar[var]) blockkilledvars.push_back(var);
  std::sort(blockkilledvars.begin(), blockkilledvars.end(),
            [](uint32_t a, uint32_t c) { return usevarrank[a] < usevarrank[c]; });
  for (uint32_t var : blockkilledvars) {
    if (keepsets && !appendparts(&blockkilledkeys, {begin, "=", *usevarname[var]})) return -1;
    flowkilled.push_back({uint32_t(b), var});
  }
  // The values that leave the block: its last write and its last read of
  // each variable, in the order of the keys {b}:{var}:{line}.
  std::sort(blockvars.begin(), blockvars.end(), [](uint32_t a, uint32_t c) {
    return usevarcolonrank[a] < usevarcolonrank[c];
  });
  for (uint32_t var : blockvars)
    if (blockassignedat[var] >= 0)
      findblocks_link(uint64_t(blockassignedat[var]), '>', line, '=', var);
  for (uint32_t var : blockvars)
    if (blockreadat[var] >= 0) findblocks_link(uint64_t(blockreadat[var]), '<', line, '=', var);
  findblocks_keepblockedges(b, line);
  // The working sets as the set view shows them: what each block leaves.
  for (uint32_t var : blockvars) {
    if (!keepsets) break;
    if (blockassignedat[var] >= 0 &&
        !insertparts(&blockassigned, {begin, ":", *usevarname[var], ":",
                                      linenumber(uint64_t(blockassignedat[var]))}))
      return -1;
    if (blockreadat[var] >= 0 && !insertparts(&blockread, {begin, ":", *usevarname[var], ":",
                                                           linenumber(uint64_t(blockreadat[var]))}))
      return -1;
  }
  return 1;
}

// The edges of flowedges as keys {from}{fromkind}{var}:{to}{tokind}{var}
// into usegraph, and both ways into assignusegraph.
static int findblocks_keepedges() {
  critbit0_appender edgekeys;
  critbit0_appendstart(&edgekeys, &usegraph);
  std::string forward, backward;
  for (const blockedge &e : flowedges) {
    char from[24], to[24];
    const std::string &name = *usevarname[e.var];
    std::string_view fromline = findblocks_number(e.from, from);
    std::string_view toline = findblocks_number(e.to, to);
    forward.assign(fromline).append(1, e.fromkind).append(name).append(1, ':');
    forward.append(toline).append(1, e.tokind).append(name);
    backward.assign(toline).append(1, e.tokind).append(name).append(1, ':');
    backward.append(fromline).append(1, e.fromkind).append(name);
    char *k = forward.data();
    if (!append(&edgekeys, &k) || !insert(&assignusegraph, &k)) return -1;
    k = backward.data();
    if (!insert(&assignusegraph, &k)) return -1;
  }
  return 1;
}

// The names of the variables into blocknodenames, each once and ending in
// its NUL, for the node tables: the place of each by number.
static std::vector<uint32_t> findblocks_names() {
  std::vector<uint32_t> at(usevarname.size());
  size_t size = 0;
  for (const auto &name : usevarname) size += name->size() + 1;
  if (size > UINT32_MAX) nomem();
  blocknodenames.clear();
  blocknodenames.reserve(size);
  for (size_t var = 0; var < usevarname.size(); ++var) {
    at[var] = uint32_t(blocknodenames.size());
    blocknodenames.append(*usevarname[var]).push_back('\0');
  }
  return at;
}

// Inserts the reads and assignments of the lines walked, by line in key
// order (into the sets when keepsets, else into blocknodelines), and the
// edges gathered.
static int findblocks_insert() {
  critbit0_appender readkeys, assignmentkeys;
  if (keepsets) {
    critbit0_appendstart(&readkeys, &reads);
    critbit0_appendstart(&assignmentkeys, &assignments);
  }
  // Room for every use of the lines walked (a use written twice in a line
  // is one node), so that the tables are never moved while they grow.
  size_t readsnum = blockreadsnum, assignmentsnum = blockwritesnum;
  flowreads.reserve(readsnum);
  flowassignments.reserve(assignmentsnum);
  std::vector<uint32_t> nameat;
  if (!keepsets) {
    if (readsnum > UINT32_MAX || assignmentsnum > UINT32_MAX) nomem();
    nameat = findblocks_names();
    for (int n = 0; n < 2; ++n) {
      blocknodelines[n].begin.assign(size_t(inputlinesnum) + 1, 0);
      blocknodelines[n].end.assign(size_t(inputlinesnum) + 1, 0);
      blocknodelines[n].vars.reserve(n ? assignmentsnum : readsnum);
    }
  }
  for (uint64_t i : lineorder) {
    if (!linewalked[i]) continue;
    std::string_view line = keepsets ? linenumber(i) : std::string_view();
    findblocks_run uses = findblocks_line(i);
    const lineuseitem *at = uses.first;
    for (int n = 0; n < 2; ++n) {
      char marker = n ? '>' : '<';
      std::vector<flownode> &flow = n ? flowassignments : flowreads;
      blocknodes &nodes = blocknodelines[n];
      if (!keepsets) nodes.begin[i] = uint32_t(nodes.vars.size());
      for (const lineuseitem &u : findblocks_take(&at, uses.last, marker)) {
        if (keepsets && !appendparts(n ? &assignmentkeys : &readkeys,
                                     {line, std::string_view(&marker, 1), *usevarname[u.var]}))
          return -1;
        if (!keepsets) nodes.vars.push_back(nameat[u.var]);
        flow.push_back({uint32_t(i), u.var});
      }
      if (!keepsets) nodes.end[i] = uint32_t(nodes.vars.size());
    }
  }
  return keepsets ? findblocks_keepedges() : 1;
}

void findblocks() {
  // Every line of a block, and the line after the last, fits the 32 bits
  // of the flow tables.
  if (inputlinesnum >= UINT32_MAX) nomem();
  usesort();
  findblocks_ranks();
  findblocks_sortuses();
  size_t vars = usevarname.size();
  blockreadat.assign(vars, -1);
  blockassignedat.assign(vars, -1);
  blockkilledvar.assign(vars, 0);
  blockstamp.assign(vars, 0);
  linewalked.assign(inputlinesnum, 0);
  blockendlines.assign(inputlinesnum + 1, 0);
  if (keepsets) critbit0_appendstart(&blockkilledkeys, &blockkilled);
  critbit0_appendstart(&blockleapkeys, &blockleaps);
  // A read links from at most one earlier read and one source, and each
  // variable a block uses leaves it through at most two links: room for
  // that many edges, so that the table is never moved while it grows (the
  // room never used is never touched).
  flowedges.reserve(4 * useitems.size());
  for (uint64_t i : lineorder)
    if (lineisbegin[i] && findblocks_block(i) != 1) nomem();
  appendnumbers(&blockends, blockendlines.data(), inputlinesnum + 1);
  forget(&blockendlines);
  if (findblocks_insert() != 1) nomem();
  // The blocks are the last pass to read the line table and the use
  // records; the line table goes first (the order of these releases decides
  // how much the later passes find free again).
  forgetlines();
  forget(&usebegin);
  forget(&useitems);
  forget(&usevarrank);
  forget(&usevarcolonrank);
  forget(&lineisbegin);
  forget(&linehasnext);
  forget(&linewalked);
  forget(&blockwork);
  forget(&blockedgecounts);
  forget(&blockreadat);
  forget(&blockassignedat);
  forget(&blockkilledvar);
  forget(&blockstamp);
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetblocks() {
  wipeall(&assignments, &assignusegraph, &blockassigned, &blockassignedat, &blockendlines,
          &blockends, &blockkilled, &blockkilledkeys, &blockkilledvar, &blockkilledvars,
          &blockleapkeys, &blockleaps, &blocknodelines[0], &blocknodelines[1], &blocknodenames,
          &blocknumber, &blockreadsnum, &blockwritesnum, &blockread, &blockreadat, &blockstamp, &blockvars, &blockwork,
          &blockedgecounts, &flowassignments, &flowedges, &flowkilled, &flowreads, &linewalked,
          &reads, &usegraph, &usevarcolonrank, &usevarrank);
}
