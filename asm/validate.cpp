// Pass 9: the check of the allocation, before any code is written. It reads
// the annotated stream again and redoes the analysis on its own: the control
// flow of each routine, which variables are live where, which value each
// read finds in its register on every path. An allocation that does not
// hold is an internal fault of corla, and the stream is refused.
//
// This file reads the lines into uses and finds the blocks; validateflow.cpp
// does the analysis and the walk of the blocks.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "validate.h"

bool validating = true;

namespace check {

std::unordered_set<int64_t> faultlines;
static constexpr size_t maxfindings = 100;

void routinecheck::fault(size_t i, std::string message) {
  int64_t k = i < n ? line(i).program : 0;
  if (found->size() >= maxfindings || !faultlines.insert(k).second) return;
  found->push_back({k, std::move(message)});
}

static inline bool isword(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}



// The type of every variable by its type lines: the smallest in byte order,
// as corla-regs takes it. A routine's own declarations come first; the
// stream's others are the fallback.
using typemap = std::unordered_map<std::string_view, std::string_view>;

static void declare(typemap &types, const streamline &l) {
  auto [it, fresh] = types.try_emplace(l.fields[1], l.fields[2]);
  if (!fresh && l.fields[2] < it->second) it->second = l.fields[2];
}

// Names to numbers: an open-addressed table of FNV-1a hashes, since every
// operand of the stream is looked up once.
int nametable::find(std::string_view name) const {
  if (slots.empty()) return -1;
  for (size_t h = hash(name) & (slots.size() - 1);; h = (h + 1) & (slots.size() - 1)) {
    int k = slots[h];
    if (k < 0 || names[static_cast<size_t>(k)] == name) return k;
  }
}

std::pair<int, bool> nametable::intern(std::string_view name) {
  if (names.size() * 2 >= slots.size()) {
    slots.assign(slots.empty() ? 64 : slots.size() * 2, -1);
    for (size_t k = 0; k < names.size(); ++k) {
      size_t h = hash(names[k]) & (slots.size() - 1);
      while (slots[h] >= 0) h = (h + 1) & (slots.size() - 1);
      slots[h] = static_cast<int>(k);
    }
  }
  size_t h = hash(name) & (slots.size() - 1);
  for (; slots[h] >= 0; h = (h + 1) & (slots.size() - 1))
    if (names[static_cast<size_t>(slots[h])] == name) return {slots[h], false};
  slots[h] = static_cast<int>(names.size());
  names.push_back(name);
  return {slots[h], true};
}

static int internvar(routinecheck &c, std::string_view name,
                     const typemap &own,
                     const typemap &all) {
  auto [id, fresh] = c.vars.intern(name);
  if (fresh) {
    auto t = own.find(name);
    if (t == own.end()) t = all.find(name);
    c.vartype.push_back(t == all.end() ? std::string_view() : t->second);
    c.float80var.push_back(c.vartype.back() == "float80");
    c.flagsvar.push_back(c.vartype.back() == "flags");
    c.vartypeid.push_back(c.vartype.back().empty() ? -1 : c.types.intern(c.vartype.back()).first);
  }
  return id;
}

static int internreg(routinecheck &c, std::string_view reg) {
  auto [id, fresh] = c.regs.intern(reg);
  if (fresh) {
    size_t hash = reg.find('#');
    c.regtype.push_back(hash == std::string_view::npos ? std::string_view("#") : reg.substr(0, hash));
    c.regtypeid.push_back(hash == std::string_view::npos ? -1 : c.types.intern(c.regtype.back()).first);
  }
  return id;
}

// The control flow of the routine: the lines control reaches from its enter
// line, and its blocks of straight code. A block begins at the enter line,
// after every jump and at every label that a jump names, as corla-regs
// begins them, since the live< annotations stand at those lines.
static bool fallsthrough(linekind k) { return k != kind_goto && k != kind_leave; }
static bool isjump(linekind k) { return k == kind_goto || k == kind_maybegoto; }

// The lines are read once here; the passes after work on what this keeps.
static void readlines(routinecheck &c) {
  const routine &r = routines[static_cast<size_t>(c.index)];
  c.kinds.resize(c.n);
  c.targets.assign(c.n, -1);
  c.float80s.resize(c.n);
  for (size_t i = 0; i < c.n; ++i) {
    const streamline &l = c.line(i);
    c.kinds[i] = l.kind;
    c.float80s[i] = l.float80length > 15;
    if (!isjump(l.kind) || l.fields.size() < 2) continue;
    auto it = r.labels.find(l.fields[1]);
    if (it != r.labels.end() && it->second >= c.first && it->second < c.first + c.n)
      c.targets[i] = static_cast<long>(it->second - c.first);
  }
}

static long jumptarget(const routinecheck &c, size_t i) { return c.targets[i]; }

static void findblocks(routinecheck &c) {
  readlines(c);
  c.reached.assign(c.n, 0);
  c.begins.assign(c.n, 0);
  c.blockof.assign(c.n, -1);
  std::vector<size_t> work{0};
  c.reached[0] = 1;
  while (!work.empty()) {
    size_t i = work.back();
    work.pop_back();
    auto reach = [&](size_t j) {
      if (j < c.n && !c.reached[j]) c.reached[j] = 1, work.push_back(j);
    };
    if (fallsthrough(c.kinds[i])) reach(i + 1);
    long t = jumptarget(c, i);
    if (t >= 0) reach(static_cast<size_t>(t));
  }
  c.begins[0] = 1;
  for (size_t i = 0; i < c.n; ++i) {
    if (!isjump(c.kinds[i])) continue;
    if (i + 1 < c.n) c.begins[i + 1] = 1;
    long t = jumptarget(c, i);
    if (t >= 0) c.begins[static_cast<size_t>(t)] = 1;
  }
  for (size_t i = 0; i < c.n; ++i) {
    if (!c.begins[i]) continue;
    block b;
    b.begin = b.end = i;
    while (fallsthrough(c.kinds[b.end]) && b.end + 1 < c.n && !c.begins[b.end + 1]) ++b.end;
    b.reached = c.reached[i];
    for (size_t j = b.begin; j <= b.end; ++j) c.blockof[j] = static_cast<int>(c.blocks.size());
    c.blocks.push_back(std::move(b));
  }
  for (size_t k = 0; k < c.blocks.size(); ++k) {
    block &b = c.blocks[k];
    if (!b.reached) continue;
    if (fallsthrough(c.kinds[b.end]) && b.end + 1 < c.n) b.succ.push_back(c.blockof[b.end + 1]);
    long t = jumptarget(c, b.end);
    if (t >= 0 && std::find(b.succ.begin(), b.succ.end(), c.blockof[static_cast<size_t>(t)]) == b.succ.end())
      b.succ.push_back(c.blockof[static_cast<size_t>(t)]);
    for (int s : b.succ) c.blocks[static_cast<size_t>(s)].pred.push_back(static_cast<int>(k));
  }
}

// An item as parseitem reads it, for the kinds that name a variable's value
// or its end; false for every other field (templates, bindings, flags).
static bool readitem(std::string_view f, usekind *kind, item *it) {
  size_t at;
  if (f.empty()) return false;
  switch (f[0]) {
    case '<': case '>':
      if (f.size() > 1 && f[1] == '?') return false;
      *kind = f[0] == '<' ? use_read : use_write;
      at = 1;
      break;
    case 'i':
      if (f.substr(0, 8) != "inplace>" && f.substr(0, 8) != "inplace<") return false;
      *kind = use_inplace;
      at = 8;
      break;
    case 'l':
      if (f.substr(0, 5) != "live<") return false;
      *kind = use_live;
      at = 5;
      break;
    case 'k':
      if (f.substr(0, 5) != "kill>") return false;
      *kind = use_kill;
      it->var = f.substr(5);
      return true;
    default:
      return false;
  }
  size_t end = at;
  while (end < f.size() && isword(f[end])) ++end;
  it->var = f.substr(at, end - at);
  if (end < f.size() && f[end] == '#') {
    size_t eq = f.find('=', end);
    it->value = f.substr(end + 1, eq == std::string_view::npos ? f.npos : eq - end - 1);
    if (eq != std::string_view::npos) it->reg = f.substr(eq + 1);
  }
  return true;
}

// The uses of one line, from its items and annotations.
static void readuses(routinecheck &c, size_t i,
                     const typemap &own,
                     const typemap &all) {
  const streamline &l = c.line(i);
  auto add = [&](usekind kind, std::string_view var, uint32_t field) -> use * {
    if (!isname(var)) return nullptr;
    int v = internvar(c, var, own, all);
    if (c.flagsvar[static_cast<size_t>(v)]) return nullptr;
    use x;
    x.kind = kind;
    x.var = v;
    x.field = field;
    c.uses.push_back(x);
    return &c.uses.back();
  };
  size_t from = 2;
  switch (l.kind) {
    case kind_asm: case kind_type: case kind_inputreg: case kind_outputreg: case kind_error:
      return;
    case kind_leave:
      from = 1;
      for (const auto &[var, reg] : c.outputs)
        if (use *u = add(use_output, var, use::nofield)) u->reg = reg;
      break;
    case kind_other:
      if (l.fields[0] == "kill") return;
      if (l.fields[0] == "reglimit" && l.fields.size() > 1) {
        size_t alt = c.alternatives.size();
        for (size_t f = 2; f < l.fields.size(); ++f)
          if (!l.fields[f].empty() && l.fields[f][0] == '=')
            c.alternatives.push_back(internreg(c, l.fields[f].substr(1)));
        if (use *u = add(use_limit, l.fields[1], 1)) {
          u->alt = static_cast<uint32_t>(alt);
          u->nalt = static_cast<uint32_t>(c.alternatives.size() - alt);
        }
      }
      break;
    default:
      break;
  }
  for (size_t f = from; f < l.fields.size(); ++f) {
    item it;
    usekind kind;
    if (!readitem(l.fields[f], &kind, &it)) continue;
    // Only op records, jumps and the entry carry operands; elsewhere a
    // field that looks like one is text (the alternatives of a limit).
    bool operand = kind == use_read || kind == use_write || kind == use_inplace;
    if (operand && l.kind != kind_op && l.kind != kind_goto && l.kind != kind_maybegoto &&
        !(l.kind == kind_enter && kind == use_write))
      continue;
    use *u = add(kind, it.var, static_cast<uint32_t>(f));
    if (!u || kind == use_kill) continue;
    if (!it.value.empty() && !it.reg.empty()) {
      u->value = c.valueid(it.value);
      u->reg = internreg(c, it.reg);
    } else if (c.reached[i]) {
      c.fault(i, "the operand " + std::string(l.fields[f]) + " of a line that control reaches has no register");
    }
  }
}

// Every item of one value names its variable and its register, wherever it
// stands: one value, one register. (The entries of op:livefloat80: lines
// are compared with the walk's live values in validateflow.cpp.)
static void checkvalues(routinecheck &c) {
  struct seen {
    int var, reg;
    size_t line;
  };
  // By number while the numbers stay near the count of uses, else by text.
  std::vector<seen> bynumber(c.uses.size() + 16, seen{-1, -1, 0});
  std::unordered_map<uint32_t, seen> others;
  auto see = [&](size_t i, int var, uint32_t value, int reg, std::string_view text) {
    if (value == use::novalue || reg < 0) return;
    seen *s;
    if (value < bynumber.size()) {
      s = &bynumber[value];
      if (s->var == -1) *s = seen{var, reg, i};
    } else {
      s = &others.try_emplace(value, seen{var, reg, i}).first->second;
    }
    if (s->var == var && s->reg == reg) return;
    c.fault(i, "value #" + c.valuetext(value) + " is " + std::string(text) + " here and " +
                   std::string(c.varname[static_cast<size_t>(s->var)]) + " in " +
                   std::string(c.regname[static_cast<size_t>(s->reg)]) + " at program line " +
                   std::to_string(c.line(s->line).program));
  };
  for (size_t i = 0; i < c.n; ++i) {
    if (!c.reached[i]) continue;
    for (size_t u = c.usebegin[i]; u < c.usebegin[i + 1]; ++u) {
      const use &x = c.uses[u];
      if (x.kind != use_limit && x.kind != use_output && x.kind != use_kill)
        see(i, x.var, x.value, x.reg, c.text(i, x));
    }
  }
}

// The enter line lists every input of the routine once, in its register.
static void checkentry(routinecheck &c) {
  std::set<int> arrived;
  for (size_t u = c.usebegin[0]; u < c.usebegin[1]; ++u) {
    const use &x = c.uses[u];
    if (x.kind != use_write) continue;
    std::string_view var = c.varname[static_cast<size_t>(x.var)];
    auto in = c.inputs.find(var);
    if (in == c.inputs.end())
      c.fault(0, "the entry gives " + std::string(c.text(0, x)) + ", which is no input of the routine");
    else if (x.reg >= 0 && c.regname[static_cast<size_t>(x.reg)] != c.regname[static_cast<size_t>(in->second)])
      c.fault(0, "input " + std::string(var) + " arrives in " +
                     std::string(c.regname[static_cast<size_t>(in->second)]) + ", and the entry gives " +
                     std::string(c.text(0, x)));
    if (!arrived.insert(x.var).second) c.fault(0, "the entry gives input " + std::string(var) + " twice");
  }
  for (const auto &[var, reg] : c.inputs)
    if (!arrived.count(c.vars.find(var)))
      c.fault(0, "the entry does not give input " + std::string(var) + " in " +
                     std::string(c.regname[static_cast<size_t>(reg)]));
}

// A jump and its record are written once, as the jump: the record that
// follows it must name the same registers, or the path that falls through
// would find its values where the jump did not put them.
static void checkjumps(routinecheck &c) {
  for (size_t i = 0; i + 1 < c.n; ++i) {
    if (!c.reached[i + 1] || !isjump(c.kinds[i]) || c.kinds[i + 1] != kind_op) continue;
    std::vector<std::pair<int, int>> jump, record;
    for (size_t u = c.usebegin[i]; u < c.usebegin[i + 2]; ++u) {
      const use &x = c.uses[u];
      if (x.kind == use_read || x.kind == use_write || x.kind == use_inplace)
        (u < c.usebegin[i + 1] ? jump : record).emplace_back(x.var, x.reg);
    }
    if (jump != record)
      c.fault(i + 1, "the record of a jump names other registers than the jump, which is what is assembled");
  }
}

static void checkroutine(int index, std::vector<finding> &found, const typemap &own, const typemap &all) {
  const routine &r = routines[static_cast<size_t>(index)];
  routinecheck c;
  c.index = index;
  c.first = r.first;
  c.n = r.last - r.first + 1;
  c.found = &found;
  // Inputs and outputs by their inputreg and outputreg lines, which for the
  // first routine may stand ahead of its enter line.
  for (size_t i = index ? r.first : 0; i <= r.last; ++i) {
    const streamline &l = lines[i];
    if (l.routine != index || l.fields.size() < 3) continue;
    if (l.kind == kind_inputreg) c.inputs.emplace(l.fields[1], internreg(c, l.fields[2]));
    if (l.kind == kind_outputreg) c.outputs.emplace(l.fields[1], internreg(c, l.fields[2]));
  }
  findblocks(c);
  c.usebegin.reserve(c.n + 1);
  c.uses.reserve(c.n + c.n / 2);
  for (size_t i = 0; i < c.n; ++i) {
    c.usebegin.push_back(c.uses.size());
    if (c.reached[i]) readuses(c, i, own, all);
  }
  c.usebegin.push_back(c.uses.size());
  checkvalues(c);
  checkentry(c);
  checkjumps(c);
  findliveness(c);
  finddefined(c);
  checkblocks(c);
}

}  // namespace check

std::vector<finding> checkallocation() {
  std::vector<finding> found;
  check::faultlines.clear();
  check::typemap all;
  std::vector<check::typemap> own(routines.size());
  for (const streamline &l : lines)
    if (l.kind == kind_type && l.fields.size() > 2) {
      check::declare(all, l);
      if (l.routine >= 0) check::declare(own[static_cast<size_t>(l.routine)], l);
    }
  for (size_t k = 0; k < routines.size(); ++k) check::checkroutine(static_cast<int>(k), found, own[k], all);
  return found;
}

void validate() {
  if (!validating || refused) return;
  for (finding &f : checkallocation())
    refuse(f.program, "the register allocation does not hold: " + f.message +
                          "; this is an internal fault of corla, please report it with the input");
}
