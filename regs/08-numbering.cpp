// corla-regs, numbering (shipped engine): a number for every value.
// Requires: the trace graph (06-tracegraph.cpp), traceapplied and tracelive
// (tracing).
// Provides: blocklive and values as tables in byte order (blocklivekeys,
// valuekeys; blocklive as a set only on demand), valueof; releases the
// graph.
#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine.h"
#include "wipe.h"

static std::vector<int> traceroot;  // union-find of the numbering

// The live block entries, into blocklive, in byte order once the walk of
// blockvisible is done (nothing reads blocklive before the numbering).
// The engine keeps them in that order in a table of its own
// (blocklivekeys, each key followed by a NUL): the later passes only read
// them, in order, and the set is built only for the walk that reads it by
// prefix (traceblocklive_set).
static std::string blocklivetext;
std::vector<std::string_view> blocklivekeys;

static int traceblocklive(const std::vector<unsigned char> &flags) {
  // Sized first, so that the text stays in place under its keys.
  size_t size = 0, keys = 0;
  for (int r = 0; r < tracecount(); ++r)
    if (flags[r] & 4) size += tracenames.len[size_t(tracebyrank[r])] + 1, ++keys;
  blocklivetext.clear();
  blocklivetext.reserve(size);
  blocklivekeys.clear();
  blocklivekeys.reserve(keys);
  for (int r = 0; r < tracecount(); ++r) {
    if (!(flags[r] & 4)) continue;
    std::string_view name = tracename(tracebyrank[r]);
    blocklivekeys.emplace_back(blocklivetext.data() + blocklivetext.size(), name.size());
    blocklivetext += name;
    blocklivetext += '\0';
  }
  return 1;
}

int traceblocklive_set() {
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
std::vector<std::string_view> valuekeys;

static int tracefind(int i) {
  while (traceroot[i] != i) i = traceroot[i] = traceroot[traceroot[i]];
  return i;
}

// The nodes are numbered by variable and line, which keeps the unions
// near each other; what goes by rank (the start nodes in byte order, the
// keys) reads a byte of flags per rank and the value of each node, made in
// node order first.
static int tracenumber() {
  int count = tracecount();
  std::vector<unsigned char> dead(count);
  // By rank: the origin (1 an assignment, 2 a read), 4 a live entry, 8 dead.
  std::vector<unsigned char> flags(count);
  for (int i = 0; i < count; ++i) {
    dead[i] = traceentry[i] && traceapplied[i] && !tracelive[i];
    flags[tracerankof[i]] =
        static_cast<unsigned char>(traceorigin[i] | tracelive[i] << 2 | dead[i] << 3);
  }
  forget(&tracerankof);
  if (!traceblocklive(flags)) return 0;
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
  for (int i = 0; i < count; ++i) tracefind(i);
  // What follows reads only the names, the ranks and the roots.
  traceedgesforget();
  tracesforget();
  // The number of each component, by its root.
  std::vector<int> number(count, -1);
  int counter = 0;
  for (int pass = 0; pass < 3; ++pass) {
    unsigned char want = pass < 2 ? static_cast<unsigned char>(pass + 1) : 4;
    unsigned char mask = pass < 2 ? 3 : 4;
    for (int r = 0; r < count; ++r) {
      if ((flags[r] & mask) != want) continue;
      int root = traceroot[tracebyrank[r]];
      if (number[root] < 0) number[root] = counter++;
    }
  }
  // The value of each node, -1 for none, in place of the numbers by root:
  // a root keeps its own number (a dead node is a root alone).
  for (int i = 0; i < count; ++i) number[i] = dead[i] ? -1 : number[traceroot[i]];
  forget(&traceroot);
  forget(&dead);
  // values: the keys {node}:{number}, in byte order, into valuekeys.
  // The keys of the nodes in rank order are in order too, but for a node
  // and the nodes that extend it (which follow it): ":" may sort after the
  // byte that extends it. So the keys are sorted within each run of a node
  // and the nodes that extend it; runs keep their order.
  // A key is a name (the names hold a NUL each), ":", at most 20 digits
  // and a NUL.
  size_t room = tracenames.text.size() + size_t(count) * 21;
  tracevaluetext = std::make_unique_for_overwrite<char[]>(room);
  char *out = tracevaluetext.get();
  valuekeys.clear();
  valuekeys.reserve(
      size_t(std::count_if(number.begin(), number.end(), [](int k) { return k >= 0; })));
  std::vector<std::pair<size_t, size_t>> runs;  // of more than one key
  size_t run = 0;
  std::string_view first;
  for (int r = 0; r < count; ++r) {
    if (flags[r] & 8) continue;
    if (r + 16 < count) {
      size_t ahead = size_t(tracebyrank[r + 16]);
      __builtin_prefetch(&number[ahead]);
      __builtin_prefetch(&tracenames.at[ahead]);
      __builtin_prefetch(&tracenames.len[ahead]);
    }
    int i = tracebyrank[r];
    int k = number[i];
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

void numbering() {
  clear(&traced);
  clear(&totrace);
  if (!tracenumber()) nomem();
  traceforget();
  tracesforget();
  forget(&traceroot);
}

// Looks up the value of the node {pre}{var} into out: the least key of
// values with that prefix, as the set would give it.
int valueof(str0 *out, str0 *pre, str0 *var) {
  if (!copy(&key, pre) || !cat(&key, var) || !catc(&key, ":")) return -1;
  std::string_view prefix = part(&key);
  auto found = std::lower_bound(valuekeys.begin(), valuekeys.end(), prefix);
  if (found == valuekeys.end() || !found->starts_with(prefix)) return 0;
  std::string_view rest = found->substr(prefix.size());
  return str0_copycl(out, nullptr, rest.data(), int64_t(rest.size())) ? 1 : -1;
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetnumbering() {
  wipeall(&blocklivekeys, &blocklivetext, &traceroot, &tracevaluetext, &valuekeys);
}
