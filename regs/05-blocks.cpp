// corla-regs, blocks: the flow nodes and value edges inside each block.
// Requires: the line table (line store), the use records (uses),
// lineisbegin and linehasnext (entries).
// Provides: reads, assignments, blockends, blockleaps; the flow by numbers
// (flowassignments, flowreads, flowkilled, flowedges) for the trace graph;
// when keepsets also blockkilled, usegraph, assignusegraph and the working
// sets blockassigned and blockread.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regs.h"

critbit0 reads, assignments, blockends, blockleaps;
critbit0 blockkilled, usegraph, blockassigned, blockread, assignusegraph;

// The state of a block walk by variable: the line of its last read and of
// its last write in the block (-1: none), and whether the block has killed
// it. A variable's state belongs to the block of number blockstamp[var].
std::vector<int64_t> blockreadat, blockassignedat;
std::vector<unsigned char> blockkilledvar;
std::vector<uint64_t> blockstamp;
std::vector<uint32_t> blockvars;  // the variables of the block walked
std::vector<uint32_t> blockkilledvars;
uint64_t blocknumber;
std::vector<unsigned char> linewalked;  // a line of some block

// The keys of reads, assignments and usegraph go in after the walks, line
// by line in key order, and so in ascending order: the edges of usegraph
// {from}{fromkind}{var}:{to}{tokind}{var} are gathered until then. The
// keys {b}={var} of blockkilled go in at the end of each block.
std::vector<blockedge> blockedges;
critbit0_appender blockkilledkeys;  // when keepsets

// The flow as the shipped tracing reads it, by numbers rather than keys:
// the assignments and the reads (line and variable) in the order of their
// keys, the edges of usegraph in the order of theirs, and the crossings
// that blocks kill ({b}={var}). usegraph and blockkilled themselves are
// kept as sets only when keepsets.
std::vector<flownode> flowassignments, flowreads, flowkilled;
std::vector<blockedge> flowedges;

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
std::vector<uint32_t> usevarrank, usevarcolonrank;

// The uses of the line whose fields begin with the marker, in the order of
// their keys, each once.
std::vector<uint32_t> findblocks_vars;
static void findblocks_uses(uint64_t line, char marker) {
  findblocks_vars.clear();
  if (line < inputlinesnum)
    for (size_t k = usebegin[line]; k < usebegin[line + 1]; ++k)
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
  uint64_t line = b;
  for (;;) {
    if (line < inputlinesnum) linewalked[line] = 1;
    findblocks_uses(line, '<');
    for (uint32_t var : findblocks_vars)
      if (findblocks_read(b, line, var) != 1) return -1;
    findblocks_uses(line, 'k');
    for (uint32_t var : findblocks_vars) findblocks_kill(var);
    findblocks_uses(line, '>');
    for (uint32_t var : findblocks_vars) findblocks_write(line, var);
    if (lineisbegin[line + 1] || !linehasnext[line]) break;
    ++line;
  }
  char last[24];
  std::string_view begin = linenumber(b), end = findblocks_number(line, last);
  if (!insertparts(&blockends, {end}) || !insertparts(&blockleaps, {begin, ":", end})) return -1;
  blockkilledvars.clear();
  for (uint32_t var : blockvars)
    if (blockkilledvar[var]) blockkilledvars.push_back(var);
  std::sort(blockkilledvars.begin(), blockkilledvars.end(),
            [](uint32_t a, uint32_t c) { return usevarrank[a] < usevarrank[c]; });
  for (uint32_t var : blockkilledvars) {
    if (keepsets && !appendparts(&blockkilledkeys, {begin, "=", *usevarname[var]})) return -1;
    flowkilled.push_back({b, var});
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

// The edges of the place r of lineorder, edges[from] to edges[to], as keys
// {from}{fromkind}{var}:{to}{tokind}{var}: sorted, each once, into usegraph
// and both ways into assignusegraph, and in that order into flowedges.
std::string findblocks_keys;  // the keys of one line's edges, each ending in NUL
std::vector<size_t> findblocks_starts;
std::vector<std::pair<const char *, size_t>> findblocks_sorted;  // key, edge
critbit0_appender findblocks_edgekeys;
static int findblocks_keepedges(std::string_view line, const std::vector<blockedge> &edges,
                                size_t from, size_t to) {
  findblocks_keys.clear();
  findblocks_starts.clear();
  for (size_t k = from; k < to; ++k) {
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
    findblocks_sorted.emplace_back(findblocks_keys.data() + findblocks_starts[k], from + k);
  if (findblocks_sorted.size() > 1)
    std::sort(findblocks_sorted.begin(), findblocks_sorted.end(),
              [](const auto &a, const auto &b) { return strcmp(a.first, b.first) < 0; });
  for (size_t at = 0; at < findblocks_sorted.size(); ++at) {
    // The same edge twice is one key of the set.
    const char *k = findblocks_sorted[at].first;
    if (at > 0 && strcmp(findblocks_sorted[at - 1].first, k) == 0) continue;
    flowedges.push_back(edges[findblocks_sorted[at].second]);
    char *edge = const_cast<char *>(k);
    if (!append(&findblocks_edgekeys, &edge)) return -1;
    // assignusegraph holds every edge both ways.
    if (!insert(&assignusegraph, &edge)) return -1;
    std::string_view forward(k), backward = forward.substr(forward.find(':') + 1);
    if (!insertparts(&assignusegraph, {backward, ":", forward.substr(0, forward.find(':'))}))
      return -1;
  }
  return 1;
}

// The same order of the edges edges[from] to edges[to] by numbers, into
// flowedges: the kind, the variable in the order of {var}:, the line in the
// order of its key, the kind. place is the place of each line in lineorder.
static void findblocks_sortedges(std::vector<blockedge> *edges, size_t from, size_t to,
                                 const std::vector<uint64_t> &place) {
  auto begin = edges->begin() + std::ptrdiff_t(from);
  auto end = edges->begin() + std::ptrdiff_t(to);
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
}

// Inserts the reads and assignments of the lines walked and the edges
// gathered, by line in key order.
static int findblocks_insert() {
  critbit0_appender readkeys, assignmentkeys;
  critbit0_appendstart(&readkeys, &reads);
  critbit0_appendstart(&assignmentkeys, &assignments);
  if (keepsets) critbit0_appendstart(&findblocks_edgekeys, &usegraph);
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
      flowreads.push_back({i, var});
    }
    findblocks_uses(i, '>');
    for (uint32_t var : findblocks_vars) {
      if (!appendparts(&assignmentkeys, {line, ">", *usevarname[var]})) return -1;
      flowassignments.push_back({i, var});
    }
    if (edgebegin[r] == edgebegin[r + 1]) continue;
    if (!keepsets)
      findblocks_sortedges(&edges, edgebegin[r], edgebegin[r + 1], place);
    else if (findblocks_keepedges(line, edges, edgebegin[r], edgebegin[r + 1]) != 1)
      return -1;
  }
  return 1;
}

void findblocks() {
  usesort();
  findblocks_ranks();
  size_t vars = usevarname.size();
  blockreadat.assign(vars, -1);
  blockassignedat.assign(vars, -1);
  blockkilledvar.assign(vars, 0);
  blockstamp.assign(vars, 0);
  linewalked.assign(inputlinesnum, 0);
  if (keepsets) critbit0_appendstart(&blockkilledkeys, &blockkilled);
  for (uint64_t i : lineorder)
    if (lineisbegin[i] && findblocks_block(i) != 1) nomem();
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
  forget(&blockedges);
  forget(&blockreadat);
  forget(&blockassignedat);
  forget(&blockkilledvar);
  forget(&blockstamp);
}
