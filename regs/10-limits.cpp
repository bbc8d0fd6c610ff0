// corla-regs, limits: the registers that entries, exits and register limits
// demand, given before the second assignment pass (preallocation), and the
// report of those the assignment left unmet.
// Requires: reglimitok (uses, entries), the conflicts of the first
// assignment pass, allocations, the line table; the engine's reglimitok by
// line (reglimits_walk, reglimits_online), the values of its nodes
// (limitvalueof) and its preallocate_register.
// Provides: the preallocated registers in allocations; the error lines of
// unmet limits.
#include <cstdint>

#include "regs.h"
#include "wipe.h"

static int preallocate2_state;
static str0 linenum;   // the number of the line checked
static str0 limitreg;  // the register its value got
static str0 linetext;  // the text of the line checked, for the report

// One field of a constraint {var}:{reg} in limitfield; the value concerned
// goes to limitvalue.
static int preallocate2() {
  if (preallocate2_state == 0) {
    int found = limitvalueof();
    if (found < 0) return -1;
    if (!found) return 0;
    preallocate2_state = 1;
    return 1;
  }
  return preallocate_register();
}

static int preallocate() {
  preallocate2_state = 0;
  return colon(&limitfield, &reglimitrest, preallocate2) < 0 ? -1 : 1;
}

// For each line in numeric order, its "<" constraints, then its ">" ones.
void preallocations() {
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    if (!reglimits_online(i)) continue;
    reglimits_walk(i, '<', preallocate);
    reglimits_walk(i, '>', preallocate);
  }
}

// Unmet register limits: a constrained value that ended up in a register
// none of its alternatives names.

static int checkreglimit2_state;
static int checkreglimit_seen;  // a variable of this walk was already checked
static str0 checkreglimit_var;  // the variable last checked in this walk

static int checkreglimit2() {
  if (checkreglimit2_state != 0) return 0;
  checkreglimit2_state = 1;
  if (checkreglimit_seen && str0_equal(&limitfield, &checkreglimit_var)) return 0;
  checkreglimit_seen = 1;
  if (!copy(&checkreglimit_var, &limitfield)) return -1;
  int found = limitvalueof();
  if (found <= 0) return found;
  found = registerof(&limitreg, &limitvalue);
  if (found <= 0) return found;
  if (!copy(&key, &reglimitprefix) || !cat(&key, &limitfield) || !catc(&key, ":") ||
      !cat(&key, &limitreg))
    return -1;
  if (contains(&reglimitok, &key)) return 0;
  std::string_view text = linetextof(linenumberof(part(&linenum)));
  if (!str0_copycl(&linetext, nullptr, text.data(), int64_t(text.size()))) return -1;
  if (!copyc(&outputline, "error:unmet register limit ") || !cat(&outputline, &limitfield) ||
      !catc(&outputline, ":") || !cat(&outputline, &linenum) || !catc(&outputline, ":") ||
      !cat(&outputline, &linetext))
    return -1;
  str0_putline(&outputline);
  return 0;
}

static int checkreglimit() {
  checkreglimit2_state = 0;
  return colon(&limitfield, &reglimitrest, checkreglimit2) < 0 ? -1 : 1;
}

// For each line in numeric order, its "<" constraints, then its ">" ones;
// linenum holds the line for the report.
void checkreglimits() {
  for (uint64_t i = 0; i < inputlinesnum; ++i) {
    if (!reglimits_online(i)) continue;
    if (!str0_uint64(&linenum, nullptr, i)) nomem();
    checkreglimit_seen = 0;
    reglimits_walk(i, '<', checkreglimit);
    checkreglimit_seen = 0;
    reglimits_walk(i, '>', checkreglimit);
  }
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetlimits() {
  wipeall(&checkreglimit2_state, &checkreglimit_seen, &checkreglimit_var, &limitreg, &linenum,
          &linetext, &preallocate2_state);
}
