// corla-regs, tracing (shipped engine): the three modes of traceassignment.
// Requires: the trace graph (06-tracegraph.cpp), assignments and reads
// (blocks).
// Provides: finalreads, blockvisiblekeys; the flags TRACE_APPLIED and
// TRACE_LIVE of the nodes (engine.h) for the numbering, which makes
// blocklive of them; keepsets = 0.
//
// Why the order is the reference's: a literal trace (ref/tracing.cpp) takes
// the smallest key of its work set first, and that order decides which block
// entries a trace from an unassigned value makes visible before it meets a
// read, hence the dead entries, the values and their registers. Here every
// node has the rank of its name in byte order beside its number (tracerank),
// so comparing ranks is comparing keys: the smallest-first order becomes the
// levels below (tracelevels, tracechain), and the traces of modes 1 and 2
// start in rank order. tests/tracing/engines.py checks the two agree.
//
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
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <queue>
#include <string_view>
#include <utility>
#include <vector>

#include "engine.h"
#include "wipe.h"

// The shipped engine does not read the sets that only the literal tracing
// walks.
const int keepsets = 0;

critbit0 finalreads, blockvisible, blocklive;

static int traceassignment_state;
// Sets of nodes (or ranks), a bit each (tracebitset).
static tracebitset tracereached;  // in the closure of the assignments
static tracebitset tracereaches;  // a non-read node that reaches a read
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
// tracelevels). Levels are ranks of nodes in byte order.
static std::vector<int> tracelevel, traceflooded;
static std::vector<int> tracework;
static std::vector<int> tracecompletework;  // components just complete (tracecompleted)

// Reads: the non-read nodes from which a read is reachable through non-read
// nodes, found backwards from every read.
static void tracebackward() {
  int count = tracecount();
  tracework.clear();
  for (int i = 0; i < count; ++i)
    if (tracekindof(i) == TRACE_READ) tracework.push_back(i);
  while (!tracework.empty()) {
    int t = tracework.back();
    tracework.pop_back();
    for (int e = tracepredbegin[t]; e < tracepredbegin[t + 1]; ++e) {
      int p = tracepred[e];
      if (tracekindof(p) == TRACE_READ || tracebitset_has(tracereaches, p)) continue;
      tracebitset_set(&tracereaches, p);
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
    if (tracekindof(root) == TRACE_READ || index[root] >= 0) continue;
    index[root] = low[root] = counter++;
    stack.push_back(root);
    calls.emplace_back(root, tracesuccbegin[root]);
    while (!calls.empty()) {
      int u = calls.back().first;
      int e = calls.back().second;
      if (e < tracesuccbegin[u + 1]) {
        calls.back().second = e + 1;
        int w = tracesuccnode(e);
        if (tracekindof(w) == TRACE_READ) continue;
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
        if (tracekindof(x) == TRACE_BOUNDARY && !traceflag(x, TRACE_APPLIED)) ++pending;
        for (int f = tracesuccbegin[x]; f < tracesuccbegin[x + 1]; ++f) {
          int w = tracesuccnode(f);
          int d = tracekindof(w) == TRACE_READ ? c : tracecomponent[w];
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
  std::vector<int> &work = tracecompletework;
  work.assign(1, c);
  while (!work.empty()) {
    c = work.back();
    work.pop_back();
    tracecomplete[c] = 1;
    for (int m = tracememberbegin[c]; m < tracememberbegin[c + 1]; ++m) {
      int w = tracemember[m];
      for (int e = tracepredbegin[w]; e < tracepredbegin[w + 1]; ++e) {
        int p = tracepred[e];
        if (tracekindof(p) == TRACE_READ) continue;
        int d = tracecomponent[p];
        if (d != c && --tracepending[d] == 0) work.push_back(d);
      }
    }
  }
}

// blockvisible while mode 2 walks it, by rank: the keys of the set
// (tracevisibleset) and those the walk is still to visit or has visited
// (tracevisiblewalk), one bit per rank, and the rank of the key the walk is
// at. The walk of a crit-bit set reads each link only when it goes down it,
// so a key inserted while the walk is at the key c is visited exactly when
// it lands on a link not read yet: when it sorts after c and the subtree it
// joins (the keys that share with it as many leading bits as any key of the
// set does) lies wholly after c, that is when c shares fewer leading bits
// with it than that.
static tracebitset tracevisibleset, tracevisiblewalk;
static int tracevisibleat;
std::vector<std::string_view> blockvisiblekeys;
static std::string blockvisibletext;
static std::string tracebuildname;  // the name of a node, made for a key


// The number of leading bits that the names of the ranks a and b share, as
// the crit-bit set compares keys (bytes from the first, each from its top
// bit; a key shorter than the other as if followed by NUL bytes).
static std::string tracesharedname[2];  // the names compared, made there
static int tracesharedbits(int a, int b) {
  auto bytes = [](int r, std::string *buf) {
    return reinterpret_cast<const unsigned char *>(tracerankname(r, buf).data());
  };
  const unsigned char *x = bytes(a, &tracesharedname[0]), *y = bytes(b, &tracesharedname[1]);
  int i = 0;
  while (x[i] == y[i]) ++i;
  return i * 8 + std::countl_zero(static_cast<unsigned char>(x[i] ^ y[i]));
}

// The nearest rank of the set below r (-1 for none) or above it (count).
static int tracevisiblenear(int r, int step) {
  int count = tracecount();
  for (r += step; r >= 0 && r < count; r += step) {
    uint64_t word = tracevisibleset.words[size_t(r) >> 6];
    if (!word) {
      r = step > 0 ? (r | 63) : (r & ~63);
      continue;
    }
    if (word >> (r & 63) & 1) return r;
  }
  return r < 0 ? -1 : count;
}

// The block entry i joins blockvisible during the walk of mode 2.
static void tracevisibleinsert(int i) {
  int k = tracerankof[i];
  int below = tracevisiblenear(k, -1), above = tracevisiblenear(k, 1);
  int shared = -1;
  if (below >= 0) shared = tracesharedbits(below, k);
  if (above < tracecount()) shared = std::max(shared, tracesharedbits(above, k));
  tracebitset_set(&tracevisibleset, k);
  if (k > tracevisibleat && tracesharedbits(tracevisibleat, k) < shared)
    tracebitset_set(&tracevisiblewalk, k);
}

// Puts the block entry of the boundary node i in place; its crossings now
// count as links (the numbering follows them). Nothing reads blockvisible
// before its walk in mode 2, so until then the entries in place wait and go
// in together (tracevisible); in mode 2 they go in at once, for the walk.
static int traceapply(int i) {
  if (traceflag(i, TRACE_APPLIED)) return 1;
  tracekind[size_t(i)] |= TRACE_APPLIED;
  if (traceflag(i, TRACE_ENTRY) && traceassignment_state == 2) tracevisibleinsert(i);
  if (tracecyclesfound && --tracepending[tracecomponent[i]] == 0)
    tracecompleted(tracecomponent[i]);
  return 1;
}

// Mode 0 from the assignment s: everything reachable from it.
static int traceforward(int s) {
  if (tracebitset_has(tracereached, s)) return 1;
  tracebitset_set(&tracereached, s);
  tracework.assign(1, s);
  while (!tracework.empty()) {
    int u = tracework.back();
    tracework.pop_back();
    if (tracekindof(u) == TRACE_BOUNDARY && !traceapply(u)) return 0;
    for (int e = tracesuccbegin[u]; e < tracesuccbegin[u + 1]; ++e) {
      int w = tracesuccnode(e);
      if (tracebitset_has(tracereached, w)) continue;
      tracebitset_set(&tracereached, w);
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

// The levels of the nodes (as ranks; the number of nodes for none), found
// when a trace first needs them.
static void tracelevels() {
  int count = tracecount();
  tracelevel.assign(count, count);
  traceflooded.assign(count, -1);
  // Backwards from the reads, lowest level first.
  std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>,
                      std::greater<std::pair<int, int>>>
      queue;
  for (int t = 0; t < count; ++t) {
    if (tracekindof(t) != TRACE_READ) continue;
    int rank = tracerankof[t];
    for (int e = tracepredbegin[t]; e < tracepredbegin[t + 1]; ++e) {
      int p = tracepred[e];
      if (tracekindof(p) == TRACE_READ || tracelevel[p] <= rank) continue;
      tracelevel[p] = rank;
      queue.emplace(rank, p);
    }
  }
  while (!queue.empty()) {
    auto [level, w] = queue.top();
    queue.pop();
    if (level != tracelevel[w]) continue;
    level = std::max(level, tracerankof[w]);
    for (int e = tracepredbegin[w]; e < tracepredbegin[w + 1]; ++e) {
      int p = tracepred[e];
      if (tracekindof(p) == TRACE_READ || tracelevel[p] <= level) continue;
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
    int w = tracesuccnode(e);
    int via = tracekindof(w) == TRACE_READ ? tracerankof[w] : std::max(tracerankof[w], tracelevel[w]);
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
    if (tracekindof(u) == TRACE_BOUNDARY && !traceapply(u)) return 0;
    for (int e = tracesuccbegin[u]; e < tracesuccbegin[u + 1]; ++e) {
      int w = tracesuccnode(e);
      if (tracekindof(w) == TRACE_READ || tracerankof[w] >= level || traceflooded[w] >= level ||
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
    s = tracebyrank[level];
    if (tracekindof(s) == TRACE_READ || tracecomplete[tracecomponent[s]]) return 1;
    level = tracelevel[s];
  }
}

// Whether the read s is final: no successor is a read or reaches one, and s
// lies on no cycle of non-read nodes.
static int tracefinal(int s) {
  if (tracekindof(s) != TRACE_READ) tracecycles();
  for (int e = tracesuccbegin[s]; e < tracesuccbegin[s + 1]; ++e) {
    int w = tracesuccnode(e);
    if (tracekindof(w) == TRACE_READ || tracebitset_has(tracereaches, w)) return 0;
    if (tracekindof(s) != TRACE_READ && tracecomponent[w] == tracecomponent[s]) return 0;
  }
  return 1;
}

// Whether every boundary node that a trace from s can take is in place.
// A node in the closure of the assignments reaches only nodes in place.
static int tracequiet(int s) {
  if (tracekindof(s) != TRACE_READ) {
    if (tracebitset_has(tracereached, s)) return 1;
    tracecycles();
    return tracecomplete[tracecomponent[s]];
  }
  for (int e = tracesuccbegin[s]; e < tracesuccbegin[s + 1]; ++e) {
    int w = tracesuccnode(e);
    if (tracekindof(w) == TRACE_READ || tracebitset_has(tracereached, w)) continue;
    tracecycles();
    if (!tracecomplete[tracecomponent[w]]) return 0;
  }
  return 1;
}

// Traces from the read s in mode 1, as the literal trace does; 1 when s
// is final, 0 when not, -1 on failure.
static int tracefromread(int s) {
  // A read whose node is not examined by status (a flag) reaches only
  // nodes of its own variable, none of them examined either: nothing to
  // put in place.
  if (tracekindof(s) == TRACE_READ && !tracequiet(s)) {
    if (tracelevel.empty()) tracelevels();
    if (!tracechain(s, tracestartlevel(s))) return -1;
  }
  return tracefinal(s);
}

// Traces from the block entry s in mode 2 (live or not), as the literal
// trace does.
static int tracefromentry(int s) {
  if (!tracequiet(s)) {
    if (tracelevel.empty()) tracelevels();
    if (!tracechain(s, tracelevel[s])) return 0;
  }
  if (tracebitset_has(tracereaches, s)) tracekind[size_t(s)] |= TRACE_LIVE;
  return 1;
}

// The block entries put in place before mode 2: the keys of blockvisible
// that its walk starts with.
static void tracevisible() {
  int count = tracecount();
  tracebitset_size(&tracevisibleset, size_t(count));
  for (int i = 0; i < count; ++i)
    if (traceflag(i, TRACE_ENTRY) && traceflag(i, TRACE_APPLIED)) tracebitset_set(&tracevisibleset, tracerankof[i]);
  tracevisiblewalk = tracevisibleset;
}

// blockvisible once mode 2 is done, in byte order, each key followed by a
// NUL. Only the trace view reads it; the engine reads the flags of the
// nodes.
static void tracevisiblekeys() {
  if (!traceviewing) return;
  std::vector<size_t> at;
  blockvisibletext.clear();
  for (int r = 0; r < tracecount(); ++r) {
    if (!tracebitset_has(tracevisibleset, r)) continue;
    at.push_back(blockvisibletext.size());
    blockvisibletext += tracerankname(r, &tracebuildname);
    blockvisibletext += '\0';
  }
  blockvisiblekeys.resize(at.size());
  for (size_t k = 0; k < at.size(); ++k)
    blockvisiblekeys[k] = std::string_view(blockvisibletext.data() + at[k]);
}

// The three modes: 0 from every assignment, 1 from every read, 2 over
// blockvisible (which mode 2 may still extend). Modes 0 and 1 take their
// nodes from the graph, which holds every assignment and read of the sets
// with its origin: mode 0 in any order, since what its traces put in place
// is their whole closure; mode 1 in byte order, as the walk of reads does,
// and its final reads go into finalreads in that order. Mode 2 goes through
// the ranks of blockvisible in order, as its walk does, with the keys that
// it inserts as they come (tracevisibleinsert).
void tracing() {
  if (!tracegraph()) nomem();
  int count = tracecount();
  tracebitset_size(&tracereached, size_t(count));
  tracebitset_size(&tracereaches, size_t(count));
  tracebackward();
  traceassignment_state = 0;
  for (int s = 0; s < count; ++s)
    if (traceflag(s, TRACE_ASSIGNMENT) && !traceforward(s)) nomem();
  traceassignment_state = 1;
  tracebuild_start(&finalreads);
  {
    // The reads by rank, a bit each (a word of 64 ranks without one is
    // passed at once).
    tracebitset reads;
    tracebitset_size(&reads, size_t(count));
    for (int s = 0; s < count; ++s)
      if (traceflag(s, TRACE_READS)) tracebitset_set(&reads, tracerankof[s]);
    std::vector<int> byrank;  // the ranks of the reads in order
    for (size_t w = 0; w < reads.words.size(); ++w)
      for (uint64_t word = reads.words[w]; word; word &= word - 1)
        byrank.push_back(int(w * 64) + std::countr_zero(word));
    tracebitset_forget(&reads);
    // The nodes of the reads lie far apart: those ahead are asked for
    // early, their successors once their begins are in.
    size_t n = byrank.size();
    for (size_t k = 0; k < n; ++k) {
      if (k + 16 < n) {
        int ahead = tracebyrank[size_t(byrank[k + 16])];
        __builtin_prefetch(&tracekind[size_t(ahead)]);
        __builtin_prefetch(&tracesuccbegin[size_t(ahead)]);
      }
      if (k + 8 < n) {
        int ahead = tracebyrank[size_t(byrank[k + 8])];
        __builtin_prefetch(tracesucc.data() + tracesuccbegin[size_t(ahead)]);
      }
      int r = byrank[k];
      int final = tracefromread(tracebyrank[r]);
      if (final < 0 || (final && !tracebuild_add(tracerankname(r, &tracebuildname).data())))
        nomem();
    }
  }
  tracevisible();
  traceassignment_state = 2;
  // The walk takes the keys that the traces insert after the one it is at
  // (those of the word at hand too: its bits are read afresh each time).
  for (size_t w = 0; w < tracevisiblewalk.words.size(); ++w) {
    for (int b = 0; b < 64;) {
      uint64_t word = tracevisiblewalk.words[w] >> b;
      if (!word) break;
      b += std::countr_zero(word);
      int r = int(w * 64) + b++;
      tracevisibleat = r;
      if (!tracefromentry(tracebyrank[r])) nomem();
    }
  }
  tracevisiblekeys();
}

// Releases what only the traces read, once the numbering is done.
void tracesforget() {
  tracecyclesfound = 0;
  std::vector<unsigned char>().swap(tracecomplete);
  for (tracebitset *set : {&tracevisibleset, &tracevisiblewalk, &tracereached, &tracereaches})
    tracebitset_forget(set);
  wipeall(&tracebuildname, &tracesharedname[0], &tracesharedname[1]);
  for (auto *vec : {&tracecomponent, &tracememberbegin, &tracemember, &tracepending, &tracelevel,
                    &traceflooded, &tracework, &tracecompletework})
    std::vector<int>().swap(*vec);
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resettracing() {
  wipeall(&blocklive, &blockvisible, &blockvisiblekeys, &blockvisibletext, &finalreads,
          &tracebuildname, &tracesharedname[0], &tracesharedname[1],
          &traceassignment_state, &tracecomplete, &tracecompletework,
          &tracecomponent, &tracecyclesfound, &traceflooded, &tracelevel,
          &tracemember, &tracememberbegin, &tracepending, &tracereached, &tracereaches,
          &tracevisibleat, &tracevisibleset, &tracevisiblewalk, &tracework);
}
