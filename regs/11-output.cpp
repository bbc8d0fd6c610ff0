// corla-regs, output (shipped engine): the converted line and the float80
// line of every line.
// Requires: the line table (line store), entries (entries), inputregs (uses),
// float80after, allocations and the registers by number, the final sets
// and values by line (assignment).
// Provides: the output.
//
// The sets that the output reads are final by now, so each is walked once
// and its keys gathered by line (linekeys), in place of a walk by prefix for
// every line; the value of a node comes from the gathered values, and the
// register of a value from the assignment by numbers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "wipe.h"

static str0 outputitem;   // a key of entries or inputregs, delivered by their walks
static str0 outputvalue;  // a value whose register is looked up in allocations
static str0 outputreg;    // that register

static linekeys outputfloat80;
static std::vector<unsigned char> outputentries;  // line -> it is in entries
static std::vector<std::string> outputinputregs;  // the keys of inputregs, in byte order

static int outputentry() {
  int64_t line = allocwholeline(part(&outputitem));
  if (line >= 0) outputentries[line] = 1;
  return 1;
}

static int outputinputreg() {
  outputinputregs.emplace_back(part(&outputitem));
  return 1;
}

static void outputview(std::string_view text) {
  if (!outputaddl(text.data(), int64_t(text.size()))) nomem();
}

// The register of the value named value, as registerof finds it in
// allocations, into *reg: 1 found, 0 none. A key {value}:{reg} of
// allocations is made for each value that the assignment gives a register,
// so while no value name holds a colon the keys with the prefix {value}:
// are those of that value alone, and the register comes from the number of
// the value (a name with a colon that the walk numbered sets
// allocvaluecolon).
static int outputregisterof(std::string_view value, std::string_view *reg) {
  // The names the numbering makes are counts, which hold no colon.
  int val = allocvaluecolon ? -2 : allocfindcount(value);
  if (val == -2 && !allocvaluecolon && value.find(':') == std::string_view::npos)
    val = allocfindvalue(value);
  if (val != -2) {
    if (val < 0 || allocreg[val] < 0) return 0;
    *reg = allocregname[allocreg[val]];
    return 1;
  }
  if (!str0_copycl(&outputvalue, nullptr, value.data(), int64_t(value.size()))) nomem();
  int found = registerof(&outputreg, &outputvalue);
  if (found < 0) nomem();
  *reg = part(&outputreg);
  return found;
}

// The value of the node {line}{marker}{var} and the register of that value:
// 2 both found, 1 only the value, 0 none.
static int outputnodeof(size_t line, char marker, std::string_view var, std::string_view *value,
                        std::string_view *reg) {
  size_t at;
  const char *found;
  if (!allocnodevalue(line, marker, var, &found, &at)) return 0;
  *value = found;
  return outputregisterof(*value, reg) + 1;
}

static int outputwordbyte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The annotation of a third or later field of line: for an item <{var},
// >{var} or inplace>{var}, the value of its node and that value's register
// when both are found (answer 1), else 0. The field is cut into words as
// str0_word cuts it: identifier runs and single other bytes.
static int outputannotation(size_t line, std::string_view field, std::string_view *value,
                            std::string_view *reg) {
  char c = field.empty() ? 0 : field[0];
  if (c != '<' && c != '>' && c != 'i') return 0;
  int inplace = 0;
  char marker = 0;
  for (size_t at = 0; at < field.size();) {
    size_t len = 1;
    if (outputwordbyte(static_cast<unsigned char>(field[at])))
      while (at + len < field.size() && outputwordbyte(static_cast<unsigned char>(field[at + len])))
        ++len;
    std::string_view word = field.substr(at, len);
    at += len;
    if (!marker) {
      if (word == "inplace") {
        inplace = 1;
        continue;
      }
      if (word != "<" && word != ">") return 0;
      marker = inplace ? '<' : word[0];
      continue;
    }
    return outputnodeof(line, marker, word, value, reg) == 2;
  }
  return 0;
}

// The text of line i, field by field, each annotated item followed by
// "#{value}={reg}". The text goes out in runs up to the end of each item
// annotated.
static void outputfields(size_t line, std::string_view text) {
  size_t copied = 0;
  for (size_t field = 0, start = 0;; ++field) {
    size_t end = std::min(text.find(':', start), text.size());
    std::string_view value, reg;
    if (field >= 2 && outputannotation(line, text.substr(start, end - start), &value, &reg)) {
      outputview(text.substr(copied, end - copied));
      copied = end;
      outputview("#");
      outputview(value);
      outputview("=");
      outputview(reg);
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  outputview(text.substr(copied));
}

// {var}, "#{value}" if the node {line}{marker}{var} has one and "={reg}" if
// that value has a register, then a colon.
static void outputnodeitem(std::string_view before, size_t line, char marker,
                           std::string_view var) {
  std::string_view value, reg;
  int found = outputnodeof(line, marker, var, &value, &reg);
  outputview(before);
  outputview(var);
  if (found) {
    outputview("#");
    outputview(value);
  }
  if (found == 2) {
    outputview("=");
    outputview(reg);
  }
  outputview(":");
}

// The lines composed go out from the buffer in blocks: outputlinestart is
// where the line being composed begins in it.
static int64_t outputlinestart;
// Some line of the stream holds a NUL byte, held as a newline in the line
// table. Every name that the output writes is made of the text of the lines
// (or of digits and the fixed words), so without one no newline is written
// but the ones that end the lines.
static int outputnuls;

static void outputflush() {
  if (outputlen) fwrite(outputbuf, 1, size_t(outputlen), stdout);
  outputlen = 0;
  outputlinestart = 0;
}

// Ends the line being composed as str0_putline writes a line: a newline
// byte in it goes out as the NUL byte it was read as, and a newline
// follows. The buffer goes out once it holds 64 KB.
static void outputendline() {
  char *end = outputbuf + outputlen;
  for (char *p = outputbuf + outputlinestart; outputnuls && p < end;) {
    p = static_cast<char *>(memchr(p, '\n', size_t(end - p)));
    if (!p) break;
    *p++ = 0;
  }
  outputview("\n");
  outputlinestart = outputlen;
  if (outputlen >= 65536) outputflush();
}

static void outputlinekeys(const linekeys &keys, size_t line, const char *before) {
  for (size_t k = keys.begin[line]; k < keys.end[line]; ++k) {
    outputview(before);
    outputview(keys.keys[k]);
    outputview(":");
  }
}

// The item live<{var}#{value}={reg}: of a node of blocklive (={reg} if the
// value has a register), its value the rest of the key it heads (the rest
// of a key of values after the line number, up to its NUL). Room for the
// whole item is made once.
static void outputlive(const char *rest) {
  std::string_view var, reg;
  const char *value = allocrestvar(rest, &var);
  size_t len;
  int val = allocvaluecolon ? -2 : allocfindcountz(value, &len);
  int found;
  if (val == -2) {
    found = outputregisterof(value, &reg);
    len = std::strlen(value);
  } else {
    found = val >= 0 && allocreg[val] >= 0;
    if (found) reg = allocregname[allocreg[val]];
  }
  int64_t size = int64_t(5 + var.size() + 1 + len + (found ? 1 + reg.size() : 0) + 1);
  if (outputlen + size + 1 > outputroom && !outputgrow(size)) nomem();
  char *out = outputbuf + outputlen;
  std::memcpy(out, "live<", 5);
  out += 5;
  // {var}:{value} stand together in the key: copied at once, the colon
  // made "#".
  std::memcpy(out, var.data(), var.size() + 1 + len);
  out[var.size()] = '#';
  out += var.size() + 1 + len;
  if (found) {
    *out++ = '=';
    std::memcpy(out, reg.data(), reg.size());
    out += reg.size();
  }
  *out++ = ':';
  outputlen = out - outputbuf;
}

// The output loop: the converted line and the float80 line of each line.
void output() {
  size_t count = size_t(inputlinesnum) + 1;
  outputnuls = 0;
  if (inputlinesnum) {
    std::string_view last = linetextof(inputlinesnum - 1);
    const char *first = linekey(0);
    outputnuls = std::memchr(first, '\n', size_t(last.data() + last.size() - first)) != nullptr;
  }
  linekeys_gather(&outputfloat80, &float80after, ':');
  outputentries.assign(count, 0);
  if (walk(&entries, &outputitem, &empty, outputentry) != 1) nomem();
  if (walk(&inputregs, &outputitem, &empty, outputinputreg) != 1) nomem();
  const lineat &live = allocblocklive;
  const linekeys &finals = allocfinalreads;
  for (size_t i = 0; i < inputlinesnum; ++i) {
    outputfields(i, linetextof(i));
    size_t skip = linenumberdigits(i);
    for (size_t k = live.begin[i]; k < live.end[i]; ++k)
      outputlive(allocvaluekeys[live.at[k]] + skip);
    if (outputentries[i])
      for (const std::string &var : outputinputregs) outputnodeitem(">", i, '>', var);
    outputlinekeys(finals, i, "kill>");
    outputendline();
    outputview("op:livefloat80:");
    outputlinekeys(outputfloat80, i, "<");
    outputendline();
  }
  outputflush();
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetoutput() {
  wipeall(&outputentries, &outputfloat80, &outputinputregs, &outputitem, &outputlinestart,
          &outputnuls, &outputreg, &outputvalue);
}
