// corla-regs, entries: control-flow edges, block begins, entries and exits.
// Requires: the line table (line store), labels and linekinds (variables),
// inputregs, outputregs and their register bindings (uses).
// Provides: nextinsn, blockbegins, entries; the uses and register limits of
// entries and exits (into uses when keepsets, the use records, reglimitok);
// lineisbegin and linehasnext for the blocks.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "regs.h"
#include "wipe.h"

critbit0 nextinsn, blockbegins, entries;

static str0 linenum;    // the number of the line being read
static str0 regvar;     // an input or output variable, delivered by the walk of their set
static str0 regname;    // the register bound to it
static std::string labelprefix;  // {label}: of the label a line jumps to

// Flow facts by line for the block walks: a begin (blockbegins holds the
// line number; its keys are made of these marks at the end), and a line
// that goes on to the next (nextinsn holds {line}:{line + 1}).
std::vector<unsigned char> lineisbegin, linehasnext;


static uint64_t findentries_line;  // the line i being read, whose number is in linenum
// The keys of nextinsn come line by line in key order.
static critbit0_appender findentries_nextinsn;

// The line linenum uses the variable in regvar (marker ":>" for an entry's write, ":<"
// for an exit's read) and constrains it to its register from the bindings.
static int findentries_bind(const char *usemarker, critbit0 *bindings, const char *limitmarker) {
  if (keepsets && (!join3(&key, &linenum, usemarker, &regvar) || !insert(&uses, &key))) return -1;
  recordusevar(findentries_line, usemarker[1], part(&regvar));
  if (!join2c(&key, &regvar, ":")) return -1;
  if (first(bindings, &regname, &key) != 1) return -1;
  if (!join3(&key, &linenum, limitmarker, &regvar) || !catc(&key, ":") || !cat(&key, &regname) ||
      !insert(&reglimitok, &key))
    return -1;
  return 1;
}

// An entry writes the input variable in regvar, in its register.
static int findentries3() { return findentries_bind(":>", &inputregassignments, ">"); }

// An exit reads the output variable in regvar, in its register.
static int findexits3() { return findentries_bind(":<", &outputregassignments, "<"); }

// Line i of number line, followed by the line of number next, jumps to the
// label named in field (goto, maybegoto).
static int findentries_jump(uint64_t i, std::string_view line, std::string_view next,
                            std::string_view field) {
  lineisbegin[i + 1] = 1;
  // The smallest key {field}:{line} of labels, read where the set holds it.
  labelprefix.assign(field).push_back(':');
  const char *found =
      critbit0_findprefixed(&labels, labelprefix.data(), int64_t(labelprefix.size()));
  if (!found) return reporterrorat("error:unknown label ", i, field) ? 1 : -1;
  std::string_view target(found + labelprefix.size());
  lineisbegin[linenumberof(target)] = 1;
  // The key {line}:{target}, in place (the target is a line number).
  char edge[48];
  if (line.size() + target.size() + 2 > sizeof edge) {
    if (!appendparts(&findentries_nextinsn, {line, ":", target})) return -1;
  } else {
    memcpy(edge, line.data(), line.size());
    edge[line.size()] = ':';
    memcpy(edge + line.size() + 1, target.data(), target.size());
    edge[line.size() + 1 + target.size()] = 0;
    char *k = edge;
    if (!append(&findentries_nextinsn, &k)) return -1;
  }
  if (target == next) linehasnext[i] = 1;
  return 1;
}

// The field after the kind of line i, which has one.
static std::string_view linefield2(uint64_t i) {
  std::string_view field;
  linecut(i);
  linenext(&field);
  linenext(&field);
  return field;
}

// The keys of blockbegins, the lines marked in lineisbegin, go in at the
// end in ascending order.
static void findentries_begins() {
  appendnumbers(&blockbegins, lineisbegin.data(), inputlinesnum + 1);
}

void findentries() {
  lineisbegin.assign(inputlinesnum + 2, 0);
  linehasnext.assign(inputlinesnum + 1, 0);
  critbit0_appendstart(&findentries_nextinsn, &nextinsn);
  // The key {line}:{line + 1} of nextinsn, made in place from the line
  // store, whose keys begin with the numbers and a colon: the number of the
  // next line follows the colon.
  char pair[48];
  for (uint64_t i : lineorder) {
    int kind = linekinds[i] & ~LINE_ARGS, args = linekinds[i] & LINE_ARGS;
    size_t linelen = linenumberdigits(i);
    memcpy(pair, linekey(i), linelen + 1);  // the number and its colon
    char *next = pair + linelen + 1;
    size_t nextlen = linenumberdigits(i + 1);
    if (i + 1 < inputlinesnum) memcpy(next, linekey(i + 1), nextlen);
    else linenumbertext(i + 1, next);
    next[nextlen] = 0;
    std::string_view line = linenumber(i), nextview(next, nextlen);
    if (kind == LINE_LEAVE) {
      if (!args) continue;
      if (!str0_copycl(&linenum, nullptr, line.data(), int64_t(line.size()))) nomem();
      findentries_line = i;
      if (walk(&outputregs, &regvar, &empty, findexits3) != 1) nomem();
      continue;
    }
    if (kind == LINE_GOTO) {
      if (args) {
        if (findentries_jump(i, line, nextview, linefield2(i)) < 0) nomem();
      }
      continue;
    }
    char *k = pair;
    if (!append(&findentries_nextinsn, &k)) nomem();
    linehasnext[i] = 1;
    if (!args) continue;
    if (kind == LINE_MAYBEGOTO) {
      if (findentries_jump(i, line, nextview, linefield2(i)) < 0) nomem();
    } else if (kind == LINE_ENTER) {
      if (!insertparts(&entries, {line})) nomem();
      lineisbegin[i] = 1;
      if (!str0_copycl(&linenum, nullptr, line.data(), int64_t(line.size()))) nomem();
      findentries_line = i;
      if (walk(&inputregs, &regvar, &empty, findentries3) != 1) nomem();
    }
  }
  findentries_begins();
  // Only the set view reads labels after this pass: its room goes back to
  // the spare blocks that the later sets take.
  if (!keepsets) clear(&labels);
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetentries() {
  wipeall(&blockbegins, &entries, &findentries_line, &findentries_nextinsn, &labelprefix,
          &linehasnext, &lineisbegin, &linenum, &nextinsn, &regname, &regvar);
}
