// Part of pass 7 (emit.cpp): the registers of operands, with the count of the
// values live at a line for the out-of-registers refusal, and the ranges of
// immediates.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <set>

#include "asm.h"
#include "emit.h"


// The variables live at line i, each with its register, counted from the
// start of its block: the block's live and entry annotations, the values
// read and written since, less those whose last read has passed. The state
// after the lines of a block up to some line is kept, and later questions in
// the same block go on from it, so that many refusals in one block cost one
// walk of it.
// (livestate: asm.h)

static void setlive(livestate &s, std::string_view var, std::string_view reg, bool kill) {
  auto it = s.live.find(var);
  if (it != s.live.end()) {
    std::string_view t;
    registernumber(it->second, &t);
    --s.count[std::string(t)];
    if (kill) {
      s.live.erase(it);
      return;
    }
    it->second = reg;
  } else {
    if (kill) return;
    s.live.emplace(std::string(var), std::string(reg));
  }
  std::string_view t;
  registernumber(reg, &t);
  ++s.count[std::string(t)];
}

// The live variables of type before line i (from *state) and those line i
// itself reads or writes (in *here), and how many there are of the type.
std::set<std::string_view> liveat_targets;
int liveat_of = -1;
size_t liveat_blockstart, liveat_done;  // the block, and the first line not yet in s
livestate liveat_s;
static size_t liveat(size_t i, std::string_view type, const livestate **state,
                     std::map<std::string, std::string> *here) {
  std::set<std::string_view> &targets = liveat_targets;
  int &of = liveat_of;
  size_t &blockstart = liveat_blockstart, &done = liveat_done;
  livestate &s = liveat_s;
  if (of != currentindex) {
    targets.clear();
    of = currentindex;
    for (size_t j = current->first; j <= current->last; ++j)
      if (lines[j].kind == kind_goto || lines[j].kind == kind_maybegoto) targets.insert(lines[j].fields[1]);
    done = SIZE_MAX;
  }
  auto begins = [](size_t b) {
    if (b == current->first) return true;
    const streamline &l = lines[b], &p = lines[b - 1];
    return (l.kind == kind_label && targets.count(l.fields[1])) || p.kind == kind_goto ||
           p.kind == kind_maybegoto || p.kind == kind_leave;
  };
  size_t b = i;
  bool cached = done != SIZE_MAX && done <= i;
  size_t floor = cached ? done : current->first;
  while (b > floor && !begins(b)) --b;
  if (!begins(b)) b = blockstart;  // back at the last question's line, in its block
  if (b != blockstart || !cached) {
    blockstart = b;
    done = b;
    s = {};
  }
  for (; done < i; ++done) {
    const streamline &l = lines[done];
    for (size_t f = 2; f < l.fields.size(); ++f) {
      item it = parseitem(l.fields[f]);
      if (it.kind == item_kill || !it.reg.empty()) setlive(s, it.var, it.reg, it.kind == item_kill);
    }
  }
  *state = &s;
  here->clear();
  const streamline &l = lines[i];
  for (size_t f = 2; f < l.fields.size(); ++f) {
    item it = parseitem(l.fields[f]);
    if (!it.reg.empty()) (*here)[std::string(it.var)] = std::string(it.reg);
  }
  auto c = s.count.find(std::string(type));
  size_t n = c == s.count.end() ? 0 : c->second;
  for (const auto &[v, r] : *here) {
    std::string_view t, old;
    registernumber(r, &t);
    auto was = s.live.find(v);
    if (was != s.live.end()) registernumber(was->second, &old);
    bool before = was != s.live.end() && old == type;
    if (t == type && !before) ++n;
    if (t != type && before) --n;
  }
  return n;
}

std::set<std::pair<int, std::string>> outofregisters_reported;
static void outofregisters(size_t i, std::string_view var, std::string_view reg, std::string_view type,
                           size_t named) {
  // Reported once per register of a routine: where its first value gets it.
  std::set<std::pair<int, std::string>> &reported = outofregisters_reported;
  if (!reported.insert({currentindex, std::string(reg)}).second) {
    linefailed = true;
    return;
  }
  const livestate *state;
  std::map<std::string, std::string> here;
  size_t count = liveat(i, type, &state, &here);
  // The first few live variables of the type by name.
  constexpr size_t shown = 20;
  std::set<std::string> names;
  auto take = [&](const std::string &v, const std::string &r) {
    std::string_view t;
    registernumber(r, &t);
    if (t == type) names.insert(v);
  };
  for (const auto &[v, r] : here) take(v, r);
  for (const auto &[v, r] : state->live) {
    if (names.size() >= shown + here.size()) break;
    if (!here.count(v)) take(v, r);
  }
  std::string list;
  size_t n = 0;
  for (const std::string &v : names) {
    if (n++ == shown) break;
    list += (list.empty() ? "" : " ") + v;
  }
  if (count > shown) list += " and " + std::to_string(count - shown) + " more";
  fail(lines[i].program, "out of registers: " + std::string(var) + " gets " + std::string(reg) + ", with " +
                             std::to_string(count) + " " + std::string(type) +
                             " values live here, and the machine names " + std::to_string(named) + " " +
                             std::string(type) + " registers (live: " + list + ")");
}

// The name table {type} or {type}.{suffix}, or null; looked up once each.
std::vector<std::pair<std::string, const std::vector<std::string> *>> nametable_known;
static const std::vector<std::string> *nametable(std::string_view type, std::string_view suffix) {
  std::vector<std::pair<std::string, const std::vector<std::string> *>> &known = nametable_known;
  for (const auto &[key, table] : known)
    if (key.size() == type.size() + (suffix.empty() ? 0 : suffix.size() + 1) && key.starts_with(type) &&
        (suffix.empty() || key.substr(type.size() + 1) == suffix))
      return table;
  std::string key(type);
  if (!suffix.empty()) {
    key += '.';
    key += suffix;
  }
  const std::vector<std::string> *table = directive(key);
  known.emplace_back(std::move(key), table);
  return table;
}

// The text of the register of var at line i, named from the table {type} or
// {type}.{suffix}.
void registertext(size_t i, std::string_view var, std::string_view reg, std::string_view suffix,
                         std::string_view word, std::string *out) {
  int64_t program = lines[i].program;
  std::string_view type;
  int64_t k = registernumber(reg, &type);
  if (isstacktype(type) || (fpplaces && type == fptype)) {
    if (!suffix.empty()) {
      fail(program, "unknown template word " + std::string(word) + ": " + std::string(type) +
                        " has no register names");
      return;
    }
    if (isstacktype(type)) {
      if (k) slotaddress(type, k, program, out);
      return;
    }
    int place = fpplace(reg);
    if (place < 0) {
      fpfail(program, "the value of " + std::string(var) + " is not on the x87 stack");
      return;
    }
    *out += (*fpplaces)[static_cast<size_t>(place)];
    return;
  }
  const std::vector<std::string> *names = nametable(type, suffix);
  if (!names) {
    if (suffix.empty())
      outofregisters(i, var, reg, type, 0);
    else
      fail(program, "unknown template word " + std::string(word) + ": the machine has no name table " +
                        std::string(type) + "." + std::string(suffix));
    return;
  }
  if (k <= 0) {
    fail(program, "register " + std::string(reg) + " of " + std::string(var) + " has no number");
    return;
  }
  if (static_cast<size_t>(k) > names->size() || (*names)[static_cast<size_t>(k) - 1].empty()) {
    outofregisters(i, var, reg, type, names->size());
    return;
  }
  *out += (*names)[static_cast<size_t>(k) - 1];
}

// ---------------------------------------------------------------------------
// Immediates

// The value of a number as the assembler reads it: 0x hexadecimal, 0b
// binary, a leading 0 octal, else decimal; false if the word is no number
// or does not fit in 64 bits.
static bool immediatevalue(std::string_view w, int64_t *value) {
  unsigned base = 10;
  size_t at = 0;
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    at = 2;
  } else if (w.size() > 2 && w[0] == '0' && (w[1] == 'b' || w[1] == 'B')) {
    base = 2;
    at = 2;
  } else if (w.size() > 1 && w[0] == '0') {
    base = 8;
    at = 1;
  }
  if (at >= w.size()) return false;
  unsigned __int128 v = 0;
  for (size_t i = at; i < w.size(); ++i) {
    char c = w[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (d >= base) return false;
    v = v * base + d;
    if (v >> 64) return false;
  }
  *value = static_cast<int64_t>(static_cast<uint64_t>(v));
  return true;
}

static bool bound(const std::string &text, int64_t *value) {
  bool negative = !text.empty() && text[0] == '-';
  std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
  unsigned __int128 v = 0;
  if (digits.empty() || digits.size() > 20) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (negative ? v > (static_cast<unsigned __int128>(1) << 63) : v >= (static_cast<unsigned __int128>(1) << 63))
    return false;
  *value = negative ? static_cast<int64_t>(-static_cast<__int128>(v)) : static_cast<int64_t>(v);
  return true;
}

// Checks the program word of an immediate slot against the range
// asm.range:{name}: low, high, and a step that the number must be a multiple
// of (1 when the directive gives none).
bool inrange(std::string_view word, std::string_view range, std::string_view templateword, int64_t k) {
  const std::vector<std::string> *r = directive("asm.range:" + std::string(range));
  int64_t lo, hi, v, step = 1;
  if (!r || r->size() < 2 || r->size() > 3 || !bound((*r)[0], &lo) || !bound((*r)[1], &hi) ||
      (r->size() == 3 && (!bound((*r)[2], &step) || step <= 0))) {
    fail(k, "unknown template word " + std::string(templateword) + ": the machine gives no range " +
                std::string(range) + " (asm.range)");
    return false;
  }
  if (!immediatevalue(word, &v)) {
    fail(k, "the immediate " + std::string(word) + " is not a number of 64 bits");
    return false;
  }
  if (v < lo || v > hi) {
    fail(k, "the immediate " + std::string(word) + " is outside the range of this instruction (" + (*r)[0] +
                " to " + (*r)[1] + ")");
    return false;
  }
  if (v % step != 0) {
    fail(k, "the immediate " + std::string(word) + " is no multiple of " + (*r)[2] + ", as this instruction needs");
    return false;
  }
  return true;
}

