// corla-regs, assignment (shipped engine): the two passes from the entries
// over values, types and registers held by number.
// Requires: entries, nextinsn, blockbegins (entries), blocknodelines
// (blocks), finalreads (tracing), blockliveplaces and allocvaluekeys (numbering),
// vtypes (variables); the walk over the sets (09-allocate.cpp) when a key
// is not of a line.
// Provides: allocations, float80after; the registers of the values and the
// final sets by line (engine.h) for the output.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine.h"
#include "wipe.h"

static int allocate_state;  // 1: the first pass, 2: the second
static str0 vartype;        // the type of a variable, as vtypes has it
static str0 float80reg;     // the register of a float80 value entering or leaving
static str0 gatherline;     // a line of blockbegins or entries, as gathered

// Fast assignment. The sets of conflicts and of barred registers are only
// tested for membership or walked to insert into another set, so neither
// their order nor the way they are held can change a choice, and the live
// sets are only tested, emptied and walked to record conflicts (again into a
// set). Here values, types and registers get numbers in the order they are
// first met, and the live values of each type are held in a list. Two values
// conflict when they are of one type and live together somewhere on the
// walk; the first pass keeps, in place of the pairs, the intervals of the
// walk in which each value is live (a value may be live in several, one for
// each block it enters), and two values conflict exactly when intervals of
// theirs overlap. A register is barred to a value (avoidregs) exactly when a
// value it conflicts with holds it; the intervals of the values of one type
// that hold one register never overlap (the second would have been barred),
// so each register keeps those intervals ordered, and whether it is barred
// to a value is a search there for each interval of the value, or the other
// way round. All nodes of one value belong to one variable (every link that
// numbering follows joins two nodes of one variable), so a live value is in
// the list of that variable's type and no other. The register of a value is
// also kept in the set allocations, which the output reads.

// Value names that are decimal counts below the number of keys of values (as
// the numbering makes them) find their number by index, any other name
// through the hash map. The table by count grows to the largest count
// met, which is the number of values less one, where the keys are many
// more.
struct allochash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
static std::unordered_map<std::string, int, allochash, std::equal_to<>> allocvaluenumbers;
static std::vector<int> allocvaluecounts;  // decimal count -> value number, -1 for none
static size_t allocvaluecountmost;         // names that are counts below it go by count
int allocvaluecolon;                // some value name holds a colon
std::vector<int> allocreg;            // value -> register number, -1 for none
// What the walk keeps of each value, together (the walk meets a value at
// each of them): the type number while it is live, else -1 (livetype);
// its place in the live list of its type (livepos); the type of its
// variable once found, else -3 (type); when it became live, while live
// (livestart); and endedby (below).
struct allocvaluestate {
  int livetype, livepos, type, livestart, endedby;
};
static std::vector<allocvaluestate> allocvaluestates;  // by value
static std::unordered_map<std::string, int> alloctypenumbers;
static std::vector<std::string> alloctypename;
static std::vector<std::vector<int>> alloclive;      // type -> its live values
static std::vector<std::vector<int>> alloctyperegs;  // type -> registers {type}#1, #2, ...
static std::vector<int> alloclivetypes;  // types given live values since the last reset
static std::unordered_map<std::string, int> allocregnumbers;
std::vector<std::string> allocregname;
static std::vector<unsigned char> allocregbusy;  // register -> held by a live value
static std::vector<int> allocbusyregs;           // registers made busy since the last reset

// The first pass records what it does, line by line, as events: the
// resets at block begins, each value that becomes live or dies (with its
// type, and its variable if it is a float80 value), the lines after which
// float80 values are live, and the entries it falls into. Both passes make
// the same walk and build the same live sets, so the second pass is the
// replay of these events (allocate_replay), with no set walked again.
// An event is one word, its kind in the low bits and its operand above: a
// value, a line number (ALLOC_LINENUMBER) or a text. The type of a value
// that becomes live is the one the walk found for it (its type); a
// float80 value that becomes live or dies has kinds of its own, and the
// word after the event names its variable.
enum {
  ALLOC_RESET,
  ALLOC_ALIVE,
  ALLOC_ALIVE80,
  ALLOC_DEAD,
  ALLOC_DEAD80,
  ALLOC_LINE,
  ALLOC_LINENUMBER,
  ALLOC_FALLTHROUGH
};
static const int allockindbits = 3;
static std::vector<uint32_t> allocevents;
static std::vector<std::string> alloctexts;  // the lines and variables the events name
static std::string allocvaluetext;        // the names of the values, one after another
static std::vector<size_t> allocvalueat;  // value -> where its name begins; then the end
static std::vector<unsigned char> alloctypefloat80;     // type -> it is "float80"
static int allocfloat80type = -1;                       // the type "float80" once met

// The intervals of the walk in which a value is live. The time of the walk
// counts the values made live so far in the first pass: a value live from
// the time a to the time b (the count when it dies, or when its block ends)
// overlaps one live from c to d exactly when a < d and c < b. A value still
// live when the walk ends is live to allocforever.
struct allocinterval {
  int start, end;
};
static const int allocforever = 0x7fffffff;
static int alloctime;                      // values made live so far
static std::vector<int> allocendedvalue;   // the value of each interval as it ends
static std::vector<allocinterval> allocended;  // the intervals as they end
// A value live when a block begins and live again before any value dies
// keeps one interval across the block begin: every value made live in
// between is still live when it is, so the joined interval overlaps just
// those that one of the two parts overlaps. Fewer intervals make fewer
// searches. allocresets counts the block begins, allocquiet holds while no
// value has died since the last; a value's interval that the last block
// begin ended is allocended[allocendedat[value]] while endedby of the value
// is allocresets. While quiet, the intervals ended since that block begin
// are the last ones of allocended, each of its own value, so one that is
// joined again leaves the table, the last one taking its place: the table
// holds only intervals that stay ended, not one for every value live at
// every block begin.
static int allocresets, allocquiet;
static std::vector<size_t> allocendedat;
// By value, once the first pass is over: the intervals of value v are
// allocintervals[allocintervalat[v]] up to [allocintervalat[v + 1]], in
// the order of the walk.
static std::vector<size_t> allocintervalat;
static std::vector<allocinterval> allocintervals;

// The registers of one type that the values of that type hold, each with the
// intervals of its holders, ordered by start: by register and type.
static std::unordered_map<uint64_t, int> allocheldindex;
static std::vector<std::map<int, int>> allocheld;

// The registers {type}#{k} of a type that are not busy, so that the lowest
// free one is found without passing over every busy one: those below hw in
// the set free, those from hw on unless in busyhigh. hw passes every
// register chosen so far.
struct allocfreeregs {
  // free: a bit for each k below hw, set when free; each level above has a
  // bit for each word of the one below, set when that word is not 0.
  std::vector<std::vector<uint64_t>> free;
  std::set<int> busyhigh;
  int hw = 0;
};
static std::vector<allocfreeregs> alloctypefree;
// register -> the type t and k - 1 of its name {t}#{k} (k a decimal without
// leading zero), -1 for a name of no such form, -2 not yet looked at.
static std::vector<int> allocregtype, allocregk;

// The count that a value name is: decimal, no leading zero, at most nine
// digits, below allocvaluecountmost; -1 for any other name.
static int64_t allocvaluecount(std::string_view name) {
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return -1;
  int64_t count = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    count = count * 10 + (c - '0');
  }
  return count < int64_t(allocvaluecountmost) ? count : -1;
}

// The number of the value named name, or -1 if it has none.
int allocfindvalue(std::string_view name) {
  int64_t count = allocvaluecount(name);
  if (count >= 0) return size_t(count) < allocvaluecounts.size() ? allocvaluecounts[count] : -1;
  auto found = allocvaluenumbers.find(name);
  return found == allocvaluenumbers.end() ? -1 : found->second;
}

// The number of the value named name if the name is a count (-1 if that
// count has no value), else -2.
int allocfindcount(std::string_view name) {
  int64_t count = allocvaluecount(name);
  if (count < 0) return -2;
  return size_t(count) < allocvaluecounts.size() ? allocvaluecounts[count] : -1;
}

int allocfindcountz(const char *name, size_t *len) {
  size_t i = 0, count = 0;
  for (; i < 10 && uint8_t(name[i] - '0') < 10; ++i) count = count * 10 + size_t(name[i] - '0');
  if (name[i]) {
    *len = i + std::strlen(name + i);
    return -2;
  }
  *len = i;
  if (i == 0 || i > 9 || (i > 1 && name[0] == '0') || count >= allocvaluecountmost) return -2;
  return count < allocvaluecounts.size() ? allocvaluecounts[count] : -1;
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
    if (size_t(count) >= allocvaluecounts.size())
      allocvaluecounts.resize(std::max(size_t(count) + 1, allocvaluecounts.size() * 2), -1);
    allocvaluecounts[count] = val;
  } else {
    allocvaluenumbers.emplace(name, val);
    if (name.find(':') != std::string_view::npos) allocvaluecolon = 1;
  }
  if (allocvalueat.empty()) allocvalueat.push_back(0);
  allocvaluetext.append(name);
  allocvalueat.push_back(allocvaluetext.size());
  allocreg.push_back(-1);
  allocvaluestates.push_back({-1, 0, -3, 0, -1});
  allocendedat.push_back(0);
  return val;
}

static int allocregister(const std::string &name) {
  auto [it, added] = allocregnumbers.try_emplace(name, int(allocregname.size()));
  if (added) {
    allocregname.push_back(name);
    allocregbusy.push_back(0);
    allocregtype.push_back(-2);
    allocregk.push_back(-1);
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

// The register {type}#{k + 1} of the type t. Only the second pass asks, when
// every register that a constraint names is numbered already; a register
// first met here is named by no constraint, so it is left out of the names
// looked up, which would only grow with every register chosen.
static int alloctypereg(int t, size_t k) {
  while (alloctyperegs[t].size() <= k) {
    size_t next = alloctyperegs[t].size();
    std::string name = alloctypename[t] + "#" + std::to_string(next + 1);
    auto found = allocregnumbers.find(name);
    int reg = int(allocregname.size());
    if (found != allocregnumbers.end()) {
      reg = found->second;
    } else {
      allocregname.push_back(std::move(name));
      allocregbusy.push_back(0);
      allocregtype.push_back(t);
      allocregk.push_back(int(next));
    }
    alloctyperegs[t].push_back(reg);
  }
  return alloctyperegs[t][k];
}

// The type of the register reg if its name is {type}#{k} of a type met by
// the walk, with k - 1 in allocregk[reg]; else -1. Found once, the first
// time it is asked (allocregtypefind).
static int allocregtypefind(int reg);
static inline int allocregtypeof(int reg) {
  return allocregtype[reg] != -2 ? allocregtype[reg] : allocregtypefind(reg);
}

static int allocregtypefind(int reg) {
  allocregtype[reg] = -1;
  const std::string &name = allocregname[reg];
  size_t hash = name.rfind('#');
  if (hash == std::string::npos || hash + 1 == name.size() || name[hash + 1] == '0' ||
      name.size() - hash - 1 > 9)
    return -1;
  int k = 0;
  for (size_t i = hash + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    k = k * 10 + (name[i] - '0');
  }
  auto type = alloctypenumbers.find(name.substr(0, hash));
  if (type == alloctypenumbers.end()) return -1;
  allocregk[reg] = k - 1;
  return allocregtype[reg] = type->second;
}

// The bit of k in the free registers of a type, set and cleared.
static void allocfreeset(allocfreeregs *f, size_t k) {
  for (std::vector<uint64_t> &level : f->free) {
    uint64_t &word = level[k / 64];
    int was = word != 0;
    word |= uint64_t(1) << (k % 64);
    if (was) return;
    k /= 64;
  }
}

static void allocfreeclear(allocfreeregs *f, size_t k) {
  for (std::vector<uint64_t> &level : f->free) {
    uint64_t &word = level[k / 64];
    word &= ~(uint64_t(1) << (k % 64));
    if (word) return;
    k /= 64;
  }
}

// The least set bit from k on at the level l, or -1.
static int64_t allocfreenext(const allocfreeregs &f, size_t l, size_t k) {
  const std::vector<uint64_t> &level = f.free[l];
  if (k / 64 >= level.size()) return -1;
  uint64_t word = level[k / 64] & (~uint64_t(0) << (k % 64));
  if (word) return int64_t(k / 64 * 64 + size_t(__builtin_ctzll(word)));
  if (l + 1 == f.free.size()) return -1;
  int64_t next = allocfreenext(f, l + 1, k / 64 + 1);
  if (next < 0) return -1;
  return next * 64 + __builtin_ctzll(level[size_t(next)]);
}

// The register reg becomes busy (on 1) or free (on 0).
static void allocsetbusy(int reg, int on) {
  if (allocregbusy[reg] == on) return;
  allocregbusy[reg] = static_cast<unsigned char>(on);
  if (on) allocbusyregs.push_back(reg);
  int t = allocregtypeof(reg);
  if (t < 0) return;
  allocfreeregs &f = alloctypefree[t];
  int k = allocregk[reg];
  if (k >= f.hw) {
    if (on)
      f.busyhigh.insert(k);
    else
      f.busyhigh.erase(k);
  } else if (on) {
    allocfreeclear(&f, size_t(k));
  } else {
    allocfreeset(&f, size_t(k));
  }
}

// The least k from k0 on for which the register {type}#{k + 1} of the type t
// is not busy.
static int allocfreefrom(int t, int k0) {
  allocfreeregs &f = alloctypefree[t];
  if (k0 < f.hw) {
    int64_t found = allocfreenext(f, 0, size_t(k0));
    if (found >= 0) return int(found);
  }
  int k = std::max(k0, f.hw);
  while (f.busyhigh.count(k)) ++k;
  return k;
}

// The register {type}#{k + 1} of the type t is chosen: hw passes it.
static void allocpassfree(int t, int k) {
  allocfreeregs &f = alloctypefree[t];
  if (size_t(k) >= (f.free.empty() ? 0 : f.free[0].size() * 64)) {
    // Room for twice as many, the levels made again.
    size_t words = std::max<size_t>(1, (size_t(k) + 64) / 64 * 2);
    std::vector<uint64_t> bits = f.free.empty() ? std::vector<uint64_t>() : f.free[0];
    bits.resize(words, 0);
    f.free.clear();
    f.free.push_back(std::move(bits));
    while (f.free.back().size() > 1) {
      const std::vector<uint64_t> &below = f.free.back();
      std::vector<uint64_t> level((below.size() + 63) / 64, 0);
      for (size_t w = 0; w < below.size(); ++w)
        if (below[w]) level[w / 64] |= uint64_t(1) << (w % 64);
      f.free.push_back(std::move(level));
    }
  }
  for (; f.hw <= k; ++f.hw)
    if (!f.busyhigh.erase(f.hw)) allocfreeset(&f, size_t(f.hw));
}

// The intervals of the value val.
static std::pair<const allocinterval *, const allocinterval *> allocintervalsof(int val) {
  if (size_t(val) + 1 >= allocintervalat.size()) return {nullptr, nullptr};
  return {allocintervals.data() + allocintervalat[val],
          allocintervals.data() + allocintervalat[val + 1]};
}

// Whether the interval [start, end) overlaps one of the intervals from begin
// to end, which are ordered and do not overlap.
static int allocmeets(const allocinterval *begin, const allocinterval *end, int start, int stop) {
  const allocinterval *after = std::lower_bound(
      begin, end, start, [](const allocinterval &i, int at) { return i.start < at; });
  if (after != end && after->start < stop) return 1;
  return after != begin && (after - 1)->end > start;
}

static int allocmeetsheld(const std::map<int, int> &held, int start, int stop) {
  auto after = held.lower_bound(start);
  if (after != held.end() && after->first < stop) return 1;
  return after != held.begin() && std::prev(after)->second > start;
}

// The holders of the register reg of the type t, or null if none has it.
static std::map<int, int> *allocheldby(int reg, int t, int add) {
  uint64_t k = uint64_t(uint32_t(reg)) << 32 | uint32_t(t);
  auto found = allocheldindex.find(k);
  if (found != allocheldindex.end()) return &allocheld[size_t(found->second)];
  if (!add) return nullptr;
  allocheldindex.emplace(k, int(allocheld.size()));
  return &allocheld.emplace_back();
}

// A register is barred to a value when a value it conflicts with holds it:
// one that the preallocation or an earlier choice gave it, whose intervals
// overlap those of the value. The smaller side is walked, the other searched.
static int allocbarred(int val, int reg, int t) {
  std::map<int, int> *held = allocheldby(reg, t, 0);
  if (!held) return 0;
  auto [begin, end] = allocintervalsof(val);
  if (size_t(end - begin) <= held->size()) {
    for (const allocinterval *i = begin; i != end; ++i)
      if (allocmeetsheld(*held, i->start, i->end)) return 1;
    return 0;
  }
  for (auto [start, stop] : *held)
    if (allocmeets(begin, end, start, stop)) return 1;
  return 0;
}

// The value val of type t takes the register reg: its intervals join the
// holders of reg.
static void allochold(int val, int reg, int t) {
  auto [begin, end] = allocintervalsof(val);
  if (begin == end) return;
  std::map<int, int> &held = *allocheldby(reg, t, 1);
  for (const allocinterval *i = begin; i != end; ++i) held.emplace(i->start, i->end);
}

// A live value of type float80 enters livefloat80regs, or leaves it.
static int allocfloat80(int reg, int entering) {
  if (!copyc(&float80reg, allocregname[reg].c_str()) || !float80entry(&float80reg)) return 0;
  if (entering) return insert(&livefloat80regs, &key) != 0;
  erase(&livefloat80regs, &key);
  return 1;
}

static int alloctext(std::string_view s) {
  alloctexts.emplace_back(s);
  return int(alloctexts.size()) - 1;
}

// An event of the kind with its operand; an operand too large for a word
// (more values or texts than memory holds) fails as memory does.
static inline void allocevent(int kind, uint64_t operand) {
  if (operand >> (32 - allockindbits)) [[unlikely]]
    nomem();
  allocevents.push_back(uint32_t(operand << allockindbits | uint64_t(kind)));
}

// The types of the variables met so far: a type number, or -2 for "flags".
static std::unordered_map<std::string, int, allochash, std::equal_to<>> allocvartypes;

// The type of the variable var, as typeofvar finds it: a type number, -2 for
// "flags", -1 for none or failure.
static int allocvartype(std::string_view var) {
  auto found = allocvartypes.find(var);
  if (found != allocvartypes.end()) return found->second;
  if (!joinparts(&key, {var, ":"}) || first(&vtypes, &vartype, &key) != 1) return -1;
  int t = str0_equalc(&vartype, "flags") ? -2 : alloctype(&vartype);
  allocvartypes.emplace(var, t);
  return t;
}

// The value val, of a node of the variable var, becomes live.
static int allocalive(int val, std::string_view var) {
  allocvaluestate &v = allocvaluestates[val];
  if (v.livetype >= 0) return 1;
  // The nodes of a value are of one variable, so its type is found once.
  int t = v.type;
  if (t == -3) {
    t = allocvartype(var);
    if (t == -1) return -1;
    v.type = t;
  }
  if (t == -2) return 1;
  std::vector<int> &live = alloclive[t];
  if (live.empty()) alloclivetypes.push_back(t);
  if (allocquiet && v.endedby == allocresets) {
    size_t at = allocendedat[val], last = allocended.size() - 1;
    v.livestart = allocended[at].start;
    if (at != last) {
      int moved = allocendedvalue[last];
      allocended[at] = allocended[last];
      allocendedvalue[at] = moved;
      allocendedat[size_t(moved)] = at;
    }
    allocended.pop_back();
    allocendedvalue.pop_back();
    v.endedby = -1;
  } else {
    v.livestart = alloctime;
  }
  ++alloctime;
  v.livetype = t;
  v.livepos = int(live.size());
  live.push_back(val);
  allocevent(alloctypefloat80[t] ? ALLOC_ALIVE80 : ALLOC_ALIVE, uint64_t(val));
  if (alloctypefloat80[t]) allocevents.push_back(uint32_t(alloctext(var)));
  return 1;
}

// The value of the node allocnodeprefix + allocvar becomes live.
int allocate_alive() {
  if (valueof(&nodevalue, &allocnodeprefix, &allocvar) != 1) return -1;
  return allocalive(allocvalue(part(&nodevalue)), part(&allocvar));
}

// The live interval of the value val ends now.
static void allocend(int val) {
  allocvaluestates[val].endedby = -1;
  allocendedat[val] = allocended.size();
  allocendedvalue.push_back(val);
  allocended.push_back({allocvaluestates[val].livestart, alloctime});
}

// The value val, of a final read of the variable var, dies.
static int allocdead(int val, std::string_view var) {
  int t = allocvaluestates[val].livetype;
  if (t < 0) return 1;
  std::vector<int> &live = alloclive[t];
  int last = live.back();
  live[allocvaluestates[val].livepos] = last;
  allocvaluestates[last].livepos = allocvaluestates[val].livepos;
  live.pop_back();
  allocvaluestates[val].livetype = -1;
  allocend(val);
  allocquiet = 0;
  if (allocvartype(var) == -1) return -1;
  allocevent(alloctypefloat80[t] ? ALLOC_DEAD80 : ALLOC_DEAD, uint64_t(val));
  if (alloctypefloat80[t]) allocevents.push_back(uint32_t(alloctext(var)));
  return 1;
}

// The value of the final read allocnodeprefix + allocvar dies.
int allocate_dead() {
  if (valueof(&nodevalue, &allocnodeprefix, &allocvar) != 1) return -1;
  return allocdead(allocvalue(part(&nodevalue)), part(&allocvar));
}

// A block begins: nothing is live.
void allocate_reset() {
  ++allocresets;
  allocquiet = 1;
  for (int t : alloclivetypes) {
    for (int val : alloclive[t]) {
      allocvaluestates[val].livetype = -1;
      allocend(val);
      allocvaluestates[val].endedby = allocresets;
    }
    alloclive[t].clear();
  }
  alloclivetypes.clear();
  for (int reg : allocbusyregs) allocsetbusy(reg, 0);
  allocbusyregs.clear();
  clear(&livefloat80regs);
  if (allocate_state == 1) allocevent(ALLOC_RESET, 0);
}

// After allocline: float80 values are live, so the second pass records them.
int allocate_float80after() {
  auto found = alloctypenumbers.find("float80");
  if (found != alloctypenumbers.end() && !alloclive[found->second].empty())
    allocevent(ALLOC_LINE, uint64_t(alloctext(part(&allocline))));
  return 1;
}

// Second pass: the value val of type t becomes live and holds a register;
// var names its variable if it is a float80 value.
static int allocate_take(int val, int t, int var) {
  int reg = allocreg[val];
  // nodevalue and allocvar name the value and its variable for the keys made below: only
  // a float80 value or a value given its register here makes one.
  if (var >= 0 || reg < 0) {
    std::string_view name = allocvaluename(val);
    if (!str0_copycl(&nodevalue, nullptr, name.data(), int64_t(name.size()))) return 0;
  }
  if (var >= 0 && !copyc(&allocvar, alloctexts[var].c_str())) return 0;
  if (reg >= 0) {
    if (allocregbusy[reg]) {
      if (!copyc(&outputline, "error:internal register misassignment:") ||
          !catc(&outputline, allocregname[reg].c_str()))
        return 0;
      str0_putline(&outputline);
    }
    allocsetbusy(reg, 1);
    return var < 0 || allocfloat80(reg, 1);
  }
  // The lowest-numbered register of the type that is free for the value:
  // the least one not busy, unless a value it conflicts with holds it.
  int k = allocfreefrom(t, 0);
  for (;;) {
    reg = alloctypereg(t, size_t(k));
    if (!allocbarred(val, reg, t)) break;
    k = allocfreefrom(t, k + 1);
  }
  allocpassfree(t, k);
  allocsetbusy(reg, 1);
  allochold(val, reg, t);
  if (var >= 0 && !allocfloat80(reg, 1)) return 0;
  allocreg[val] = reg;
  if (!join2c(&key, &nodevalue, ":") || !catc(&key, allocregname[reg].c_str()) ||
      !insert(&allocations, &key))
    return 0;
  return 1;
}

// The second pass: the events of the first, replayed.
static int allocate_replay() {
  const std::vector<uint32_t> &e = allocevents;
  for (size_t i = 0; i < e.size();) {
    uint32_t event = e[i++];
    int operand = int(event >> allockindbits);
    uint32_t kind = event & ((1u << allockindbits) - 1);
    switch (kind) {
      case ALLOC_RESET:
        allocate_reset();
        break;
      case ALLOC_ALIVE:
      case ALLOC_ALIVE80: {
        int var = kind == ALLOC_ALIVE80 ? int(e[i++]) : -1;
        if (!allocate_take(operand, allocvaluestates[size_t(operand)].type, var)) return 0;
        break;
      }
      case ALLOC_DEAD:
      case ALLOC_DEAD80: {
        int var = kind == ALLOC_DEAD80 ? int(e[i++]) : -1;
        int reg = allocreg[operand];
        if (reg >= 0) {
          allocsetbusy(reg, 0);
          if (var >= 0 && livefloat80regs) {
            std::string_view name = allocvaluename(operand);
            if (!str0_copycl(&nodevalue, nullptr, name.data(), int64_t(name.size())) ||
                !copyc(&allocvar, alloctexts[var].c_str()) || !allocfloat80(reg, 0))
              return 0;
          }
        }
        break;
      }
      case ALLOC_LINE:
      case ALLOC_LINENUMBER:
        if (kind == ALLOC_LINE
                ? !copyc(&allocline, alloctexts[operand].c_str())
                : !str0_uint64(&allocline, nullptr, uint64_t(operand)))
          return 0;
        if (walk(&livefloat80regs, &float80live, &empty, recordfloat80) != 1) return 0;
        break;
      default:  // ALLOC_FALLTHROUGH
        if (!copyc(&outputline, "error:falling through entry:") ||
            !catc(&outputline, alloctexts[operand].c_str()))
          return 0;
        str0_putline(&outputline);
        break;
    }
  }
  return 1;
}

// Fast first pass: the same walk from the entries over line numbers held as
// integers. What the walk reads of each line (whether it begins a block, its
// successors in nextinsn, its nodes in blocklive, reads, finalreads and
// assignments, and their values) is gathered by line beforehand, one walk
// per set; the keys of one line stay in the order their walk gives. Pending
// lines are taken smallest first in byte order of their numbers
// (allocbyteorder). If a key does not begin with a line number of
// the stream (none does), the walk is left to allocate() over the sets.

static std::vector<unsigned char> allocbegins, alloctraced, allocqueued;
static std::vector<std::string> allocentries;
static int allocgather_ok;

// blocklive and finalreads by line; reads and assignments by line as the
// blocks hand them over; values by line, places in allocvaluekeys.
lineat allocblocklive;
linekeys allocfinalreads;
static blocknodes allocreads, allocassignments;
lineplaces allocvalues;
valuekeytable allocvaluekeys;
// The successors of each line in nextinsn, as line numbers: those of line
// i are allocsuccline[allocsucc.begin[i]] up to [allocsucc.end[i]].
static lineplaces allocsucc;
static std::vector<uint32_t> allocsuccline;

// Where the key, up to its NUL, stands in byte order to the keys with the
// prefix {marker}{var}: -1 before them, 0 one of them, 1 after them. The
// names of variables hold no NUL, so the NUL of a key shorter than the
// prefix compares below the byte of the prefix there.
static int allocprefixorder(const char *key, char marker, std::string_view var) {
  if (key[0] != marker)
    return static_cast<unsigned char>(key[0]) < static_cast<unsigned char>(marker) ? -1 : 1;
  for (size_t i = 0; i < var.size(); ++i) {
    unsigned char k = static_cast<unsigned char>(key[i + 1]);
    unsigned char v = static_cast<unsigned char>(var[i]);
    if (k != v) return k < v ? -1 : 1;
  }
  unsigned char next = static_cast<unsigned char>(key[var.size() + 1]);
  return next == ':' ? 0 : next < ':' ? -1 : 1;
}

// The same for a variable up to its NUL, with its length into *len when
// the key is one of them.
static int allocprefixorderz(const char *key, char marker, const char *var, size_t *len) {
  if (key[0] != marker)
    return static_cast<unsigned char>(key[0]) < static_cast<unsigned char>(marker) ? -1 : 1;
  size_t i = 0;
  for (; var[i]; ++i) {
    unsigned char k = static_cast<unsigned char>(key[i + 1]);
    unsigned char v = static_cast<unsigned char>(var[i]);
    if (k != v) return k < v ? -1 : 1;
  }
  unsigned char next = static_cast<unsigned char>(key[i + 1]);
  *len = i;
  return next == ':' ? 0 : next < ':' ? -1 : 1;
}

// The value of the node {line}{marker}{var}, as valueof finds it: the rest
// of the least key of values with the prefix {line}{marker}{var}: into
// *value, and the place of that key in allocvaluekeys into *at. 1 found, 0
// none.
// The prefix is compared where the key is held: most lines have a few keys,
// which are passed in order; more are searched by halves.
int allocnodevalue(size_t line, char marker, std::string_view var, const char **value,
                   size_t *at) {
  const valuekeytable &keys = allocvaluekeys;
  size_t skip = linenumberdigits(line);
  size_t begin = allocvalues.begin[line], end = allocvalues.end[line];
  while (end - begin > 8) {
    size_t half = begin + (end - begin) / 2;
    if (allocprefixorder(keys[half] + skip, marker, var) < 0)
      begin = half + 1;
    else
      end = half + 1;
  }
  for (; begin < end; ++begin) {
    int order = allocprefixorder(keys[begin] + skip, marker, var);
    if (order > 0) return 0;
    if (order == 0) {
      *value = keys[begin] + skip + var.size() + 2;
      *at = begin;
      return 1;
    }
  }
  return 0;
}

static int allocgather_begin() {
  int64_t line = allocwholeline(part(&gatherline));
  if (line < 0) {
    allocgather_ok = 0;
    return 0;
  }
  allocbegins[line] = 1;
  return 1;
}

static int allocgather_entry() {
  if (allocwholeline(part(&gatherline)) < 0) {
    allocgather_ok = 0;
    return 0;
  }
  allocentries.emplace_back(part(&gatherline));
  return 1;
}

// Whether the line a comes after the line b in byte order of their numbers
// as keys of their own (linenumberless, which the flow of the blocks sorts
// by too).
struct allocbyteorder {
  bool operator()(uint32_t a, uint32_t b) const { return linenumberless(b, a, 1); }
};

// The successors of the keys {line}:{succ} of nextinsn by line, in the
// order of the keys; a key of no such form ends the walk (allocgather_ok
// 0). The keys of a line come one after another.
static int allocsuccvisit(const char *key) {
  size_t digits = 0;
  uint64_t line = 0;
  for (; digits < 20 && uint8_t(key[digits] - '0') < 10; ++digits)
    line = line * 10 + uint64_t(key[digits] - '0');
  int64_t succ = -1;
  if (key[digits] == ':' && digits > 0 && digits < 20 && (digits == 1 || key[0] != '0') &&
      line <= inputlinesnum)
    succ = allocwholeline(key + digits + 1);
  if (succ < 0) {
    allocgather_ok = 0;
    return 0;
  }
  if (allocsucc.begin[line] == allocsucc.end[line])
    allocsucc.begin[line] = uint32_t(allocsuccline.size());
  allocsuccline.push_back(uint32_t(succ));
  allocsucc.end[line] = uint32_t(allocsuccline.size());
  return 1;
}

// Whether allocblocklive holds every key of blocklive (else the set was
// made of its table, for the walk over the sets).
static int allocliveowned;

// The sets reads and assignments of the nodes by line, and blocklive, for
// the walk over the sets.
static int allocnodes_sets() {
  for (int k = 0; k < 2; ++k) {
    const blocknodes &nodes = k ? allocassignments : allocreads;
    std::string_view marker(k ? ">" : "<");
    critbit0 *set = k ? &assignments : &reads;
    for (size_t line = 0; line < nodes.begin.size(); ++line)
      for (size_t n = nodes.begin[line]; n < nodes.end[line]; ++n)
        if (!insertparts(set, {linenumber(line), marker, blocknodenames.data() + nodes.vars[n]}))
          return 0;
  }
  if (!allocliveowned) return 1;
  // The key of a node of blocklive is its key of values up to the colon.
  for (size_t line = 0; line < allocblocklive.begin.size(); ++line) {
    size_t skip = linenumberdigits(line);
    for (size_t n = allocblocklive.begin[line]; n < allocblocklive.end[line]; ++n) {
      const char *key = allocvaluekeys[allocblocklive.at[n]];
      std::string_view var;
      allocrestvar(key + skip, &var);
      if (!insertparts(&blocklive, {std::string_view(key, skip + 1 + var.size())})) return 0;
    }
  }
  return 1;
}

// Gathers what the walk reads: 1 done, 0 a key is not of a line (the walk is
// then left to allocate()). The sets of nodes and values are gathered in
// either case, for the output.
static int allocgather() {
  size_t count = size_t(inputlinesnum) + 1;
  // Line numbers are held in 32 bits (a stream of more lines does not fit
  // in memory).
  if (count >= UINT32_MAX) nomem();
  allocgather_ok = 1;
  lineplaces_gather(&allocvalues, allocvaluekeys);
  // blocklive comes from its table, which goes (if a key is not of a line,
  // the walk over the sets reads the set, made of it first), reads and
  // assignments from theirs, finalreads from its set. What is gathered
  // once the table of blocklive is gone takes, as a rule, the room it
  // leaves, pages already in memory.
  allocliveowned = lineat_gatherlive(&allocblocklive, &blockliveplaces);
  if (!allocliveowned) {
    allocgather_ok = 0;
    if (!traceblocklive_set()) nomem();
  }
  forget(&blockliveplaces);
  allocreads = std::move(blocknodelines[0]);
  allocassignments = std::move(blocknodelines[1]);
  blocknodelines[0] = blocknodes();
  blocknodelines[1] = blocknodes();
  if (!linekeys_gather(&allocfinalreads, &finalreads, '<')) allocgather_ok = 0;
  // Room for the most events the walk can make, taken at once where the
  // table of blocklive was, so that they are not copied as they grow (pages
  // not written are not taken): a value becomes live at most once for each
  // node made live and dies at most once for each final read (each two
  // words at most), a line is traced once (a reset and a line of float80
  // values), and an entry is fallen into at most once.
  size_t alive = allocblocklive.at.size() + allocreads.vars.size() + allocassignments.vars.size();
  allocevents.clear();
  allocevents.reserve(2 * alive + 2 * allocfinalreads.keys.size() + 3 * count);
  // The numbering counts below the number of its keys.
  allocvaluecounts.clear();
  allocvaluecountmost = allocvaluekeys.size();
  if (!allocgather_ok) return 0;
  allocsucc.begin.assign(count, 0);
  allocsucc.end.assign(count, 0);
  allocsuccline.clear();
  allocsuccline.reserve(count);  // as a rule a line has one successor
  if (critbit0_allkeys(&nextinsn, allocsuccvisit) < 0) nomem();
  if (!allocgather_ok) return 0;
  allocbegins.assign(count, 0);
  if (walk(&blockbegins, &gatherline, &empty, allocgather_begin) < 0) nomem();
  if (allocgather_ok && walk(&entries, &gatherline, &empty, allocgather_entry) < 0) nomem();
  if (!allocgather_ok) return 0;
  alloctraced.assign(count, 0);
  allocqueued.assign(count, 0);
  return 1;
}

// The number of the value named by the text up to its NUL, numbering it if
// it is new: a count that has its number already is read without the
// length of the name.
static int allocvaluez(const char *name) {
  size_t i = 0;
  size_t count = 0;
  for (; i < 10 && uint8_t(name[i] - '0') < 10; ++i) count = count * 10 + size_t(name[i] - '0');
  if (!name[i] && i > 0 && i < 10 && (i == 1 || name[0] != '0') && count < allocvaluecountmost &&
      count < allocvaluecounts.size() && allocvaluecounts[count] >= 0)
    return allocvaluecounts[count];
  return allocvalue(name);
}

// The nodes of blocklive of line made live: the value of each is read from
// its key.
static int allocwalk_live(size_t line) {
  size_t skip = linenumberdigits(line);
  for (size_t k = allocblocklive.begin[line]; k < allocblocklive.end[line]; ++k) {
    std::string_view var;
    const char *value = allocrestvar(allocvaluekeys[allocblocklive.at[k]] + skip, &var);
    if (allocalive(allocvaluez(value), var) != 1) return 0;
  }
  return 1;
}

// The value of the node {line}{marker}{var} (its line's number skip
// digits), the variable up to its NUL, with its length into *len. The
// nodes come in the order of their variables, and so, as a rule, do the
// keys of their values: the key after the last one found (*hint) is tried
// first. It is the one sought if it has the node's prefix and the key
// before it (first is the first of the line) has not.
static const char *allocwalk_value(size_t line, size_t skip, char marker, const char *var,
                                   size_t *len, size_t *hint, size_t first) {
  const valuekeytable &keys = allocvaluekeys;
  size_t at = *hint, other;
  if (at < allocvalues.end[line] && allocprefixorderz(keys[at] + skip, marker, var, len) == 0 &&
      (at == first || allocprefixorderz(keys[at - 1] + skip, marker, var, &other) != 0)) {
    *hint = at + 1;
    return keys[at] + skip + *len + 2;
  }
  *len = std::strlen(var);
  const char *value;
  if (!allocnodevalue(line, marker, std::string_view(var, *len), &value, &at)) return nullptr;
  *hint = at + 1;
  return value;
}

// The reads or the assignments of line made live.
static int allocwalk_nodes(const blocknodes &nodes, char marker, size_t line) {
  size_t skip = linenumberdigits(line);
  size_t first = allocvalues.begin[line], hint = first;
  for (size_t k = nodes.begin[line]; k < nodes.end[line]; ++k) {
    const char *var = blocknodenames.data() + nodes.vars[k];
    size_t len;
    const char *value = allocwalk_value(line, skip, marker, var, &len, &hint, first);
    if (!value || allocalive(allocvaluez(value), std::string_view(var, len)) != 1) return 0;
  }
  return 1;
}

// The final reads of line: their values die. The rests of the keys
// gathered end at the NUL of their keys.
static int allocwalk_finals(size_t line) {
  size_t skip = linenumberdigits(line);
  size_t first = allocvalues.begin[line], hint = first;
  for (size_t k = allocfinalreads.begin[line]; k < allocfinalreads.end[line]; ++k) {
    std::string_view var = allocfinalreads.keys[k];
    size_t len;
    const char *value = allocwalk_value(line, skip, '<', var.data(), &len, &hint, first);
    if (!value || allocdead(allocvaluez(value), var) != 1) return 0;
  }
  return 1;
}

// The walks from every entry, in byte order, as allocate() makes them.
static int allocwalk() {
  std::priority_queue<uint32_t, std::vector<uint32_t>, allocbyteorder> pending;
  for (const std::string &entry : allocentries) {
    if (!copyc(&allocline, entry.c_str())) return 0;
    int64_t line = allocwholeline(entry);
    if (alloctraced[line]) {
      if (!copyc(&outputline, "error:falling through entry:") || !cat(&outputline, &allocline))
        return 0;
      str0_putline(&outputline);
      allocevent(ALLOC_FALLTHROUGH, uint64_t(alloctext(part(&allocline))));
      continue;
    }
    for (;;) {
      if (!alloctraced[line]) {
        alloctraced[line] = 1;
        if (allocbegins[line]) allocate_reset();
        if (!allocwalk_live(size_t(line)) || !allocwalk_nodes(allocreads, '<', size_t(line)) ||
            !allocwalk_finals(size_t(line)) ||
            !allocwalk_nodes(allocassignments, '>', size_t(line)))
          return 0;
        // After the line: float80 values are live, so the second pass records them.
        if (allocfloat80type >= 0 && !alloclive[allocfloat80type].empty())
          allocevent(ALLOC_LINENUMBER, uint64_t(line));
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
            pending.push(uint32_t(succ));
          }
        }
        if (fallsthrough) {
          ++line;
          continue;
        }
      }
      if (pending.empty()) break;
      line = pending.top();
      pending.pop();
      allocqueued[line] = 0;
    }
  }
  allocreads = blocknodes();
  allocassignments = blocknodes();
  forget(&blocknodenames);
  allocsucc = lineplaces();
  forget(&allocsuccline);
  for (auto *table : {&allocbegins, &alloctraced, &allocqueued}) forget(table);
  forget(&allocentries);
  return 1;
}

// The first pass finds the entry it falls into again: the second pass
// writes the same error line.
void allocate_fallthrough() {
  allocevent(ALLOC_FALLTHROUGH, uint64_t(alloctext(part(&allocline))));
}

// A constraint of the preallocation: the value in limitvalue takes the register in limitfield
// unless a value it conflicts with holds it, or it has one already.
int preallocate_register() {
  int val = allocvalue(part(&limitvalue));
  std::string name(part(&limitfield));
  int reg = allocregister(name);
  int t = allocvaluestates[val].type;
  if (t >= 0 && allocbarred(val, reg, t)) return 0;
  if (allocreg[val] >= 0) return 0;
  allocreg[val] = reg;
  if (t >= 0) allochold(val, reg, t);
  if (!join3(&key, &limitvalue, ":", &limitfield) || !insert(&allocations, &key)) return -1;
  return 0;
}

// The intervals of the first pass by value: those still open when the walk
// ends last to allocforever.
static void allocintervals_build() {
  for (int t : alloclivetypes) {
    for (int val : alloclive[t]) {
      allocvaluestates[val].livetype = -1;
      allocendedvalue.push_back(val);
      allocended.push_back({allocvaluestates[val].livestart, allocforever});
    }
    alloclive[t].clear();
  }
  alloclivetypes.clear();
  size_t count = allocreg.size();
  allocintervalat.assign(count + 1, 0);
  for (int val : allocendedvalue) ++allocintervalat[size_t(val) + 1];
  for (size_t v = 0; v < count; ++v) allocintervalat[v + 1] += allocintervalat[v];
  allocintervals.resize(allocintervalat[count]);
  std::vector<size_t> fill(allocintervalat.begin(), allocintervalat.end() - 1);
  // A value has one interval open at a time, so its intervals end in the
  // order they begin.
  for (size_t i = 0; i < allocended.size(); ++i)
    allocintervals[fill[size_t(allocendedvalue[i])]++] = allocended[i];
  forget(&allocendedvalue);
  forget(&allocended);
  alloctypefree.assign(alloctypename.size(), allocfreeregs());
}

// First pass: conflicts. Over the keys gathered by line, or, if a key is not
// of a line, over the sets.
void allocate_conflicts() {
  allocate_state = 1;
  if (allocgather()) {
    // Only the walk over the sets looks values up by valueof.
    forget(&valuekeys);
    if (!allocwalk()) nomem();
  } else {
    if (!allocnodes_sets()) nomem();
    clear(&traced);
    clear(&totrace);
    if (walk(&entries, &allocline, &empty, allocate) != 1) nomem();
  }
  allocintervals_build();
}

// Second pass: registers. What only the two passes read goes once it is
// over: the limits and the output read the registers by value (allocreg),
// their names and the numbers of the values by name.
void allocate_registers() {
  allocate_state = 2;
  if (!allocate_replay()) nomem();
  forget(&allocevents);
  forget(&alloctexts);
  forget(&allocvaluetext);
  forget(&allocvalueat);
  forget(&allocvaluestates);
  for (auto *table : {&allocbusyregs, &alloclivetypes, &allocregtype, &allocregk}) forget(table);
  forget(&allocendedat);
  forget(&allocintervalat);
  forget(&allocintervals);
  forget(&allocheld);
  forget(&allocheldindex);
  forget(&alloctypefree);
  forget(&alloclive);
  forget(&allocregbusy);
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetassignment() {
  wipeall(&allocate_state, &allocbegins, &allocbusyregs, &allocended, &allocendedat,
          &allocendedvalue, &allocentries, &allocevents, &allocfloat80type,
          &allocgather_ok, &allocheld, &allocheldindex, &allocintervalat, &allocintervals,
          &alloclive, &allocblocklive, &allocliveowned, &alloclivetypes, &allocfinalreads,
          &allocreads, &allocassignments,
          &allocqueued, &allocquiet, &allocreg, &allocregbusy, &allocregk,
          &allocregname, &allocregnumbers, &allocregtype, &allocresets, &allocsucc,
          &allocsuccline, &alloctexts, &alloctime, &alloctraced, &alloctypefloat80,
          &alloctypefree, &alloctypename, &alloctypenumbers, &alloctyperegs, &allocvalueat,
          &allocvaluecolon, &allocvaluecountmost, &allocvaluecounts, &allocvaluekeys,
          &allocvaluenumbers, &allocvalues, &allocvaluetext, &allocvaluestates, &allocvartypes,
          &float80reg, &gatherline, &vartype);
  allocfloat80type = -1;
}
