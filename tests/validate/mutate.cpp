// Mutation test of the check of the allocation (asm/validate.cpp). Reads one
// allocated stream on standard input, requires the check to accept it, then
// changes it in one place at a time and requires the check to refuse every
// change:
//   register  the register of one operand item whose value has two items or
//             more, to another register of the same type
//   swap      the registers, or the whole annotations, of two operand items
//             of one line
//   kill      a kill> annotation moved to another line of its routine
//   limit     a register limit, input register or output register changed
//             to registers the allocation does not use there
// Writes one line of counts, and each change that the check let pass.
//   corla-asm-mutate SEED [MAX-PER-KIND] < stream
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <set>

#include "asm.h"
#include "validate.h"

// The passes end the process at once when memory runs out, as corla-asm does.
void nomem() { std::_Exit(111); }

namespace {

std::mt19937_64 rng;

struct kind {
  const char *name;
  long tried = 0, caught = 0;
};
kind kinds[] = {{"register"}, {"swap"}, {"kill"}, {"limit"}};
long missed = 0;

// The texts of changed lines, where their fields point.
std::deque<std::string> texts;
std::deque<std::vector<uint32_t>> colons;

void settext(size_t i, std::string text) {
  const std::string &t = texts.emplace_back(std::move(text));
  std::vector<uint32_t> &c = colons.emplace_back();
  for (size_t k = 0; k < t.size(); ++k)
    if (t[k] == ':') c.push_back(static_cast<uint32_t>(k));
  lines[i].fields = fieldlist{t, c.data(), static_cast<uint32_t>(c.size() + 1)};
}

std::string join(const std::vector<std::string> &fields) {
  std::string s;
  for (size_t f = 0; f < fields.size(); ++f) s += (f ? ":" : "") + fields[f];
  return s;
}

std::vector<std::string> fieldsof(size_t i) {
  std::vector<std::string> f;
  for (size_t k = 0; k < lines[i].fields.size(); ++k) f.emplace_back(lines[i].fields[k]);
  return f;
}

// Applies the changed texts, runs the check, and puts the lines back.
void attempt(kind &k, const std::vector<std::pair<size_t, std::string>> &changes) {
  std::vector<std::pair<size_t, fieldlist>> old;
  for (const auto &[i, text] : changes) old.emplace_back(i, lines[i].fields);
  for (const auto &[i, text] : changes) settext(i, text);
  bool caught = !checkallocation().empty();
  ++k.tried;
  if (caught) {
    ++k.caught;
  } else if (++missed <= 20) {
    std::printf("missed %s:", k.name);
    for (const auto &[i, text] : changes) std::printf(" line %zu: %s", i + 1, text.c_str());
    std::printf("\n");
  }
  for (auto it = old.rbegin(); it != old.rend(); ++it) lines[it->first].fields = it->second;
  texts.clear();
  colons.clear();
}

std::string regtype(std::string_view reg) { return std::string(reg.substr(0, reg.find('#'))); }

// The registers of each type: those the description names and those the
// stream uses, and one more past them.
std::map<std::string, std::vector<std::string>> registers;

void findregisters() {
  std::map<std::string, std::set<std::string>> seen;
  std::map<std::string, int64_t> top;
  for (const streamline &l : lines)
    for (size_t f = 1; f < l.fields.size(); ++f) {
      std::string_view x = l.fields[f];
      size_t eq = x.rfind('=');
      std::string_view reg = eq == std::string_view::npos ? x : x.substr(eq + 1);
      std::string_view type;
      int64_t k = registernumber(reg, &type);
      if (k == 0 || !isname(type) || type.empty()) continue;
      seen[std::string(type)].emplace(reg);
      int64_t &t = top[std::string(type)];
      t = std::max(t, k < 0 ? -k : k);
    }
  for (auto &[type, regs] : seen) {
    if (const std::vector<std::string> *names = directive(type))
      for (size_t k = 1; k <= names->size(); ++k) regs.insert(type + "#" + std::to_string(k));
    regs.insert(type + "#" + std::to_string(top[type] + 1));
    registers[type] = std::vector<std::string>(regs.begin(), regs.end());
  }
}

std::string otherregister(std::string_view reg, const std::set<std::string> &avoid = {}) {
  const std::vector<std::string> &regs = registers[regtype(reg)];
  std::vector<std::string> choice;
  for (const std::string &r : regs)
    if (r != reg && !avoid.count(r)) choice.push_back(r);
  if (choice.empty()) return std::string();
  return choice[rng() % choice.size()];
}

struct operand {
  size_t line, field;
  struct {
    std::string var, value, reg;
  } it;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corla-asm-mutate SEED [MAX-PER-KIND] < stream\n");
    return 2;
  }
  rng.seed(std::strtoull(argv[1], nullptr, 10));
  long most = argc > 2 ? std::atol(argv[2]) : 1000000;
  readstream();
  readdirectives();
  findroutines();
  findreached();
  findregisters();
  std::vector<finding> first = checkallocation();
  if (!first.empty()) {
    std::printf("refused unchanged:");
    for (const finding &f : first) std::printf(" [program line %ld: %s]", static_cast<long>(f.program), f.message.c_str());
    std::printf("\n");
    return 1;
  }

  // The annotated operand items of reached lines, and the number of items
  // (operands, live< and entry annotations) of each value of each routine.
  std::vector<operand> operands;
  std::map<std::pair<int, std::string>, int> items;
  for (size_t i = 0; i < lines.size(); ++i) {
    const streamline &l = lines[i];
    if (!l.reached) continue;
    for (size_t f = 2; f < l.fields.size(); ++f) {
      item it = parseitem(l.fields[f]);
      bool op = it.kind == item_read || it.kind == item_write || it.kind == item_inplace;
      if ((!op && it.kind != item_live) || !isname(it.var) || it.value.empty() || it.reg.empty()) continue;
      ++items[{l.routine, std::string(it.value)}];
      if (op && l.kind != kind_enter)
        operands.push_back({i, f, {std::string(it.var), std::string(it.value), std::string(it.reg)}});
    }
  }
  auto multiple = [&](const operand &o) { return items[{lines[o.line].routine, std::string(o.it.value)}] >= 2; };
  auto withregister = [](const operand &o, std::string_view value, std::string_view reg) {
    std::string_view f = lines[o.line].fields[o.field];
    return std::string(f.substr(0, f.find('#'))) + "#" + std::string(value) + "=" + std::string(reg);
  };

  // register
  for (const operand &o : operands) {
    if (!multiple(o)) continue;
    for (int n = 0; n < 2 && kinds[0].tried < most; ++n) {
      std::string reg = otherregister(o.it.reg);
      if (reg.empty()) break;
      std::vector<std::string> f = fieldsof(o.line);
      f[o.field] = withregister(o, o.it.value, reg);
      attempt(kinds[0], {{o.line, join(f)}});
    }
  }
  // swap
  for (size_t a = 0; a < operands.size(); ++a)
    for (size_t b = a + 1; b < operands.size() && operands[b].line == operands[a].line; ++b) {
      const operand &x = operands[a], &y = operands[b];
      if (x.it.var == y.it.var || x.it.reg == y.it.reg || regtype(x.it.reg) != regtype(y.it.reg) || !multiple(x) ||
          !multiple(y) || kinds[1].tried >= most)
        continue;
      std::vector<std::string> f = fieldsof(x.line);
      f[x.field] = withregister(x, x.it.value, y.it.reg);
      f[y.field] = withregister(y, y.it.value, x.it.reg);
      attempt(kinds[1], {{x.line, join(f)}});
      f[x.field] = withregister(x, y.it.value, y.it.reg);
      f[y.field] = withregister(y, x.it.value, x.it.reg);
      attempt(kinds[1], {{x.line, join(f)}});
    }
  // kill
  for (size_t i = 0; i < lines.size(); ++i) {
    const streamline &l = lines[i];
    if (!l.reached || l.routine < 0) continue;
    const routine &r = routines[static_cast<size_t>(l.routine)];
    std::vector<size_t> targets;
    for (size_t j = r.first; j <= r.last; ++j)
      if (j != i && lines[j].reached && !lines[j].text().empty() && lines[j].text().back() == ':') targets.push_back(j);
    for (size_t f = 2; f < l.fields.size() && !targets.empty(); ++f) {
      item it = parseitem(l.fields[f]);
      if (it.kind != item_kill || !isname(it.var)) continue;
      for (int n = 0; n < 2 && kinds[2].tried < most; ++n) {
        size_t j = targets[rng() % targets.size()];
        std::vector<std::string> from = fieldsof(i);
        from.erase(from.begin() + static_cast<long>(f));
        attempt(kinds[2], {{i, join(from)}, {j, std::string(lines[j].text()) + "kill>" + std::string(it.var) + ":"}});
      }
    }
  }
  // limit
  for (size_t i = 0; i < lines.size() && kinds[3].tried < most; ++i) {
    const streamline &l = lines[i];
    if (l.routine < 0) continue;
    std::vector<std::string> f = fieldsof(i);
    if (l.fields[0] == "reglimit" && l.reached) {
      std::set<std::string> allowed;
      for (size_t k = 2; k < f.size(); ++k)
        if (!f[k].empty() && f[k][0] == '=') allowed.insert(f[k].substr(1));
      if (allowed.empty()) continue;
      std::string reg = otherregister(*allowed.begin(), allowed);
      if (reg.empty()) continue;
      for (size_t k = 2; k < f.size(); ++k)
        if (!f[k].empty() && f[k][0] == '=') f[k] = "=" + reg;
      attempt(kinds[3], {{i, join(f)}});
    } else if ((l.kind == kind_inputreg || l.kind == kind_outputreg) && f.size() > 2) {
      std::string reg = otherregister(f[2]);
      if (reg.empty()) continue;
      f[2] = reg;
      attempt(kinds[3], {{i, join(f)}});
    }
  }

  std::printf("passed unchanged; mutations");
  for (const kind &k : kinds) std::printf(" %s %ld/%ld", k.name, k.caught, k.tried);
  std::printf("\n");
  return missed ? 1 : 0;
}
