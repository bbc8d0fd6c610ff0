// Checks of control and value flow over the streams of each routine: lines
// that no entry reaches, a routine whose last line runs on past its end,
// and values written that nothing reads (each keeps its register until the
// next block begins).
#include <deque>

#include "driver.h"

namespace corla {

// Which stream lines the routine's entries reach; at the end, whether
// control runs past the last line, and from which line.
static std::vector<bool> reached(const Routine &routine, int &runsoff) {
  const std::vector<std::string> &ops = routine.ops;
  std::map<std::string, size_t> labels;
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].starts_with("label:")) labels.emplace(field1(ops[i]), i);
  std::vector<bool> seen(ops.size());
  std::deque<size_t> todo;
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].starts_with("enter:")) todo.push_back(i);
  runsoff = -1;
  auto go = [&](size_t i, size_t from) {
    if (i >= ops.size()) {
      runsoff = int(from);
    } else if (!seen[i]) {
      todo.push_back(i);
    }
  };
  while (!todo.empty()) {
    size_t i = todo.front();
    todo.pop_front();
    if (seen[i]) continue;
    seen[i] = true;
    const std::string &line = ops[i];
    if (line.starts_with("leave:")) continue;
    bool jump = line.starts_with("goto:"), maybe = line.starts_with("maybegoto:");
    if (jump || maybe) {
      auto target = labels.find(field1(line));
      if (target != labels.end()) go(target->second, i);
      if (jump) continue;
    }
    go(i + 1, i);
  }
  return seen;
}

// Whether the group of record k does something at run time: an assembly
// item, a jump or a leave.
static bool acts(const std::vector<std::string> &ops, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (ops[i].starts_with("goto:") || ops[i].starts_with("maybegoto:") || ops[i].starts_with("leave:"))
      return true;
    if (ops[i].starts_with("op:"))
      for (const std::string &item : items(ops[i]))
        if (item.starts_with("asm")) return true;
  }
  return false;
}

static void unreached(const Program &program, const Routine &routine, Diagnostics &diagnostics) {
  int runsoff;
  std::vector<bool> seen = reached(routine, runsoff);
  bool previous = true;  // the group before was reached, or did nothing
  for (size_t i = 0; i < routine.ops.size();) {
    int k = routine.owner[i];
    size_t end = i + 1;
    while (end < routine.ops.size() && routine.owner[end] == k) ++end;
    if (k >= 0) {
      bool any = false;
      for (size_t j = i; j < end; ++j) any = any || seen[j];
      bool active = acts(routine.ops, i, end);
      if (!any && active && previous)
        diagnostics.warning(&program.file, program.records[size_t(k)], 0, "no entry reaches this line");
      if (active) previous = any;
    }
    i = end;
  }
  if (runsoff >= 0)
    diagnostics.error(&program.file, sourceline(program, routine, runsoff), 0,
                      "control runs on past the end of " +
                          (routine.name.empty() ? std::string("the program") : "the routine '" + routine.name + "'") +
                          " after this line: it needs a return, a leave or a jump");
}

// The variable and value of an annotated item "<v#N=R", ">v#N=R",
// "live<v#N=R" or "inplace>v#N=R" (marker given back), or false.
static bool annotated(const std::string &item, std::string &marker, std::string &var, std::string &value) {
  size_t begin = item.starts_with("live<") ? 5 : item.starts_with("inplace>") ? 8 : 1;
  if (item.empty() || (item[0] != '<' && item[0] != '>' && begin == 1)) return false;
  size_t hash = item.find('#', begin), eq = item.find('=', begin);
  if (hash == std::string::npos || eq == std::string::npos || hash < begin + 1 || eq < hash) return false;
  marker = item.substr(0, begin);
  var = item.substr(begin, hash - begin);
  value = item.substr(begin, eq - begin);
  return var[0] != '?';
}

static void neverread(const Program &program, const Routine &routine, std::vector<DeadValue> &dead,
                      Diagnostics &diagnostics) {
  std::set<std::string> read, keep;  // values read; variables read at every exit
  for (const std::string &line : routine.ops)
    if (line.starts_with("outputreg:")) keep.insert(field1(line));
  std::vector<std::tuple<size_t, std::string, std::string>> writes;
  for (size_t i = 0; i < routine.regs.size(); ++i) {
    if (routine.regs[i].starts_with("enter:")) continue;
    for (const std::string &item : items(routine.regs[i])) {
      std::string marker, var, value;
      if (!annotated(item, marker, var, value)) continue;
      if (marker == ">")
        writes.push_back({i, var, value});
      else
        read.insert(value);
    }
  }
  for (auto &[i, var, value] : writes) {
    if (read.count(value) || keep.count(var)) continue;
    // Reads that carry no value number: register limits, and kill marks.
    bool used = false;
    size_t j = i + 1;
    for (; j < routine.ops.size() && !isblockbegin(routine.ops, j) && !used; ++j) {
      if (routine.ops[j].starts_with("reglimit:" + var + ":")) used = true;
      bool written = false;
      for (const std::string &item : items(routine.ops[j])) {
        if (item == "<" + var) used = true;
        if (item == ">" + var) written = true;
      }
      for (const std::string &item : items(routine.regs[j]))
        if (item == "kill>" + var) used = true;
      if (written) break;
    }
    if (used) continue;
    while (j < routine.ops.size() && !isblockbegin(routine.ops, j)) ++j;
    int line = sourceline(program, routine, int(i));
    diagnostics.warning(&program.file, line, wordcolumn(linetext(program.file, line), var),
                        "the value written to '" + var + "' here is never read");
    dead.push_back({var, routine.owner[i], j < routine.ops.size() ? sourceline(program, routine, int(j)) : -1});
  }
}

std::vector<DeadValue> checkflow(const Program &program, const std::vector<Routine> &routines,
                                 Diagnostics &diagnostics) {
  std::vector<DeadValue> dead;
  bool entry = false;
  for (const Routine &routine : routines)
    for (const std::string &line : routine.ops) entry = entry || line.starts_with("enter:");
  if (!entry) {
    diagnostics.error(&program.file, -1, 0, "no line begins a routine (no syntax line with enter/ accepts one)");
    return dead;
  }
  for (const Routine &routine : routines) {
    unreached(program, routine, diagnostics);
    if (routine.regs.size() == routine.ops.size()) neverread(program, routine, dead, diagnostics);
  }
  return dead;
}

}  // namespace corla
