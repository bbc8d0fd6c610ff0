// corla-regs, the final sets by line (shipped engine): the keys of a set
// gathered once by their line, for the passes that would walk it by the
// prefix of every line.
// Requires: the sets gathered, final (none changes after the numbering).
// Provides: linekeys, lineplaces and lineat (engine.h); reglimitok by line
// for the limits (reglimits_walk, reglimits_online), and the values of the
// nodes the limits name (limitvalueof, from the values by line of the
// assignment).
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine.h"
#include "wipe.h"

// The line number of the stream at the head of the text (decimal, no
// leading zero), with the number of its digits in *end; -1 if there is none.
static int64_t allocdigits(std::string_view text, size_t *end) {
  // Twenty digits at most are read: a number of more of them is no line of
  // the stream, and one of 19 cannot overflow.
  size_t i = 0, most = std::min(text.size(), size_t(20));
  uint64_t line = 0;
  for (; i < most && uint8_t(text[i] - '0') < 10; ++i) line = line * 10 + uint64_t(text[i] - '0');
  if (i == 0 || i > 19 || line > inputlinesnum || (i > 1 && text[0] == '0')) return -1;
  *end = i;
  return int64_t(line);
}

// The line number that the whole text is, or -1.
int64_t allocwholeline(std::string_view text) {
  size_t end = 0;
  int64_t line = allocdigits(text, &end);
  return line >= 0 && end == text.size() ? line : -1;
}

static linekeys *linekeys_into;
static char linekeys_marker;
static int linekeys_all;  // every key so far had a line and the marker

// The line of the key text if it has one and the marker after it (for the
// marker 0, one of the markers of nodes), with the length of its number in
// *end; else -1.
static int64_t linekeys_line(std::string_view text, char marker, size_t *end) {
  int64_t line = allocdigits(text, end);
  if (line < 0 || *end == text.size() ||
      (marker ? text[*end] != marker : text[*end] < '<' || text[*end] > '>'))
    return -1;
  return line;
}

// Keys of one line come one after another: a key that has the digits of
// the line of the key before it, then a marker it may have, is of that
// line, without its number read again. The digits are those of prev,
// digits bytes; a key shorter than them differs from them at its NUL.
static int linekeys_sameline(const char *key, const char *prev, size_t digits, char marker) {
  for (size_t i = 0; i < digits; ++i)
    if (key[i] != prev[i]) return 0;
  char next = key[digits];
  return marker ? next == marker : next >= '<' && next <= '>';
}

static void linekeys_add(std::string_view text) {
  size_t end = 0;
  int64_t line = linekeys_line(text, linekeys_marker, &end);
  if (line < 0) {
    linekeys_all = 0;
    return;
  }
  linekeys *into = linekeys_into;
  size_t at = into->keys.size();
  if (at >= INT32_MAX) nomem();
  if (into->begin[line] == into->end[line]) into->begin[line] = uint32_t(at);
  into->keys.push_back(text.substr(linekeys_marker ? end + 1 : end));
  into->end[line] = uint32_t(at + 1);
}

// Walk callback: every key goes to linekeys_add, read where the set holds it.
static int linekeys_visit(const char *key) {
  linekeys_add(key);
  return 1;
}

// Gathers the keys of set into *into: 1 every key had a line and the
// marker, 0 some had not (they are left out).
int linekeys_gather(linekeys *into, critbit0 *set, char marker) {
  size_t count = size_t(inputlinesnum) + 1;
  into->begin.assign(count, 0);
  into->end.assign(count, 0);
  into->keys.clear();
  linekeys_into = into;
  linekeys_marker = marker;
  linekeys_all = 1;
  if (critbit0_allkeys(set, linekeys_visit) < 0) nomem();
  return linekeys_all;
}

int lineat_gatherlive(lineat *into, std::vector<uint32_t> *places) {
  size_t count = size_t(inputlinesnum) + 1;
  into->begin.assign(count, 0);
  into->end.assign(count, 0);
  into->at.clear();
  const std::vector<uint32_t> &at = *places;
  if (at.size() >= INT32_MAX) nomem();
  int all = 1;
  // The keys of a line come one after another, and the keys of values of
  // that line are allocvalues' places of the line (first to last): a key at
  // one of them with the marker "=" after the digits is of the line of the
  // key before, so the line is read only where it changes. Once a key is
  // left out, the places kept are copied.
  const valuekeytable &values = allocvaluekeys;
  int64_t line = -1;
  size_t digits = 0, first = 0, last = 0, kept = 0;
  for (size_t k = 0; k < at.size(); ++k) {
    uint32_t place = at[k];
    const char *key = values[place];
    if (line < 0 || place < first || place >= last || key[digits] != '=') {
      // The key up to its NUL, or its first 21 bytes: a line number and a
      // marker are read within them.
      size_t len = 0, end = 0;
      while (len < 21 && key[len]) ++len;
      int64_t found = linekeys_line(std::string_view(key, len), '=', &end);
      if (found < 0) {
        if (all) into->at.assign(at.begin(), at.begin() + int64_t(k));
        all = 0;
        continue;
      }
      line = found;
      digits = end;
      first = allocvalues.begin[line];
      last = allocvalues.end[line];
      into->begin[line] = uint32_t(kept);
    }
    if (!all) into->at.push_back(place);
    into->end[line] = uint32_t(++kept);
  }
  if (all) {
    into->at = std::move(*places);
    forget(places);
  }
  return all;
}

int lineplaces_gather(lineplaces *into, const valuekeytable &keys) {
  size_t count = size_t(inputlinesnum) + 1;
  into->begin.assign(count, 0);
  into->end.assign(count, 0);
  if (keys.size() >= INT32_MAX) nomem();
  int all = 1;
  size_t n = keys.size();
  for (size_t at = 0; at < n;) {
    const char *key = keys[at];
    // The key up to its NUL, or its first 21 bytes: a line number and a
    // marker are read within them.
    size_t len = 0, end = 0;
    while (len < 21 && key[len]) ++len;
    int64_t line = linekeys_line(std::string_view(key, len), 0, &end);
    if (line < 0) {
      all = 0;
      ++at;
      continue;
    }
    // The keys of the line come one after another, and every key between
    // two of them is one of them: the last one is found by steps that
    // double, then by halves (last is of the line, after is not or is the
    // end).
    size_t last = at, after = n;
    for (size_t step = 1; last + step < n; step *= 2) {
      if (!linekeys_sameline(keys[last + step], key, end, 0)) {
        after = last + step;
        break;
      }
      last += step;
    }
    while (after - last > 1) {
      size_t half = last + (after - last) / 2;
      if (linekeys_sameline(keys[half], key, end, 0))
        last = half;
      else
        after = half;
    }
    if (into->begin[line] == into->end[line]) into->begin[line] = uint32_t(at);
    into->end[line] = uint32_t(last + 1);
    at = last + 1;
  }
  return all;
}

void linekeys_free(linekeys *keys) {
  forget(&keys->begin);
  forget(&keys->end);
  forget(&keys->keys);
}


// The keys of reglimitok by line, each rest {marker}{var}:{reg}, gathered
// once for the preallocation and the limit check (the set does not change
// after the analysis). The keys of line i with the marker "<" and then
// those with ">" are the ones that walks by the prefixes {i}< and {i}>
// visit, in their order; a key that does not begin with a line number of
// the stream and a marker is visited by neither.
static linekeys reglimitlines;
static int reglimitlines_gathered;
static uint64_t reglimitline;  // the line and the marker of the walk under way
static char reglimitmarker;

static void reglimitlines_gather() {
  if (reglimitlines_gathered) return;
  linekeys_gather(&reglimitlines, &reglimitok, 0);
  reglimitlines_gathered = 1;
}

// For each key of line i with the marker, in order: reglimitprefix :=
// {i}{marker}, reglimitrest := the rest of the key after it, then the routine, as a
// walk of reglimitok by that prefix calls it.
void reglimits_walk(uint64_t i, char marker, int (*callback)()) {
  reglimitlines_gather();
  reglimitline = i;
  reglimitmarker = marker;
  int prefixed = 0;
  for (size_t k = reglimitlines.begin[i]; k < reglimitlines.end[i]; ++k) {
    std::string_view rest = reglimitlines.keys[k];
    if (rest[0] != marker) continue;
    if (!prefixed) {
      const char markers[2] = {marker, 0};
      if (!str0_uint64(&reglimitprefix, nullptr, i) || !catc(&reglimitprefix, markers)) nomem();
      prefixed = 1;
    }
    rest.remove_prefix(1);
    if (!str0_copycl(&reglimitrest, nullptr, rest.data(), int64_t(rest.size()))) nomem();
    if (callback() != 1) nomem();
  }
}

// The value of the node {i}{marker}{limitfield} of the walk, from the values
// by line: the keys with the prefix {i}{marker} are all of line i.
int limitvalueof() {
  const char *value;
  size_t at;
  if (!allocnodevalue(size_t(reglimitline), reglimitmarker, part(&limitfield), &value, &at))
    return 0;
  return copyc(&limitvalue, value) ? 1 : -1;
}

// Whether line i has constraints.
int reglimits_online(uint64_t i) {
  reglimitlines_gather();
  return reglimitlines.begin[i] != reglimitlines.end[i];
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetlinekeys() {
  wipeall(&linekeys_all, &linekeys_into, &linekeys_marker, &reglimitline, &reglimitlines,
          &reglimitlines_gathered, &reglimitmarker);
}
