// Diagnostics, the source map, the final write, and helpers shared by the
// passes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "asm.h"

// Collects refusals from the passes and settles at the end what is printed. Each refuse call sets
// the flag and queues a message against a program line; finish writes the assembled output to
// stdout only if nothing was refused, and otherwise prints the sorted messages to stderr. Given a
// line map or source, readsourcemap has to fill its table before finish, because sourceline looks
// program lines up there. The remaining functions split fields, parse operands and registers, and
// find stack types.
bool refused = false;
std::string output;

// (diagnostic: asm.h)
std::vector<diagnostic> diagnostics;
std::vector<int64_t> linemap;  // from --line-map or --source, by program line

// Returns to the caller, so one run can gather several messages. A k outside the program lines,
// such as 0, makes finish print the message without a position.
void refuse(int64_t k, std::string message) {
  refused = true;
  diagnostics.push_back({k, std::move(message)});
}

// Whether corla-ops writes a record for a line of the program: not empty or
// blank, and something other than blanks (blank, tab, carriage return, NUL)
// after its last '?'.
static bool makesrecord(const std::string &text) {
  size_t q = text.rfind('?');
  std::string_view rest = std::string_view(text).substr(q == std::string::npos ? 0 : q + 1);
  // The length 4 is needed because the set holds a NUL, where a plain C string would end.
  return rest.find_first_not_of(std::string_view(" \t\r\0", 4)) != std::string_view::npos;
}

static std::vector<std::string> readfile(const std::string &path, const char *what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "corla-asm: cannot read the %s %s\n", what, path.c_str());
    std::exit(2);
  }
  std::vector<std::string> result;
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  // std::getline turns a failed allocation into badbit, which ends the loop just as end of file
  // does; untested, a partial file would pass for a whole one.
  if (in.bad()) nomem();
  return result;
}

void readsourcemap() {
  // The line map wins when both paths are set; the source path then only supplies the file name in
  // finish.
  if (!linemappath.empty()) {
    for (const std::string &l : readfile(linemappath, "line map")) {
      int64_t n = decimal(l);
      if (n < 0) {
        std::fprintf(stderr, "corla-asm: %s: not a line number: %s\n", linemappath.c_str(), l.c_str());
        std::exit(2);
      }
      linemap.push_back(n);
    }
  } else if (!sourcepath.empty()) {
    std::vector<std::string> source = readfile(sourcepath, "source");
    for (size_t i = 0; i < source.size(); ++i)
      if (makesrecord(source[i])) linemap.push_back(static_cast<int64_t>(i) + 1);
  }
}

// Without either path the numbers are the same; with one, a line beyond the table gives 0.
int64_t sourceline(int64_t k) {
  if (!linemappath.empty() || !sourcepath.empty())
    return k >= 1 && static_cast<size_t>(k) <= linemap.size() ? linemap[static_cast<size_t>(k) - 1] : 0;
  return k;
}

// The text of program line k: the source line of its record.
static std::string_view programtext(int64_t k) {
  // The index is unchecked: k must lie between 1 and programlines.size(), which finish tests
  // first.
  const streamline &l = lines[programlines[static_cast<size_t>(k) - 1]];
  if (l.kind == kind_op) return l.fields[1];
  // error:{message}:{text}, where the text may hold colons
  std::string_view text = l.text();
  size_t colon = text.find(':', text.find(':') + 1);
  return colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
}

int finish() {
  if (!refused) {
    std::fwrite(output.data(), 1, output.size(), stdout);
    // Output may still sit in the stdio buffer, so a failed write can first show here.
    if (std::fflush(stdout) != 0) return 111;
    return 0;
  }
  std::string file = sourcepath.empty() ? "<stdin>" : sourcepath;
  // Stable, so messages for one program line keep the order in which they were queued.
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const diagnostic &a, const diagnostic &b) { return a.program < b.program; });
  std::string text;
  for (const diagnostic &d : diagnostics) {
    if (d.program >= 1 && static_cast<size_t>(d.program) <= programlines.size())
      text += file + ":" + std::to_string(sourceline(d.program)) + ":1: error: " + d.message +
              " (program line " + std::to_string(d.program) + ": " + std::string(programtext(d.program)) +
              ")\n";
    else
      text += file + ": error: " + d.message + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  return 1;
}

// Gives at least one field: "" yields one empty field, "a::b" yields a, an empty field and b. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> splitcolons(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
}

int64_t decimal(std::string_view text) {
  // Eighteen digits stay below the int64_t limit, so the loop cannot overflow. As -1 means "not a
  // number", a sign is refused too.
  if (text.empty() || text.size() > 18) return -1;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool isidentifier(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isname(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isidentifier(c)) return false;
  return true;
}

static size_t identifierend(std::string_view s, size_t i) {
  while (i < s.size() && isidentifier(s[i])) ++i;
  return i;
}

item parseitem(std::string_view f) {
  item it;
  size_t at;
  if (f.empty()) return it;
  switch (f[0]) {
    case 'v':
      if (beginswith(f, "vmap/")) {
        it.kind = item_vmap;
        it.text = f.substr(5);
      }
      return it;
    case 'a':
      if (beginswith(f, "asm/")) {
        it.kind = item_asm;
        it.text = f.substr(4);
      } else if (beginswith(f, "asm.undefined/")) {
        it.kind = item_undefined;
        it.text = f.substr(14);
      }
      return it;
    case 'f':
      if (beginswith(f, "fpstack/")) {
        it.kind = item_fpstack;
        it.text = f.substr(8);
      }
      return it;
    case 'k':
      if (beginswith(f, "kill>")) {
        it.kind = item_kill;
        it.var = f.substr(5);
      }
      return it;
    case 'l':
      if (!beginswith(f, "live<")) return it;
      it.kind = item_live;
      at = 5;
      break;
    case 'i':
      if (!beginswith(f, "inplace>") && !beginswith(f, "inplace<")) return it;
      it.kind = item_inplace;
      at = 8;
      break;
    case '<':
    case '>':
      it.kind = f[0] == '<' ? item_read : item_write;
      at = 1;
      // Must come before the identifier scan, which would stop at '?' and leave var empty. Here
      // var keeps its '?'.
      if (f.size() > 1 && f[1] == '?') {
        it.kind = item_flag;
        it.var = f.substr(1);
        it.text = f.substr(0, 1);  // < read, > delivered
        return it;
      }
      break;
    default:
      return it;
  }
  size_t end = identifierend(f, at);
  it.var = f.substr(at, end - at);
  if (end < f.size() && f[end] == '#') {
    // For "<x#12=int64#3", end is 2 and '=' is found 3 further on, so eq becomes 5, value "12" and
    // reg "int64#3".
    size_t eq = f.size() > end ? findbyte(f.substr(end), '=') : std::string_view::npos;
    if (eq != std::string_view::npos) eq += end;
    it.value = f.substr(end + 1, eq == std::string_view::npos ? f.npos : eq - end - 1);
    if (eq != std::string_view::npos) it.reg = f.substr(eq + 1);
  }
  return it;
}

// Sets type even when it returns 0 for a missing or malformed number; "int64#-2" gives -2.
int64_t registernumber(std::string_view reg, std::string_view *type) {
  size_t hash = reg.find('#');
  *type = reg.substr(0, hash);
  if (hash == std::string_view::npos) return 0;
  std::string_view k = reg.substr(hash + 1);
  bool negative = !k.empty() && k[0] == '-';
  if (negative) k.remove_prefix(1);
  // One spelling per register: the checks of the allocation compare
  // registers as text, so int64#015 would pass beside int64#15.
  if (k.starts_with('0')) return 0;
  int64_t n = decimal(k);
  if (n <= 0) return 0;
  return negative ? -n : n;
}

// The result points into stacktypes, so it is valid only while that entry stays in place.
const stacktype *findstacktype(std::string_view type) {
  for (const stacktype &s : stacktypes)
    if (s.type == type) return &s;
  return nullptr;
}

bool isstacktype(std::string_view type) { return findstacktype(type) != nullptr; }
