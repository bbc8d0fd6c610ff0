// corla-regs, line store: reads the whole stream before any pass runs.
// Requires: standard input.
// Provides: inputlinesnum; the line table (linestore, linestart,
// lineorder) with the routines that cut its lines into fields, and the
// error lines the passes write; inputlines when keepsets.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "limitmalloc.h"
#include "regs.h"
#include "wipe.h"

critbit0 inputlines;
uint64_t inputlinesnum;

// Every key {line}:{text}, one after another in one block, each ending in
// its NUL; the key of line i begins at linestart[i]. lineorder (regs.h)
// walks the lines in the order of their keys, the order of a walk of
// inputlines.
char *linestore;
std::vector<size_t> linestart;
static size_t linestoreend;  // where the key of the last line ends, past its NUL

// The decimal digits of i in buf (of 20 bytes at least); answers their count.
// Two digits at a time, from the pairs 00 to 99.
static const char linedigitpairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
size_t linenumbertext(uint64_t i, char *buf) {
  size_t len = linenumberdigits(i), at = len;
  for (; i >= 100; i /= 100) {
    at -= 2;
    memcpy(buf + at, linedigitpairs + 2 * (i % 100), 2);
  }
  if (i >= 10) {
    memcpy(buf, linedigitpairs + 2 * i, 2);
  } else {
    buf[0] = static_cast<char>('0' + i);
  }
  return len;
}

// The number of a line that was read, as its key begins.
std::string_view linenumber(uint64_t i) { return std::string_view(linekey(i), linenumberdigits(i)); }

// The NUL that ends the key of line i.
static const char *linekeyend(uint64_t i) {
  return linestore + (i + 1 < inputlinesnum ? linestart[i + 1] : linestoreend) - 1;
}

std::string_view linetextof(uint64_t i) {
  const char *text = linekey(i) + linenumber(i).size() + 1;
  return std::string_view(text, size_t(linekeyend(i) - text));
}

uint64_t linenumberof(std::string_view text) {
  uint64_t i = 0;
  for (char c : text) i = i * 10 + uint64_t(c - '0');
  return i;
}

bool linenumberless(uint64_t a, uint64_t b, int bare) {
  size_t da = linenumberdigits(a), db = linenumberdigits(b);
  if (da == db) return a < b;
  if (da < db) {
    b /= linetens[db - da];
    return bare ? a <= b : a < b;
  }
  a /= linetens[da - db];
  return bare ? a < b : a <= b;
}

void appendnumbers(critbit0 *set, const unsigned char *marks, uint64_t count) {
  critbit0_appender keys;
  critbit0_appendstart(&keys, set);
  char buf[24];
  for (uint64_t n : numberorder<1>{count}) {
    if (!marks[n]) continue;
    // A number of a line read is where its key begins.
    size_t len = linenumberdigits(n);
    if (n < inputlinesnum) memcpy(buf, linekey(n), len);
    else linenumbertext(n, buf);
    buf[len] = 0;
    char *k = buf;
    if (!append(&keys, &k)) nomem();
  }
}

// The key of one line cut after its number: linerest is left at the colon
// that follows it, and linenext takes the fields after it one by one, so
// that a line of many fields is never held cut.
const char *linerest, *lineend;  // lineend: the NUL of the key cut

void linecut(uint64_t i) {
  lineend = linekeyend(i);
  linerest = linekey(i) + linenumberdigits(i);
}

// The key made of the parts, ending in its NUL, in a buffer that keeps its
// room from key to key.
static std::string partsbuf;
static char *partskey(std::initializer_list<std::string_view> parts) {
  size_t len = 0;
  for (std::string_view p : parts) len += p.size();
  if (partsbuf.size() <= len) partsbuf.resize(len + 1);
  char *k = partsbuf.data(), *at = k;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    memcpy(at, p.data(), p.size());
    at += p.size();
  }
  *at = 0;
  return k;
}

// Inserts the key made of the parts into the set; 1: done, 0: failure.
int insertparts(critbit0 *set, std::initializer_list<std::string_view> parts) {
  char *k = partskey(parts);
  return insert(set, &k) != 0;
}

// append of the key made of the parts; 1: done, 0: failure.
int appendparts(critbit0_appender *a, std::initializer_list<std::string_view> parts) {
  char *k = partskey(parts);
  return append(a, &k) != 0;
}

// Puts the keys of the lines read into inputlines (when keepsets) in
// ascending order, which keeps every insertion on the part of the set that
// was just built.
static int storelines() {
  if (!keepsets) return 1;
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

// Reads the stream to its end into linestore, which has room for *room
// bytes: the number of bytes read, or SIZE_MAX on a read failure.
static size_t readall(size_t *room) {
  size_t size = 0;
  for (;;) {
    if (size == *room) {
      size_t bigger = *room ? *room * 2 : size_t(1) << 16;
      char *grown = static_cast<char *>(realloc(linestore, bigger));
      if (!grown) nomem();
      linestore = grown;
      *room = bigger;
    }
    size_t got = fread(linestore + size, 1, *room - size, stdin);
    size += got;
    if (got == 0) return ferror(stdin) ? SIZE_MAX : size;
  }
}

// Reads the whole stream in one block and makes it the line table in place:
// each line, numbered from 0, gets its number and a colon in front, and its
// newline becomes the NUL that ends its key (a NUL byte of a line is held as
// a newline, which cannot otherwise occur in one). The lines are moved from
// the last to the first, so that each lands past the ones still to move.
// 1 done, 0 a read failure.
int readlines() {
  size_t room = 0;
  size_t size = readall(&room);
  if (size == SIZE_MAX) return 0;
  // Where each line begins in the stream as read, in one pass: room for
  // lines of 24 bytes on average is kept, which only the pages written
  // take up.
  linestart.clear();
  linestart.reserve(size / 24 + 1);
  size_t digits = 0;  // the numbers and colons put in front of the lines
  for (size_t at = 0; at < size;) {
    digits += linenumberdigits(linestart.size()) + 1;
    linestart.push_back(at);
    const char *nl = static_cast<const char *>(memchr(linestore + at, '\n', size - at));
    size_t len = nl ? size_t(nl - linestore) - at : size - at;
    // No key may be longer than the allocator's cap allows.
    if (len >= size_t(limitmalloc_cap)) return 0;
    at += len + 1;
  }
  size_t lines = linestart.size();
  // The end of the line being moved in the stream as read, its newline
  // (or the end of the stream) left out.
  size_t upto = size && linestore[size - 1] == '\n' ? size - 1 : size;
  char *end = linestore + size;
  for (char *nul = linestore; (nul = static_cast<char *>(memchr(nul, 0, size_t(end - nul))));)
    *nul++ = '\n';
  // The last line may lack its newline: its NUL needs a byte of its own.
  size_t total = size + digits + 1;
  if (total > room) {
    char *grown = static_cast<char *>(realloc(linestore, total));
    if (!grown) nomem();
    linestore = grown;
  }
  size_t to = total;
  // The number of the line being moved, counted down from the last one.
  char number[24];
  size_t numlen = lines ? linenumbertext(lines - 1, number) : 0;
  for (size_t i = lines; i-- > 0;) {
    size_t from = linestart[i];
    size_t len = upto - from;
    upto = from - 1;
    to -= len + 1;
    memmove(linestore + to, linestore + from, len);
    linestore[to + len] = 0;
    to -= numlen + 1;
    memcpy(linestore + to, number, numlen);
    linestore[to + numlen] = ':';
    linestart[i] = to;
    if (!i) break;
    size_t d = numlen - 1;
    for (; number[d] == '0'; --d) number[d] = '9';
    --number[d];
    if (number[0] == '0' && numlen > 1) memmove(number, number + 1, --numlen);  // 10 to 9
  }
  inputlinesnum = lines;
  linestoreend = total;
  if (!storelines()) nomem();
  return 1;
}

// Releases the tables of the analysis passes: the kinds of the lines, and
// declaredvars, which holds views into the line table (at the end of
// blocks).
void forgetlines() {
  forget(&declaredvars);
  forget(&linekinds);
}

// Releases the line table (after the output, its last reader).
void forgetlinestore() {
  free(linestore);
  linestore = nullptr;
  forget(&linestart);
  linestoreend = 0;
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetlinestore() {
  wipeall(&inputlines, &inputlinesnum, &lineend, &linerest, &linestart,
          &linestoreend, &partsbuf);
  free(linestore);
  linestore = nullptr;
}
