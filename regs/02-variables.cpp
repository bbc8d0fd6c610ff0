// corla-regs, variables: labels and declarations.
// Requires: the line table (line store).
// Provides: labels, vtypes, and declaredvars for the uses (released with
// the line table).
#include <string_view>
#include <unordered_map>

#include "regs.h"

critbit0 vtypes, labels;

// The variables that have a type (keys {var}:{type} of vtypes).
std::unordered_map<std::string_view, char> declaredvars;

void findvars() {
  for (uint64_t i : lineorder) {
    linesplit(i, 4);
    const std::vector<std::string_view> &f = linefields;
    if (f.size() < 3) continue;
    if (f[1] == "label") {
      if (!insertparts(&labels, {f[2], ":", f[0]})) nomem();
    } else if (f[1] == "type" && f.size() >= 4) {
      if (!insertparts(&vtypes, {f[2], ":", f[3]})) nomem();
      declaredvars[f[2]] = 1;
    }
  }
}
