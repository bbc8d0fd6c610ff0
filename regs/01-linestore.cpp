// corla-regs, line store: reads the whole stream before any pass runs.
// Requires: standard input.
// Provides: inputlines and inputlinesnum; for the analysis passes the line
// table (linestore, linestart, lineorder) with the routines that cut its
// lines into fields, and the error lines they write.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "regs.h"

critbit0 inputlines;
uint64_t inputlinesnum;

// Every key {line}:{text} of inputlines, each ending in its NUL; the key of
// line i begins at linestart[i]. lineorder holds the lines in the order of
// their keys, the order of a walk of inputlines.
std::string linestore;
std::vector<size_t> linestart;
std::vector<uint64_t> lineorder;

str0 linenum;  // the number of the line being read

// The decimal digits of i in buf (of 20 bytes at least); answers their count.
size_t linenumbertext(uint64_t i, char *buf) {
  size_t len = 1;
  for (uint64_t rest = i; rest >= 10; rest /= 10) ++len;
  for (size_t at = len; at-- > 0; i /= 10) buf[at] = static_cast<char>('0' + i % 10);
  return len;
}

// The number of a line that was read, as its key begins.
std::string_view linenumber(uint64_t i) {
  size_t len = 1;
  for (uint64_t rest = i; rest >= 10; rest /= 10) ++len;
  return std::string_view(linekey(i), len);
}

uint64_t linenumberof(std::string_view text) {
  uint64_t i = 0;
  for (char c : text) i = i * 10 + uint64_t(c - '0');
  return i;
}

// The first fields of the key of one line, cut at its colons: at most
// most of them. linerest is left at the colon after the last one (or at
// the end of the key), and linenext takes the fields after it one by one,
// so that a line of many fields is never held cut.
std::vector<std::string_view> linefields;
const char *linerest;
void linesplit(uint64_t i, size_t most) {
  linefields.clear();
  const char *at = linekey(i);
  for (;;) {
    const char *end = at;
    while (*end && *end != ':') ++end;
    linefields.emplace_back(at, size_t(end - at));
    linerest = end;
    if (!*end || linefields.size() == most) return;
    at = end + 1;
  }
}

// 1: field holds the next field of the line; 0: there is none.
int linenext(std::string_view *field) {
  if (*linerest != ':') return 0;
  const char *at = linerest + 1, *end = at;
  while (*end && *end != ':') ++end;
  *field = std::string_view(at, size_t(end - at));
  linerest = end;
  return 1;
}

// Inserts the key made of the parts into the set; 1: done, 0: failure.
std::string partsbuf;
int insertparts(critbit0 *set, std::initializer_list<std::string_view> parts) {
  partsbuf.clear();
  for (std::string_view p : parts) partsbuf.append(p);
  char *k = partsbuf.data();
  return insert(set, &k) != 0;
}

// append of the key made of the parts; 1: done, 0: failure.
int appendparts(critbit0_appender *a, std::initializer_list<std::string_view> parts) {
  partsbuf.clear();
  for (std::string_view p : parts) partsbuf.append(p);
  char *k = partsbuf.data();
  return append(a, &k) != 0;
}

// Appends line i and every line whose number extends the digits of i to
// lineorder, in the byte order of their keys: {i}{digit}... before {i}:.
static void orderlines(uint64_t i) {
  if (i >= inputlinesnum) return;
  for (uint64_t digit = 0; digit < 10; ++digit) orderlines(i * 10 + digit);
  lineorder.push_back(i);
}

// Puts the keys of the lines read into inputlines, in ascending order,
// which keeps every insertion on the part of the set that was just built.
static int storelines() {
  lineorder.reserve(inputlinesnum);
  if (inputlinesnum) lineorder.push_back(0);
  for (uint64_t digit = 1; digit < 10; ++digit) orderlines(digit);
  critbit0_appender lines;
  critbit0_appendstart(&lines, &inputlines);
  for (uint64_t i : lineorder) {
    char *k = linekey(i);
    if (!append(&lines, &k)) return 0;
  }
  return 1;
}

// Writes "error:" + what + var + ":" + inputline.
int reporterror(const char *what, str0 *var) {
  if (!copyc(&outputline, what) || !cat(&outputline, var) || !catc(&outputline, ":") ||
      !cat(&outputline, &inputline))
    return 0;
  str0_putline(&outputline);
  return 1;
}

// reporterror for the line key of line i and the variable given as text.
int reporterrorat(const char *what, uint64_t i, std::string_view var) {
  if (!copyc(&inputline, linekey(i)) ||
      !str0_copycl(&inputfield, nullptr, var.data(), int64_t(var.size())))
    return 0;
  return reporterror(what, &inputfield);
}

// Reads every line into the line table, numbered from 0 (n holds the
// number while reading), then stores them: 1 done, 0 a read failure.
int readlines() {
  if (!copyc(&linenum, "0")) nomem();
  for (;;) {
    int got = str0_getline(&inputline, nullptr);
    if (got == 0) break;
    if (got < 0 || got > 2) return 0;
    linestart.push_back(linestore.size());
    linestore.append(part(&linenum)).append(1, ':').append(part(&inputline)).append(1, '\0');
    ++inputlinesnum;
    if (!str0_increment(&linenum, nullptr)) nomem();
  }
  str0_free(&linenum, nullptr);
  if (!storelines()) nomem();
  return 1;
}

// Releases the line table, which no pass after the analysis reads, and
// declaredvars, which holds views into it.
void forgetlines() {
  forget(&linestore);
  forget(&linestart);
  forget(&lineorder);
  forget(&linefields);
  forget(&declaredvars);
}
