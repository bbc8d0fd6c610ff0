// corla-regs, numbering (shipped engine): a number for every value.
// Requires: the trace graph (06-tracegraph.cpp) with the flags that tracing
// sets (TRACE_APPLIED, TRACE_LIVE).
// Provides: blocklive and values as tables in byte order (blockliveplaces,
// allocvaluekeys; blocklive as a set only on demand; values as views,
// valuekeys, for the trace view), valueof; releases the graph.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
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
// (blockliveplaces): the later passes only read them, in order, and the set
// is built only for the walk that reads it by prefix (traceblocklive_set).
// Every live entry has a value, so its key is the head of the key of that
// value, {node}:{number}, and the entry is held as the place of that key in
// allocvaluekeys.
std::vector<uint32_t> blockliveplaces;

int traceblocklive_set() {
  tracebuild_start(&blocklive);
  std::string text;  // the key with a NUL after it
  for (uint32_t at : blockliveplaces)
    if (!tracebuild_add(text.assign(blocklivekey(allocvaluekeys[at])).c_str())) return 0;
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


// The keys of values, each followed by a NUL: in the room of tables of the
// graph and the numbering read no more (their pages are in memory already),
// held here, then in fresh blocks (written in place, not cleared first).
static std::vector<std::vector<int>> tracevaluelent;
static std::vector<std::unique_ptr<char[]>> tracevaluetext;

// The keys of values in byte order, into those blocks (allocvaluekeys,
// engine.h). Every pass after the numbering only reads values, in order or
// by prefix, so this engine keeps them so rather than in a set; as views
// (valuekeys) only for the trace view.
std::vector<std::string_view> valuekeys;

// The keys of values come in the order of their names, which is theirs
// but for a name and the names that extend it (which follow it): the key
// {name}:{number} sorts after the keys of those whose next byte is below
// ":" and before the others. So each key waits, on a stack of the names
// that the names after it extend (tracevaluewait), until a name comes that
// does not extend it or extends it by a byte above ":"; every name below
// the top of the stack is extended by the one above it by a byte below ":",
// so only the top can be done by such a byte. A name extended by ":"
// itself is ordered by the numbers too: then the keys are sorted whole.
// The key of a live entry takes its place when it goes to allocvaluekeys:
// live is its entry in blockliveplaces, else -1. place: the key's place
// in the blocks (valuekeytable).
struct tracevaluewaiting {
  const char *key;
  size_t namelen;
  int64_t live;
  uint32_t place;
};
static std::vector<tracevaluewaiting> tracevaluewait;
static int tracevaluecolon;  // some name is extended by ":"

static void tracevalueorder_start() {
  tracevaluewait.clear();
  tracevaluecolon = 0;
}

// Where the keys go as they are done, held apart from the tables while
// the keys are written: the places in order (count of them so far) and
// the places of the live entries.
struct tracevalueout {
  int *places;
  size_t count;
  uint32_t *live;
};

// A waiting key goes to allocvaluekeys.
static inline void tracevalueorder_push(tracevalueout *o, const tracevaluewaiting &w) {
  if (w.live >= 0) o->live[w.live] = uint32_t(o->count);
  o->places[o->count++] = int(w.place);
}

// The key of the next name in byte order, its name the first namelen bytes.
static inline void tracevalueorder_add(tracevalueout *o, const char *key, size_t namelen,
                                       int64_t live, uint32_t place) {
  while (!tracevaluewait.empty()) {
    const tracevaluewaiting &top = tracevaluewait.back();
    if (namelen > top.namelen && std::memcmp(key, top.key, top.namelen) == 0) {
      char next = key[top.namelen];
      if (next == ':') tracevaluecolon = 1;
      if (static_cast<unsigned char>(next) <= ':') break;
    }
    tracevalueorder_push(o, top);
    tracevaluewait.pop_back();
  }
  tracevaluewait.push_back({key, namelen, live, place});
}

// The keys hold no NUL but the one after each, so strcmp orders them as
// bytes.
static void tracevalueorder_end(tracevalueout *o) {
  for (; !tracevaluewait.empty(); tracevaluewait.pop_back())
    tracevalueorder_push(o, tracevaluewait.back());
  forget(&tracevaluewait);
  allocvaluekeys.count = o->count;
  if (tracevaluecolon) {
    // The places sorted, and the places of the live entries moved with them.
    std::vector<uint32_t> order(allocvaluekeys.size());
    for (size_t at = 0; at < order.size(); ++at) order[at] = uint32_t(at);
    std::sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) {
      return std::strcmp(allocvaluekeys[a], allocvaluekeys[b]) < 0;
    });
    std::vector<int> sorted(order.size());
    std::vector<uint32_t> moved(order.size());
    for (size_t at = 0; at < order.size(); ++at) {
      sorted[at] = allocvaluekeys.at[order[at]];
      moved[order[at]] = uint32_t(at);
    }
    std::copy(sorted.begin(), sorted.end(), allocvaluekeys.at.begin());
    for (uint32_t &at : blockliveplaces) at = moved[at];
  }
  valuekeys.clear();
  if (traceviewing)
    for (size_t at = 0; at < allocvaluekeys.size(); ++at) valuekeys.push_back(allocvaluekeys[at]);
}

static int tracefind(int i) {
  while (traceroot[i] != i) i = traceroot[i] = traceroot[traceroot[i]];
  return i;
}

// The nodes are numbered by variable and line, which keeps the unions
// near each other; what goes by rank (the start nodes in byte order, the
// keys) reads a byte of flags per rank and the value of each node, made in
// node order first. The tables of the graph that the numbering reads last
// lend their room to those it makes (their pages are in memory already,
// where new tables would be fresh pages): the ranks to the union-find, the
// edges' starts to the values. The dead entries are marked among the flags
// of the nodes.
// The flags by rank of the numbering for each byte of flags of a node
// (once its dead mark is made).
static constexpr auto tracenumberflags = [] {
  std::array<unsigned char, 256> flags{};
  for (int f = 0; f < 256; ++f)
    flags[size_t(f)] = static_cast<unsigned char>(
        (f & TRACE_ASSIGNMENT ? 1 : f & TRACE_READS ? 2 : 0) | (f & TRACE_LIVE ? 4 : 0) |
        (f & TRACE_DEAD ? 8 : 0));
  return flags;
}();

static int tracenumber() {
  int count = tracecount();
  // By rank: the origin (1 an assignment, 2 a read), 4 a live entry, 8 dead.
  std::vector<unsigned char> flags(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    unsigned char &f = tracekind[size_t(i)];
    if ((f & (TRACE_ENTRY | TRACE_APPLIED | TRACE_LIVE)) == (TRACE_ENTRY | TRACE_APPLIED))
      f |= TRACE_DEAD;
    flags[size_t(tracerankof[i])] = tracenumberflags[f];
  }
  traceroot.swap(tracerankof);
  forget(&tracerankof);
  for (int i = 0; i < count; ++i) traceroot[i] = i;
  for (int i = 0; i < count; ++i) {
    if (traceflag(i, TRACE_DEAD)) continue;
    // The crossings of a node count only once it is in place (as links).
    int linked = traceflag(i, TRACE_APPLIED);
    for (int e = tracesuccbegin[i]; e < tracesuccbegin[i + 1]; ++e) {
      int w = tracesucc[e];
      if (w < 0 && !linked) continue;
      w &= TRACE_NODE;
      if (traceflag(w, TRACE_DEAD)) continue;
      int a = tracefind(i), b = tracefind(w);
      if (a != b) traceroot[std::max(a, b)] = std::min(a, b);
    }
  }
  for (int i = 0; i < count; ++i) tracefind(i);
  // The number of each component, by its root.
  std::vector<int> number;
  number.swap(tracesuccbegin);
  number.resize(size_t(count));
  std::fill(number.begin(), number.end(), -1);
  // What follows reads only the names, the ranks and the roots; the edges
  // lend their room to the keys.
  tracevaluelent.clear();
  for (std::vector<int> *table : {&tracesucc, &tracepred})
    tracevaluelent.push_back(std::move(*table));
  traceedgesforget();
  tracesforget();
  // The root of each rank, in the room of the nodes by rank (read no more
  // once it is made): the passes by rank read it in order.
  std::vector<int> rootof;
  rootof.swap(tracebyrank);
  for (int r = 0; r < count; ++r) {
    if (r + 16 < count) __builtin_prefetch(&traceroot[size_t(rootof[size_t(r) + 16])]);
    rootof[r] = traceroot[rootof[r]];
  }
  // Each pass passes over eight flags at once where none has the bit of
  // what it numbers (the origins are one bit each).
  int counter = 0;
  for (int pass = 0; pass < 3; ++pass) {
    unsigned char want = pass < 2 ? static_cast<unsigned char>(pass + 1) : 4;
    unsigned char mask = pass < 2 ? 3 : 4;
    uint64_t eight = uint64_t(want) * 0x0101010101010101u;
    for (int r = 0; r < count;) {
      if (r + 8 <= count) {
        uint64_t word;
        std::memcpy(&word, flags.data() + r, 8);
        if (!(word & eight)) {
          r += 8;
          continue;
        }
      }
      for (int stop = std::min(r + 8, count); r < stop; ++r) {
        if ((flags[r] & mask) != want) continue;
        int root = rootof[r];
        if (number[root] < 0) number[root] = counter++;
      }
    }
  }
  // The value of a node not dead is the number of its root, -1 for none; a
  // dead node is passed over by its flag. The value of each rank takes the
  // place of its root, and the numbers by root, read no more, lend their
  // room to the keys too.
  for (int r = 0; r < count; ++r) {
    if (r + 16 < count) __builtin_prefetch(&number[size_t(rootof[size_t(r) + 16])]);
    rootof[r] = number[rootof[r]];
  }
  tracevaluelent.push_back(std::move(traceroot));
  tracevaluelent.push_back(std::move(number));
  forget(&traceroot);
  forget(&number);
  // values: the keys {node}:{number}, in byte order, into allocvaluekeys
  // (the names hold a NUL each, for the NUL of each key; ":" and the
  // digits of the numbers, and 16 bytes more that a name may write), and
  // the live entries, the head of each key, into blockliveplaces.
  size_t digits = linenumberdigits(size_t(std::max(counter, 1)));
  size_t room = tracenamesize + size_t(count) * (1 + digits) + 16;
  size_t lent = 0;  // the lent tables taken so far
  char *out = nullptr, *end = nullptr, *block = nullptr;
  // The places of the keys, in the room of the roots by rank: the place of
  // a key goes in at most at the rank being read, once its root is read.
  allocvaluekeys = valuekeytable();
  allocvaluekeys.at = std::move(rootof);
  forget(&rootof);
  const int *valueat = allocvaluekeys.at.data();
  size_t blocks = 0;  // the blocks taken so far
  uint32_t blockplace = 0;  // the place of the start of the last one
  tracevaluetext.clear();
  blockliveplaces.assign(
      size_t(std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return f & 4; })), 0);
  size_t live = 0;
  tracevalueout order{allocvaluekeys.at.data(), 0, blockliveplaces.data()};
  tracevalueorder_start();
  for (int r = 0; r < count; ++r) {
    if (flags[r] & 8) continue;
    int k = valueat[size_t(r)];
    if (k < 0) continue;
    // The name, 16 bytes more that it may write, ":", the number and a NUL;
    // the name is written at once where the block has room for all that,
    // else the block is changed first.
    char *key = out;
    size_t have = size_t(end - out);
    char *name = have >= digits + 2 ? tracerankname_writein(r, out, have - digits - 2) : nullptr;
    if (!name) {
      size_t need = tracerankname_size(r) + 16 + 1 + digits + 1;
      if (need > valuekeytable::blocksize) nomem();
      while (size_t(end - out) < need) {
        if (blocks == valuekeytable::blockmost) nomem();
        if (lent < tracevaluelent.size()) {
          std::vector<int> &table = tracevaluelent[lent++];
          out = reinterpret_cast<char *>(table.data());
          end = out + std::min(table.size() * sizeof(int), valuekeytable::blocksize);
        } else {
          // Room for every key, as a block holds it (pages not written are
          // not taken).
          size_t size = std::min(room, valuekeytable::blocksize);
          tracevaluetext.push_back(std::make_unique_for_overwrite<char[]>(size));
          out = tracevaluetext.back().get();
          end = out + size;
        }
        allocvaluekeys.blocks[blocks] = out;
        blockplace = uint32_t(blocks++ << valuekeytable::blockbits);
        block = out;
      }
      key = out;
      name = tracerankname_write(r, out);
    }
    uint32_t place = blockplace | uint32_t(key - block);
    out = name;
    size_t namelen = size_t(out - key);
    *out++ = ':';
    out = valuenumbertext(uint32_t(k), out);
    tracevalueorder_add(&order, key, namelen, flags[r] & 4 ? int64_t(live++) : -1, place);
    *out++ = '\0';
  }
  blockliveplaces.resize(live);
  tracevaluelent.resize(lent);  // those not taken go
  tracevalueorder_end(&order);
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
  size_t begin = 0, end = allocvaluekeys.size();
  while (begin < end) {
    size_t half = begin + (end - begin) / 2;
    if (std::string_view(allocvaluekeys[half]) < prefix)
      begin = half + 1;
    else
      end = half;
  }
  if (begin == allocvaluekeys.size() || !std::string_view(allocvaluekeys[begin]).starts_with(prefix))
    return 0;
  std::string_view rest = std::string_view(allocvaluekeys[begin]).substr(prefix.size());
  return str0_copycl(out, nullptr, rest.data(), int64_t(rest.size())) ? 1 : -1;
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetnumbering() {
  wipeall(&blockliveplaces, &traceroot, &tracevaluecolon, &tracevaluelent, &tracevaluetext,
          &tracevaluewait,
          &valuekeys);
}
