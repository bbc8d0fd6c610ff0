// The analysis of the check of the allocation: liveness over the blocks of
// each routine, the blocks at whose begin a variable may have a value, and
// the walk of each block from the values its live< annotations give it,
// line by line, comparing every annotation with what the walk finds.
//
// A variable is live at a point when some path from there reads it before
// writing it. A variable has a value at a point when some write of it
// reaches it; a read of a variable that no write reaches reads nothing that
// an allocation could keep, and is not checked.
#include <algorithm>

#include "validate.h"

namespace check {

static bool isread(usekind k) { return k == use_read || k == use_limit || k == use_output; }

static bool contains(const std::vector<int> &sorted, int x) {
  return std::binary_search(sorted.begin(), sorted.end(), x);
}

static long position(const std::vector<int> &sorted, int x) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), x);
  return it != sorted.end() && *it == x ? it - sorted.begin() : -1;
}

// Liveness, one variable at a time: from the blocks that read it before any
// write, backwards through the blocks that do not write it. Each block's
// livein comes out ascending. Then each block is walked backwards to mark
// the reads after which the value is dead and the writes whose value is live.
void findliveness(routinecheck &c) {
  size_t nv = c.varname.size();
  std::vector<std::vector<int>> readfirst(nv), writers(nv);
  std::vector<int> rstamp(nv, -1), wstamp(nv, -1);
  for (size_t k = 0; k < c.blocks.size(); ++k) {
    block &b = c.blocks[k];
    if (!b.reached) continue;
    int id = static_cast<int>(k);
    for (size_t i = b.begin; i <= b.end; ++i) {
      for (size_t u = c.usebegin[i]; u < c.usebegin[i + 1]; ++u) {
        int v = c.uses[u].var;
        if (isread(c.uses[u].kind) && wstamp[v] != id && rstamp[v] != id)
          rstamp[v] = id, readfirst[v].push_back(id);
      }
      for (size_t u = c.usebegin[i]; u < c.usebegin[i + 1]; ++u) {
        int v = c.uses[u].var;
        if (c.uses[u].kind == use_write && wstamp[v] != id) wstamp[v] = id, b.written.push_back(v);
      }
    }
    std::sort(b.written.begin(), b.written.end());
    for (int v : b.written) writers[v].push_back(id);
  }
  std::vector<int> bw(c.blocks.size(), -1), bl(c.blocks.size(), -1), work;
  for (size_t v = 0; v < nv; ++v) {
    int var = static_cast<int>(v);
    for (int k : writers[v]) bw[k] = var;
    for (int k : readfirst[v]) bl[k] = var, work.push_back(k);
    while (!work.empty()) {
      int k = work.back();
      work.pop_back();
      c.blocks[k].livein.push_back(var);
      for (int p : c.blocks[k].pred)
        if (bl[p] != var && bw[p] != var) bl[p] = var, work.push_back(p);
    }
  }
  for (block &b : c.blocks) std::sort(b.livein.begin(), b.livein.end());

  std::vector<char> live(nv, 0);
  std::vector<long> writtenat(nv, -1);
  std::vector<int> touched;
  for (block &b : c.blocks) {
    if (!b.reached) continue;
    touched.clear();
    for (int s : b.succ)
      for (int v : c.blocks[s].livein) live[v] = 1, touched.push_back(v);
    for (size_t i = b.end + 1; i-- > b.begin;) {
      size_t from = c.usebegin[i], to = c.usebegin[i + 1];
      for (size_t u = from; u < to; ++u)
        if (c.uses[u].kind == use_write) writtenat[c.uses[u].var] = static_cast<long>(i);
      for (size_t u = from; u < to; ++u) {
        use &x = c.uses[u];
        if (x.kind == use_write) x.flag = live[x.var];
        if (isread(x.kind)) x.flag = !live[x.var] || writtenat[x.var] == static_cast<long>(i);
      }
      for (size_t u = from; u < to; ++u)
        if (c.uses[u].kind == use_write) live[c.uses[u].var] = 0;
      for (size_t u = from; u < to; ++u)
        if (isread(c.uses[u].kind)) live[c.uses[u].var] = 1, touched.push_back(c.uses[u].var);
    }
    for (int v : touched) live[v] = 0;
  }
}

// The variables live at a block's begin that some write reaches: from each
// write forwards, through the blocks where the variable stays live.
void finddefined(routinecheck &c) {
  std::vector<std::pair<int, long>> work;
  auto mark = [&](int k, int v) {
    block &b = c.blocks[k];
    long p = position(b.livein, v);
    if (p >= 0 && !b.defined[p]) b.defined[p] = 1, work.emplace_back(k, p);
  };
  for (block &b : c.blocks) b.defined.assign(b.livein.size(), 0);
  for (block &b : c.blocks)
    if (b.reached)
      for (int v : b.written)
        for (int s : b.succ) mark(s, v);
  while (!work.empty()) {
    auto [k, p] = work.back();
    work.pop_back();
    const block &b = c.blocks[k];
    int v = b.livein[p];
    if (!contains(b.written, v))
      for (int s : b.succ) mark(s, v);
  }
}

// The walk of the blocks. Its state is, for each variable that is live and
// has a value, the value and its register; and for each register the
// variable it holds.
namespace {
struct walk {
  routinecheck &c;
  std::vector<char> instate, listed;
  std::vector<uint32_t> value;
  std::vector<int> reg, holder, vars;
  int float80s = 0;

  explicit walk(routinecheck &rc)
      : c(rc), instate(rc.varname.size(), 0), listed(rc.varname.size(), 0), value(rc.varname.size()), reg(rc.varname.size(), -1),
        holder(rc.regname.size(), -1) {}

  std::string name(int v) const { return std::string(c.varname[static_cast<size_t>(v)]); }
  std::string regname(int r) const { return r < 0 ? "no register" : std::string(c.regname[static_cast<size_t>(r)]); }
  std::string held(int v) const { return name(v) + "#" + c.valuetext(value[v]) + " in " + regname(reg[v]); }

  void drop(int v) {
    if (!instate[v]) return;
    instate[v] = 0;
    if (reg[v] >= 0 && holder[reg[v]] == v) holder[reg[v]] = -1;
    if (c.isfloat80(v)) --float80s;
  }
  void keep(int v, uint32_t val, int r) {
    drop(v);
    instate[v] = 1;
    value[v] = val;
    reg[v] = r;
    if (!listed[v]) listed[v] = 1, vars.push_back(v);
    if (r >= 0) holder[r] = v;
    if (c.isfloat80(v)) ++float80s;
  }
  void clear() {
    for (int v : vars) drop(v), listed[v] = 0;
    vars.clear();
  }

  // The register of a use belongs to its variable's type.
  bool typed(size_t i, const use &x) {
    if (x.reg < 0) return false;
    int r = c.regtypeid[static_cast<size_t>(x.reg)], t = c.vartypeid[static_cast<size_t>(x.var)];
    if (r < 0 || (t >= 0 && r != t)) {
      std::string_view type = c.vartype[static_cast<size_t>(x.var)];
      c.fault(i, std::string(c.text(i, x)) + " puts " + name(x.var) + ", of type " + std::string(type) +
                     ", in a register of another type");
      return false;
    }
    return true;
  }

  void enter(size_t k) {
    clear();
    block &b = c.blocks[k];
    size_t i = b.begin;
    for (size_t u : b.claims) {
      const use &x = c.uses[u];
      if (!typed(i, x)) continue;
      if (!contains(b.livein, x.var))
        c.fault(i, "the line lists " + std::string(c.text(i, x)) + ", and " + name(x.var) +
                       " is not live here: no path from here reads it before writing it");
      else if (instate[x.var])
        c.fault(i, "the line lists " + name(x.var) + " twice as live");
      else if (holder[x.reg] >= 0)
        c.fault(i, "two values live here share " + regname(x.reg) + ": " + held(holder[x.reg]) + " and " +
                       std::string(c.text(i, x)));
      keep(x.var, x.value, x.reg);
    }
    for (size_t p = 0; p < b.livein.size(); ++p)
      if (b.defined[p] && !instate[b.livein[p]])
        c.fault(i, name(b.livein[p]) + " is live here and has a value, and the line lists no live<" +
                       name(b.livein[p]) + " with its register");
  }

  void reads(size_t i) {
    for (size_t u = c.usebegin[i]; u < c.usebegin[i + 1]; ++u) {
      const use &x = c.uses[u];
      int v = x.var;
      if (x.kind == use_read) {
        if (!typed(i, x) || !instate[v]) continue;
        if (value[v] != x.value || reg[v] != x.reg)
          c.fault(i, "the line reads " + std::string(c.text(i, x)) + ", and what reaches it is " + held(v));
      } else if (x.kind == use_limit && instate[v]) {
        bool allowed = false;
        std::string list;
        for (size_t a = x.alt; a < x.alt + x.nalt; ++a) {
          allowed = allowed || c.alternatives[a] == reg[v];
          list += (list.empty() ? "" : ", ") + regname(c.alternatives[a]);
        }
        if (!allowed) c.fault(i, "the register limit of " + name(v) + " allows " + list + ", and " + held(v));
      } else if (x.kind == use_output && instate[v] && reg[v] != x.reg) {
        c.fault(i, "output " + name(v) + " must leave in " + regname(x.reg) + ", and here it is " + held(v));
      }
    }
  }

  // kill> stands after a read exactly where the value read is dead after
  // the line. corla-regs never ends a value that is read, and not written,
  // in a block of one line, so there kill> may be missing.
  void kills(size_t i) {
    size_t from = c.usebegin[i], to = c.usebegin[i + 1];
    const block &b = c.blocks[static_cast<size_t>(c.blockof[i])];
    bool oneline = b.begin == b.end;
    auto find = [&](int v, usekind kind) -> const use * {
      for (size_t u = from; u < to; ++u)
        if (c.uses[u].var == v && (kind == use_read ? isread(c.uses[u].kind) : c.uses[u].kind == kind))
          return &c.uses[u];
      return nullptr;
    };
    for (size_t u = from; u < to; ++u) {
      const use &x = c.uses[u];
      if (x.kind == use_kill) {
        const use *r = find(x.var, use_read);
        if (find(x.var, use_kill) != &x)
          c.fault(i, "the line ends " + name(x.var) + " twice");
        else if (!r)
          c.fault(i, "the line ends " + name(x.var) + " (kill>" + name(x.var) + "), and does not read it");
        else if (!r->flag)
          c.fault(i, "the line ends " + name(x.var) + " (kill>" + name(x.var) +
                         "), and its value is still read after the line");
      } else if (isread(x.kind) && x.flag && find(x.var, use_read) == &x && !find(x.var, use_kill) &&
                 !(oneline && !find(x.var, use_write))) {
        c.fault(i, "no read follows this read of " + name(x.var) + ", and the line has no kill>" + name(x.var));
      }
    }
    for (size_t u = from; u < to; ++u)
      if (isread(c.uses[u].kind) && c.uses[u].flag) drop(c.uses[u].var);
  }

  void writes(size_t i) {
    size_t from = c.usebegin[i], to = c.usebegin[i + 1];
    for (size_t u = from; u < to; ++u) {
      const use &x = c.uses[u];
      if (x.kind != use_write && x.kind != use_inplace) continue;
      if (!typed(i, x)) continue;
      if (x.kind == use_inplace) {
        bool same = false;
        for (size_t r = from; r < to; ++r)
          same = same || (c.uses[r].kind == use_read && c.uses[r].var == x.var && c.uses[r].value == x.value &&
                          c.uses[r].reg == x.reg);
        if (!same) c.fault(i, std::string(c.text(i, x)) + " changes " + name(x.var) + " where the line does not read it");
      }
      for (size_t o = from; o < u; ++o) {
        const use &y = c.uses[o];
        if ((y.kind == use_write || y.kind == use_inplace) && y.reg == x.reg && y.var != x.var)
          c.fault(i, "the line writes both " + std::string(c.text(i, y)) + " and " + std::string(c.text(i, x)));
      }
      int h = holder[x.reg];
      if (h >= 0 && h != x.var)
        c.fault(i, "the line writes " + std::string(c.text(i, x)) + " over " + held(h) + ", which is read later");
    }
    for (size_t u = from; u < to; ++u) {
      const use &x = c.uses[u];
      if (x.kind == use_write && x.flag && x.reg >= 0) keep(x.var, x.value, x.reg);
    }
  }

  // The op:livefloat80: line lists every float80 value live after the line,
  // in its register. It may list values that are dead but that corla-regs
  // has not ended yet (a value written and never read stays until the end
  // of its block), in registers of their own.
  void float80(size_t i) {
    if (!c.float80s[i] && !float80s) return;
    int listed = 0;
    std::vector<std::string_view> regs;
    eachfloat80(c.line(i), [&](std::string_view f) {
      item it = parseitem(f);
      if (it.kind != item_read) return;
      if (std::find(regs.begin(), regs.end(), it.reg) != regs.end())
        c.fault(i, "op:livefloat80: lists " + std::string(it.reg) + " twice");
      regs.push_back(it.reg);
      int v = c.vars.find(it.var);
      if (v < 0 || !instate[v] || value[v] != c.valueid(it.value, false)) return;
      if (c.regname[static_cast<size_t>(reg[v])] != it.reg)
        c.fault(i, "op:livefloat80: lists " + std::string(f) + ", and that value is live here in " + regname(reg[v]));
      else
        ++listed;
    });
    if (listed == float80s) return;
    for (int v : vars)
      if (instate[v] && c.isfloat80(v)) {
        std::string want = name(v) + "#" + c.valuetext(value[v]) + "=" + regname(reg[v]);
        bool found = false;
        eachfloat80(c.line(i), [&](std::string_view f) { found = found || f == "<" + want; });
        if (!found) c.fault(i, "float80 " + held(v) + " is live after the line, and op:livefloat80: leaves it out");
      }
  }

  // Along every edge into a block, each value live there and kept here is
  // the one the block's live< annotations give.
  void leave(size_t k) {
    const block &b = c.blocks[k];
    for (int s : b.succ) {
      const block &t = c.blocks[static_cast<size_t>(s)];
      for (int v : vars) {
        if (!instate[v] || !contains(t.livein, v)) continue;
        auto claim = std::lower_bound(t.claims.begin(), t.claims.end(), v,
                                      [&](size_t u, int var) { return c.uses[u].var < var; });
        if (claim == t.claims.end() || c.uses[*claim].var != v) continue;  // reported at the block
        const use &x = c.uses[*claim];
        if (x.value != value[v] || x.reg != reg[v])
          c.fault(b.end, "control goes on to program line " + std::to_string(c.line(t.begin).program) +
                             " with " + held(v) + ", and that line lists " + std::string(c.text(t.begin, x)));
      }
    }
  }
};
}  // namespace

void checkblocks(routinecheck &c) {
  walk w(c);
  for (size_t i = 0; i < c.n; ++i) {
    if (!c.reached[i] || c.begins[i]) continue;
    for (size_t u = c.usebegin[i]; u < c.usebegin[i + 1]; ++u)
      if (c.uses[u].kind == use_live)
        c.fault(i, "the line lists " + std::string(c.text(i, c.uses[u])) + ", and no block begins at it");
  }
  for (block &b : c.blocks) {
    if (!b.reached) continue;
    for (size_t u = c.usebegin[b.begin]; u < c.usebegin[b.begin + 1]; ++u)
      if (c.uses[u].kind == use_live) b.claims.push_back(u);
    std::sort(b.claims.begin(), b.claims.end(),
              [&](size_t x, size_t y) { return c.uses[x].var < c.uses[y].var; });
  }
  for (size_t k = 0; k < c.blocks.size(); ++k) {
    const block &b = c.blocks[k];
    if (!b.reached) continue;
    w.enter(k);
    for (size_t i = b.begin; i <= b.end; ++i) {
      w.reads(i);
      w.kills(i);
      w.writes(i);
      w.float80(i);
    }
    w.leave(k);
  }
}

}  // namespace check
