// corla-regs, uses: register bindings, operand fields, register limits.
// Requires: the line table (line store), declaredvars and linekinds
// (variables).
// Provides: inputregs, inputregassignments, outputregs,
// outputregassignments, reglimitok, uses (when keepsets), and the use
// records by line for the blocks (recordusevar, usesort).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "regs.h"
#include "wipe.h"

critbit0 inputregs, inputregassignments, outputregs, outputregassignments;
critbit0 reglimitok, uses;

// The reads ('<'), kills ('k') and writes ('>') among the keys of uses, by
// line: the key {line}:{marker}{var} of line i was inserted for every
// record. The block walks read them by line from usebegin and useitems.
// The records are held in chunks of a fixed room, so that none is moved
// (and no page touched twice) while they grow.
struct lineuse {
  uint32_t line;  // finduses ends the run on a stream of 2^32 lines or more
  uint32_t var;
  char kind;
};
static std::vector<std::vector<lineuse>> lineuses;
constexpr size_t lineusechunk = size_t(1) << 16;
std::vector<uint32_t> usebegin;  // line i: useitems[usebegin[i]] to [usebegin[i + 1]]
std::vector<lineuseitem> useitems;
std::vector<std::unique_ptr<std::string>> usevarname;  // by number

// The number of each variable by a hash of its name: an open table of
// numbers plus one (0: a free slot), at most half full, over the names in
// usevarname; few variables take many uses, and a short name costs a few
// bytes of hash and one compare here. Released when the records are sorted
// (usesort), after the last of them.
static std::vector<uint32_t> usevarslots;

static uint64_t usevarhashof(std::string_view name) {
  uint64_t h = 14695981039346656037u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return h ^ (h >> 29);
}

static void usevarslots_grow() {
  std::vector<uint32_t> slots(usevarslots.empty() ? 64 : 2 * usevarslots.size(), 0);
  size_t mask = slots.size() - 1;
  for (uint32_t var = 0; var < usevarname.size(); ++var) {
    size_t at = size_t(usevarhashof(*usevarname[var])) & mask;
    while (slots[at]) at = (at + 1) & mask;
    slots[at] = var + 1;
  }
  usevarslots.swap(slots);
}

static uint32_t usevarid(std::string_view var) {
  if (2 * (usevarname.size() + 1) > usevarslots.size()) usevarslots_grow();
  size_t mask = usevarslots.size() - 1;
  for (size_t at = size_t(usevarhashof(var)) & mask;; at = (at + 1) & mask) {
    uint32_t slot = usevarslots[at];
    if (!slot) {
      uint32_t id = uint32_t(usevarname.size());
      usevarname.push_back(std::make_unique<std::string>(var));
      usevarslots[at] = id + 1;
      return id;
    }
    if (*usevarname[slot - 1] == var) return slot - 1;
  }
}

void recordusevar(uint64_t i, char kind, std::string_view var) {
  uint32_t id = usevarid(var);
  if (lineuses.empty() || lineuses.back().size() == lineusechunk) {
    lineuses.emplace_back();
    lineuses.back().reserve(lineusechunk);
  }
  lineuses.back().push_back({uint32_t(i), id, kind});
}

// Records the use in the operand field of line i, if it is a read, a kill
// or a write.
static void recorduse(uint64_t i, std::string_view field) {
  if (field[0] == '<' || field[0] == '>')
    recordusevar(i, field[0], field.substr(1));
  else if (field.substr(0, 5) == "kill>")
    recordusevar(i, 'k', field.substr(5));
}

// Sorts the records by line into usebegin and useitems.
// usebegin[i] is the place of the next record of line i while they are
// placed, and so ends as the place after its last one; it is then moved up
// by one line.
void usesort() {
  usebegin.assign(inputlinesnum + 1, 0);
  size_t count = 0;
  for (const std::vector<lineuse> &chunk : lineuses) {
    count += chunk.size();
    for (const lineuse &u : chunk) ++usebegin[u.line + 1];
  }
  if (count > UINT32_MAX) nomem();
  for (uint64_t i = 0; i < inputlinesnum; ++i) usebegin[i + 1] += usebegin[i];
  useitems.resize(count);
  for (std::vector<lineuse> &chunk : lineuses) {
    for (const lineuse &u : chunk) useitems[usebegin[u.line]++] = {u.var, u.kind};
    forget(&chunk);
  }
  for (uint64_t i = inputlinesnum; i > 0; --i) usebegin[i] = usebegin[i - 1];
  usebegin[0] = 0;
  forget(&lineuses);
  forget(&usevarslots);
}

static str0 reglimit;  // {line}<{var} of the reglimit line being read
static str0 limittype;  // the type of the limit being read
static int finduses_reglimit_state;

// Whether the variable has a type (a key {var}: in vtypes); if not, the
// line i is reported. 1: declared; 0: reported as unknown; -1: failure.
static int finduses_declared(uint64_t i, std::string_view var) {
  if (declaredvars.count(var)) return 1;
  return reporterrorat("error:unknown variable ", i, var) ? 0 : -1;
}

static int finduses_reglimit(int) {
  switch (finduses_reglimit_state) {
    case 0:
      if (!str0_equalc(&inputword, "=")) return 0;
      finduses_reglimit_state = 1;
      return 1;
    case 1:
      if (!copy(&limittype, &inputword)) return -1;
      finduses_reglimit_state = 2;
      return 1;
    case 2:
      if (!str0_equalc(&inputword, "#")) return 0;
      finduses_reglimit_state = 3;
      return 1;
    case 3:
      if (!copy(&key, &reglimit) || !catc(&key, ":") || !cat(&key, &limittype) ||
          !catc(&key, "#") || !cat(&key, &inputword) || !insert(&reglimitok, &key))
        return -1;
      return 0;
  }
  return 0;
}

// An operand field that is only a marker names no variable and is no use.
static int finduses_markeronly(std::string_view field) {
  return field == "<" || field == ">" || field == "inplace>" || field == "kill>";
}

// The keys of uses come line by line in key order; those of one line go in
// sorted and each once (finduses_fields), so that all go in ascending order.
// The records of a line need no order: the block walks sort them.
static critbit0_appender finduses_uses;  // when keepsets
static std::vector<std::string_view> finduses_fields;

// The keys {line}:{field} of one line's operand fields into uses, sorted
// and each once.
static void finduses_keep(std::string_view line) {
  if (!std::is_sorted(finduses_fields.begin(), finduses_fields.end())) {
    std::sort(finduses_fields.begin(), finduses_fields.end());
    finduses_fields.erase(std::unique(finduses_fields.begin(), finduses_fields.end()),
                          finduses_fields.end());
  }
  for (std::string_view use : finduses_fields)
    if (!appendparts(&finduses_uses, {line, ":", use})) nomem();
}

void finduses() {
  // The records and the tables of the blocks hold lines in 32 bits.
  if (inputlinesnum >= UINT32_MAX) nomem();
  if (keepsets) critbit0_appendstart(&finduses_uses, &uses);
  for (uint64_t i : lineorder) {
    // The kinds read here, inputreg to maybegoto, each with a field after it.
    int kind = linekinds[i] & ~LINE_ARGS;
    if (!(linekinds[i] & LINE_ARGS) || kind < LINE_INPUTREG || kind > LINE_MAYBEGOTO) continue;
    // The number, the kind and the field after it.
    std::string_view f[3] = {linenumber(i)}, field;
    linecut(i);
    linenext(&f[1]);
    linenext(&f[2]);
    int declared;
    if (kind == LINE_INPUTREG || kind == LINE_OUTPUTREG) {
      int in = kind == LINE_INPUTREG;
      if (!insertparts(in ? &inputregs : &outputregs, {f[2]})) nomem();
      declared = finduses_declared(i, f[2]);
      if (declared < 0) nomem();
      if (declared && linenext(&field) &&
          !insertparts(in ? &inputregassignments : &outputregassignments, {f[2], ":", field}))
        nomem();
    } else if (kind == LINE_KILL) {
      if (finduses_declared(i, f[2]) < 0) nomem();
    } else if (kind == LINE_REGLIMIT) {
      declared = finduses_declared(i, f[2]);
      if (declared < 0) nomem();
      if (!declared) continue;
      if (!joinparts(&reglimit, {f[0], "<", f[2]})) nomem();
      if (keepsets && !appendparts(&finduses_uses, {f[0], ":<", f[2]})) nomem();
      recordusevar(i, '<', f[2]);
      // Every later field is read as a limit.
      while (linenext(&field)) {
        if (!str0_copycl(&inputfield, nullptr, field.data(), int64_t(field.size()))) nomem();
        finduses_reglimit_state = 0;
        if (words(&inputword, &inputfield, finduses_reglimit) < 0) nomem();
      }
    } else {  // op, maybegoto
      finduses_fields.clear();
      while (linenext(&field))
        if (!field.empty() && !finduses_markeronly(field) &&
            (finduses_fields.empty() || field != finduses_fields.back()))
          finduses_fields.push_back(field);
      if (keepsets) finduses_keep(f[0]);
      for (std::string_view use : finduses_fields) recorduse(i, use);
    }
  }
  forget(&finduses_fields);
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetuses() {
  wipeall(&finduses_fields, &finduses_reglimit_state, &finduses_uses, &inputregassignments,
          &inputregs, &limittype, &lineuses, &outputregassignments, &outputregs, &reglimit,
          &reglimitok, &usebegin, &useitems, &uses, &usevarname, &usevarslots);
}
