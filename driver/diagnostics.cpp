// Diagnostics in the form editors and build tools parse:
//   FILE:LINE:COLUMN: error: MESSAGE
// followed by the source line and a caret line under the column.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "driver.h"

namespace corla {

// Longer source lines are cut when quoted.
constexpr size_t quotedbytes = 160;
// At most this many errors and warnings are printed.
constexpr size_t printedmost = 30;

// Only stores the diagnostic; nothing is written until print runs.
void Diagnostics::error(const SourceFile *file, int line, int column, const std::string &message) {
  list.push_back({true, {file, line, column, message}, {}});
}

void Diagnostics::warning(const SourceFile *file, int line, int column, const std::string &message) {
  list.push_back({false, {file, line, column, message}, {}});
}

// Belongs to the diagnostic added last, so it must be called right after that one. With an empty
// list the note is dropped.
void Diagnostics::note(const SourceFile *file, int line, int column, const std::string &message, bool quote) {
  if (!list.empty()) list.back().notes.push_back({file, line, column, message, quote});
}

bool Diagnostics::failed() const {
  for (const Diagnostic &d : list)
    if (d.error || werror) return true;
  return false;
}

// A line that is empty or all blanks gives column 1.
static int firstnonblank(const std::string &line) {
  size_t i = line.find_first_not_of(" \t");
  return i == std::string::npos ? 1 : int(i) + 1;
}

static void printone(const Note &n, const char *kind) {
  if (!n.file) {
    std::fprintf(stderr, "corla: %s: %s\n", kind, n.message.c_str());
    return;
  }
  // Covers line -1, meaning the file as a whole, as well as an index past the last line.
  if (n.line < 0 || size_t(n.line) >= n.file->lines.size()) {
    std::fprintf(stderr, "%s: %s: %s\n", n.file->name.c_str(), kind, n.message.c_str());
    return;
  }
  const std::string &text = n.file->lines[size_t(n.line)];
  int column = n.column > 0 ? n.column : firstnonblank(text);
  std::fprintf(stderr, "%s:%d:%d: %s: %s\n", n.file->name.c_str(), n.line + 1, column, kind,
               n.message.c_str());
  if (!n.quote) return;
  std::string quoted = text.substr(0, quotedbytes);
  std::string caret;
  // Column 4 needs three bytes of padding. Tabs are copied as tabs, so the caret lines up whatever
  // the tab width.
  for (size_t i = 0; i + 1 < size_t(column) && i < quoted.size(); ++i)
    caret += text[i] == '\t' ? '\t' : ' ';
  std::fprintf(stderr, " %s%s\n", quoted.c_str(), text.size() > quotedbytes ? " ..." : "");
  // The caret may stand just past the end of the quoted text, but it is left out when its column
  // lies in the part that was cut off.
  if (size_t(column) <= quoted.size() + 1) std::fprintf(stderr, " %s^\n", caret.c_str());
}

void Diagnostics::print() const {
  // In line order of the program; diagnostics without a line first.
  std::vector<const Diagnostic *> order;
  for (const Diagnostic &d : list) order.push_back(&d);
  // The sort must be stable so that diagnostics on the same line keep the order in which they were
  // reported; line -1 sorts first.
  std::stable_sort(order.begin(), order.end(), [](const Diagnostic *a, const Diagnostic *b) {
    return a->where.line < b->where.line;
  });
  size_t printed = 0;
  for (const Diagnostic *d : order) {
    // Notes do not count towards the limit: of 35 diagnostics, 30 are printed with their notes and
    // the last line says 5 more.
    if (printed == printedmost) {
      std::fprintf(stderr, "corla: %zu more diagnostics not shown\n", order.size() - printed);
      break;
    }
    ++printed;
    // A copy, so the suffix added below does not change the stored message.
    Note where = d->where;
    if (!d->error && werror) where.message += " [-Werror]";
    printone(where, d->error || werror ? "error" : "warning");
    for (const Note &n : d->notes) printone(n, "note");
  }
}

void printproblem(const std::string &name, const std::string &problem) {
  // A problem that starts with a digit is taken to begin with its line number and joins the name
  // directly, as in "name:12: ...". Others get a space after the colon.
  bool located = !problem.empty() && problem[0] >= '0' && problem[0] <= '9';
  std::fprintf(stderr, "%s:%s%s\n", name.c_str(), located ? "" : " ", problem.c_str());
}

void fatal(int status, const std::string &message) {
  std::fprintf(stderr, "corla: error: %s\n", message.c_str());
  std::exit(status);
}

const std::string &linetext(const SourceFile &file, int i) {
  // Static, so the returned reference stays valid after the call.
  static const std::string none;
  return i >= 0 && size_t(i) < file.lines.size() ? file.lines[size_t(i)] : none;
}

static bool wordbyte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// In "ab a" the word a is refused at offset 0, because b follows it, and found at offset 3, which
// gives column 4. An end of w that is not a word byte needs no boundary, so an operator matches
// even between letters. An empty w gives 0.
int wordcolumn(const std::string &line, const std::string &w, size_t from) {
  if (w.empty()) return 0;
  for (size_t at = line.find(w, from); at != std::string::npos; at = line.find(w, at + 1)) {
    bool startok = at == 0 || !wordbyte(line[at - 1]) || !wordbyte(w[0]);
    size_t end = at + w.size();
    bool endok = end >= line.size() || !wordbyte(line[end]) || !wordbyte(w.back());
    if (startok && endok) return int(at) + 1;
  }
  return 0;
}

}  // namespace corla
