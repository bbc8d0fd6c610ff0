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

// The one name of the kind's length and first letters is the candidate,
// which the kind must then equal.
static unsigned char findvars_kind(std::string_view kind) {
  unsigned char k = LINE_OTHER;
  switch (kind.size()) {
    case 2: k = LINE_OP; break;
    case 4: k = kind[0] == 't' ? LINE_TYPE : kind[0] == 'k' ? LINE_KILL : LINE_GOTO; break;
    case 5: k = kind[0] != 'l' ? LINE_ENTER : kind[1] == 'a' ? LINE_LABEL : LINE_LEAVE; break;
    case 8: k = kind[0] == 'i' ? LINE_INPUTREG : LINE_REGLIMIT; break;
    case 9: k = kind[0] == 'o' ? LINE_OUTPUTREG : LINE_MAYBEGOTO; break;
  }
  return kind == findvars_kinds[k] ? k : static_cast<unsigned char>(LINE_OTHER);
}

// The lines are read in the order of their numbers, which is the order of
// the line table: what this pass finds does not depend on the order.
void findvars() {
  linekinds.assign(inputlinesnum, LINE_OTHER);
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    linecut(i);
    std::string_view kindfield, field;
    linenext(&kindfield);  // every key has a colon after its number
    unsigned char kind = findvars_kind(kindfield);
    if (!linenext(&field)) {
      linekinds[i] = kind;
      continue;
    }
    linekinds[i] = kind | LINE_ARGS;
    if (kind == LINE_LABEL) {
      if (!insertparts(&labels, {field, ":", linenumber(i)})) nomem();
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
