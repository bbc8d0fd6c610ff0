// corla-regs, variables: labels and declarations.
// Requires: the line table (line store).
// Provides: labels, vtypes, and declaredvars for the uses (released with
// the line table); the kind of every line (linekinds).
#include <string_view>
#include <unordered_map>

#include "regs.h"
#include "wipe.h"

critbit0 vtypes, labels;

// The variables that have a type (keys {var}:{type} of vtypes).
std::unordered_map<std::string_view, char> declaredvars;

std::vector<unsigned char> linekinds;

// The names of the kinds, by number.
static const std::string_view findvars_kinds[] = {
    "", "label", "type", "inputreg", "outputreg", "kill", "reglimit", "op", "maybegoto", "goto",
    "enter", "leave"};

static unsigned char findvars_kind(std::string_view kind) {
  for (unsigned char k = LINE_LABEL; k <= LINE_LEAVE; ++k)
    if (kind == findvars_kinds[k]) return k;
  return LINE_OTHER;
}

// The lines are read in the order of their numbers, which is the order of
// the line table: what this pass finds does not depend on the order.
void findvars() {
  linekinds.assign(inputlinesnum, LINE_OTHER);
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    linesplit(i, 2);
    unsigned char kind = findvars_kind(linefields[1]);
    std::string_view field;
    if (!linenext(&field)) {
      linekinds[i] = kind;
      continue;
    }
    linekinds[i] = kind | LINE_ARGS;
    if (kind == LINE_LABEL) {
      if (!insertparts(&labels, {field, ":", linefields[0]})) nomem();
    } else if (kind == LINE_TYPE) {
      std::string_view type;
      if (!linenext(&type)) continue;
      if (!insertparts(&vtypes, {field, ":", type})) nomem();
      declaredvars[field] = 1;
    }
  }
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetvariables() {
  wipeall(&declaredvars, &labels, &linekinds, &vtypes);
}
