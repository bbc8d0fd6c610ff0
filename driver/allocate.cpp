// corla-regs, once per routine, and its error lines mapped back to the
// program: each names a line of its input stream (counted from 0), which
// the routine's groups map to a program line; where the message is terse,
// the streams say more (which line destroyed a flag, who holds a register).
#include <cstdlib>

#include "driver.h"

namespace corla {

// "{var}:{line}:{text}" after an error text: the variable and the line.
static bool varandline(const std::string &rest, std::string &var, int &line) {
  size_t a = rest.find(':');
  if (a == std::string::npos) return false;
  // Without a second colon b is npos, and the count taken from it below reaches past the end, so
  // digits becomes all that follows the first colon.
  size_t b = rest.find(':', a + 1);
  std::string digits = rest.substr(a + 1, b - a - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  var = rest.substr(0, a);
  line = std::atoi(digits.c_str());
  return true;
}

// The dead reads of var in the block that begins at stream line b: each
// reading line with the line that killed the value.
static std::vector<std::pair<int, int>> deadreads(const std::vector<std::string> &ops, int b,
                                                  const std::string &var) {
  std::vector<std::pair<int, int>> found;
  int killer = -1;
  for (size_t i = size_t(b); i < ops.size(); ++i) {
    // Line b itself begins a block, so the test must skip it or the scan would end at once.
    if (int(i) > b && isblockbegin(ops, i)) break;
    for (const std::string &item : items(ops[i])) {
      // Items count in the order they stand: a read before the kill> on the same line is not
      // paired with that kill, a read after it is.
      if (item == "<" + var && killer >= 0) found.push_back({int(i), killer});
      if (item == "kill>" + var) killer = int(i);
      // A write gives the variable a new value, so later reads are sound until the next kill>.
      if (item == ">" + var) killer = -1;
    }
  }
  return found;
}

// The value of var, "var#k=reg", annotated on a converted line at or before
// line i, looking back from i.
static std::string valuebefore(const std::vector<std::string> &regs, int i, const std::string &var) {
  // The nearest line wins, so the result is the latest annotation seen from i; an empty string
  // means there is none.
  for (int k = i; k >= 0; --k) {
    for (const std::string &f : fieldsof(regs[size_t(k)])) {
      size_t at = f.find(var + "#");
      if (at == std::string::npos || at == 0) continue;
      // The character before the name must be an angle bracket, else a search for x would also
      // match inside ax#3. In "live<x#3=r" the match is at 5 and the result is "x#3=r".
      char before = f[at - 1];
      if (before != '<' && before != '>') continue;
      std::string v = f.substr(at);
      // An annotation without a register is passed over, because the callers cut the result at its
      // '='.
      if (v.find('=') != std::string::npos) return v;
    }
  }
  return "";
}

// Falls back to the bare register when the description yields no name for it.
static std::string named(const Description &description, const std::string &reg) {
  std::string name = registername(description, reg);
  return name.empty() ? reg : reg + " (" + name + ")";
}

// Explains an unmet register limit of var at stream line n.
static void unmetlimit(const Description &description, const Program &program, const Routine &routine,
                       const std::string &var, int n, Diagnostics &diagnostics) {
  // Fields from the third on that start with '=' are the registers the limit allows; they are
  // joined with "or" for the message.
  int line = sourceline(program, routine, n);
  std::vector<std::string> f = fieldsof(routine.ops[size_t(n)]);
  std::string wanted;
  for (size_t k = 2; k < f.size(); ++k)
    if (f[k].starts_with("=")) wanted += (wanted.empty() ? "" : " or ") + named(description, f[k].substr(1));
  // The record of the group, where the value is read or written, else the
  // latest line before that shows it.
  int last = n;
  while (size_t(last + 1) < routine.ops.size() && routine.owner[size_t(last + 1)] == routine.owner[size_t(n)]) ++last;
  // The search starts at the last stream line that has the same owner as n, so an annotation later
  // in the group is found too.
  std::string value = valuebefore(routine.regs, last, var);
  const std::string &text = linetext(program.file, line);
  std::string message = "'" + var + "' must be in " + wanted + " here";
  if (!value.empty()) message += ", but its value is in " + named(description, value.substr(value.find('=') + 1));
  diagnostics.error(&program.file, line, wordcolumn(text, var), "unmet register limit: " + message);
  if (value.empty()) return;
  // For "x#3=r" this is "x#3", the one value to trace back, apart from other values of the same
  // variable.
  std::string number = value.substr(0, value.find('='));
  // Where that value got its register first.
  for (size_t i = 0; i < routine.regs.size(); ++i) {
    if (routine.regs[i].find(number + "=") == std::string::npos) continue;
    // A value first seen on the enter: line came in as an input, so the note points at the
    // inputreg: line of the variable instead.
    if (routine.regs[i].starts_with("enter:")) {
      for (size_t j = 0; j < routine.ops.size(); ++j)
        if (routine.ops[j].starts_with("inputreg:" + var + ":")) {
          int at = sourceline(program, routine, int(j));
          diagnostics.note(&program.file, at, wordcolumn(linetext(program.file, at), var),
                           "'" + var + "' arrives in " + named(description, fieldsof(routine.ops[j])[2]) +
                               " as an input and keeps that register; copy it into a fresh variable "
                               "before the line that needs " + wanted);
          break;
        }
    } else if (int at = sourceline(program, routine, int(i)); at >= 0 && at != line) {
      diagnostics.note(&program.file, at, wordcolumn(linetext(program.file, at), var),
                       "the value of '" + var + "' was given " +
                           named(description, value.substr(value.find('=') + 1)) + " here first");
    }
    // Only the first line that shows the value matters, so the loop ends here whether or not a
    // note was given.
    break;
  }
  // Another value that holds the wanted register at that line: one seen
  // with it before the line and again at or after it.
  for (size_t k = 2; k < f.size(); ++k) {
    // The registers are tried in the order the limit names them, and the first one with a holder
    // ends the function.
    if (!f[k].starts_with("=")) continue;
    std::string reg = f[k].substr(1);
    std::map<std::string, std::pair<int, int>> seen;  // value -> first and last line annotated
    for (size_t i = 0; i < routine.regs.size(); ++i)
      for (const std::string &g : fieldsof(routine.regs[i])) {
        if (!g.ends_with("=" + reg)) continue;
        // The prefix lengths are 5 for "live<", 8 for "inplace>" and 1 for a lone '<' or '>'. With
        // reg "r5", "live<y#2=r5" has 11 characters, and the 3 from position 5 on give "y#2".
        size_t begin = g.starts_with("live<") ? 5 : g.starts_with("inplace>") ? 8 : 1;
        std::string v = g.substr(begin, g.size() - reg.size() - 1 - begin);
        // Fields without a value number are no values, and the variable's own values cannot be
        // what stands in its way.
        if (v.find('#') == std::string::npos || v.starts_with(var + "#")) continue;
        auto [it, fresh] = seen.emplace(v, std::make_pair(int(i), int(i)));
        // Lines are visited in ascending order, so overwriting the second number leaves the last
        // line that shows the value.
        if (!fresh) it->second.second = int(i);
      }
    for (auto &[v, span] : seen)
      if (span.first < n && span.second >= n) {
        diagnostics.note(&program.file, line, 0,
                         "the value of '" + v.substr(0, v.find('#')) + "' holds " + named(description, reg) + " here");
        return;
      }
  }
}

// The flags that the routine's items name but no type line declares.
static bool undeclaredflags(const Description &description, const Program &program, const Routine &routine,
                            Diagnostics &diagnostics) {
  // Both sets hold flag names without the '?', which is cut off here and again where the items are
  // read.
  std::set<std::string> declared;
  for (const std::string &line : routine.ops)
    if (line.starts_with("type:?")) declared.insert(fieldsof(line)[1].substr(1));
  std::set<std::string> reported;
  for (size_t i = 0; i < routine.ops.size(); ++i) {
    std::vector<std::string> f = fieldsof(routine.ops[i]);
    if (f[0] != "op" && f[0] != "goto" && f[0] != "maybegoto") continue;
    for (size_t k = 2; k < f.size(); ++k) {
      size_t q = f[k].find('?');
      // Only a '?' behind some prefix marks a flag item; fields that begin with '?', "asm" or
      // "vmap" are left out.
      if (q == std::string::npos || q == 0 || f[k].starts_with("asm") || f[k].starts_with("vmap")) continue;
      std::string flag = f[k].substr(q + 1);
      if (declared.count(flag) || reported.count(flag)) continue;
      // One error per flag is enough, at the first stream line that names it.
      reported.insert(flag);
      int line = sourceline(program, routine, int(i));
      diagnostics.error(&program.file, line, 0,
                        "the flag '" + flag + "' is not declared: the description has no ':flag:" + flag +
                            "' line (corla-regs stopped with status 111)");
      std::vector<Word> ws = words(program.text[size_t(line)]);
      // The words after the last "?" of the program line are matched against the syntax lines;
      // without a "?" rest stays 0 and the whole line is matched.
      size_t rest = 0;
      for (size_t w = 0; w < ws.size(); ++w)
        if (ws[w].text == "?") rest = w + 1;
      std::string shape = shapeof(std::vector<Word>(ws.begin() + long(rest), ws.end()));
      for (const SyntaxLine &s : description.syntax)
        if (s.shape == shape && s.flagsused.count(flag))
          diagnostics.note(&description.file, s.line, 1, "syntax line '" + s.pattern + "' uses the flag '" + flag + "'", false);
    }
  }
  // True tells allocate that the stop is explained, so it gives no general failure message as
  // well.
  return !reported.empty();
}

// The label's routine and line, when another routine defines it.
static void labelelsewhere(const Program &program, const std::vector<Routine> &routines, const Routine &self,
                           const std::string &label, Diagnostics &diagnostics) {
  // The label line must match as a whole, so a label that merely begins with the same text does
  // not count. The first routine that defines it is the one named.
  for (const Routine &r : routines) {
    if (&r == &self) continue;
    for (size_t i = 0; i < r.ops.size(); ++i)
      if (r.ops[i] == "label:" + label + ":") {
        int at = sourceline(program, r, int(i));
        diagnostics.note(&program.file, at, 0,
                         "'" + label + "' is a label of the routine '" + r.name +
                             "'; a routine jumps only to its own labels");
        return;
      }
  }
}

// Tries the known error prefixes in turn and turns each error line into a diagnostic at a program
// line. It reads routine.regs through unmetlimit, so the converted lines must be stored before it
// is called.
static void reporterrors(const Description &description, const Program &program,
                         const std::vector<Routine> &routines, const Routine &routine, Diagnostics &diagnostics) {
  std::map<std::string, int> seen;  // dead reads reported per block and variable
  // The place for errors that have no program line of their own; it stays -1 when the routine has
  // no enter: line.
  int enterline = -1;
  for (size_t i = 0; i < routine.ops.size() && enterline < 0; ++i)
    if (routine.ops[i].starts_with("enter:")) enterline = sourceline(program, routine, int(i));
  for (const std::string &e : routine.regserrors) {
    std::string var;
    int n = -1;
    // A match also fills var and n for the branch taken. A line number outside the stream counts
    // as no match, so the branches can index ops with n, and the error ends up in the general
    // message at the end.
    auto after = [&](const char *prefix) -> bool {
      std::string p = prefix;
      return e.starts_with(p) && varandline(e.substr(p.size()), var, n) && size_t(n) < routine.ops.size();
    };
    if (after("error:unknown variable ")) {
      int line = sourceline(program, routine, n);
      diagnostics.error(&program.file, line, wordcolumn(linetext(program.file, line), var),
                        "unknown variable '" + var + "'");
    } else if (after("error:unknown label ")) {
      int line = sourceline(program, routine, n);
      diagnostics.error(&program.file, line, wordcolumn(linetext(program.file, line), var),
                        "unknown label '" + var + "'" +
                            (routine.name.empty() ? "" : " in the routine '" + routine.name + "'"));
      labelelsewhere(program, routines, routine, var, diagnostics);
    } else if (after("error:reading dead variable ")) {
      std::vector<std::pair<int, int>> reads = deadreads(routine.ops, n, var);
      // Errors for the same block and variable carry the same text, so the count tells them apart:
      // the first takes reads[0], the second reads[1].
      int &count = seen[std::to_string(n) + ":" + var];
      bool flag = var.starts_with("?");
      std::string what = flag ? "the flag '" + var.substr(1) + "'" : "'" + var + "'";
      // With more errors than dead reads found, the message names the block instead of a reading
      // line.
      if (size_t(count) >= reads.size()) {
        int line = sourceline(program, routine, n);
        diagnostics.error(&program.file, line < 0 ? enterline : line, 0,
                          what + " is read in this block after a line destroyed it");
        continue;
      }
      auto [reader, killer] = reads[size_t(count++)];
      int line = sourceline(program, routine, reader), killline = sourceline(program, routine, killer);
      const std::string &text = linetext(program.file, line);
      // For a flag the search begins after the last '?' of the line, so that the same word earlier
      // in the line is not marked.
      int column = flag ? wordcolumn(text, var.substr(1), text.find_last_of('?') == std::string::npos ? 0 : text.find_last_of('?') + 1) : wordcolumn(text, var);
      diagnostics.error(&program.file, line, column,
                        what + " is read here, but line " + std::to_string(killline + 1) + " destroyed it");
      diagnostics.note(&program.file, killline, 0,
                       what + " is destroyed here" +
                           (flag ? ": the syntax line lists the flag as changed, and this line does not ask "
                                   "for it"
                                 : std::string()));
    } else if (after("error:unmet register limit ")) {
      unmetlimit(description, program, routine, var, n, diagnostics);
    } else if (e.starts_with("error:falling through entry:")) {
      // 28 is the length of the prefix, so the number after it is read; the 38 below is likewise
      // the length of its own prefix.
      int at = std::atoi(e.c_str() + 28);
      int line = sourceline(program, routine, at);
      diagnostics.error(&program.file, line < 0 ? enterline : line, 0,
                        "control falls through into this entry from the lines before it");
    } else if (e.starts_with("error:internal register misassignment:")) {
      diagnostics.error(&program.file, enterline, 0,
                        "corla-regs gave " + e.substr(38) + " to two live values at once in the routine '" +
                            routine.name + "' (register limits that name one register for several types?)");
    } else {
      // Cuts off "error:" and passes on the rest of the text unchanged.
      diagnostics.error(&program.file, enterline, 0, "corla-regs: " + e.substr(6));
    }
  }
}

// Runs the allocator on one routine at a time. A routine that fails is reported and left without
// regs or allocated, and the loop goes on, so one run can report errors from several routines.
void allocate(const Tools &tools, const Description &description, const Program &program,
              std::vector<Routine> &routines, Diagnostics &diagnostics) {
  for (Routine &routine : routines) {
    std::string input;
    // One line of input per entry of ops keeps the line numbers in the errors equal to indexes
    // into ops.
    for (const std::string &line : routine.ops) input += line + "\n";
    Run result = run(tools.regs, {}, input);
    // This comes before the general failure test, which would otherwise report the bare status; if
    // no undeclared flag is found, that test still runs.
    if (result.status == 111 && !result.signaled && undeclaredflags(description, program, routine, diagnostics))
      continue;
    if (std::string why = failure("corla-regs", result); !why.empty()) {
      diagnostics.error(nullptr, -1, 0, why + (routine.name.empty() ? "" : " on the routine '" + routine.name + "'"));
      continue;
    }
    std::vector<std::string> lines = splitlines(result.out);
    size_t n = routine.ops.size();
    // The output holds two lines for each input line, after the error lines, so fewer than 2 * n
    // cannot be split up.
    if (lines.size() < 2 * n) {
      diagnostics.error(nullptr, -1, 0, "corla-regs wrote a stream that the driver cannot follow");
      continue;
    }
    // With n = 3 and 8 output lines, the first 2 are errors and the converted lines are at 2, 4
    // and 6.
    size_t errors = lines.size() - 2 * n;
    routine.regserrors.assign(lines.begin(), lines.begin() + long(errors));
    // regs gets one entry per entry of ops, so the same index serves both; the second line of each
    // pair is not kept here.
    for (size_t i = 0; i < n; ++i) routine.regs.push_back(std::move(lines[errors + 2 * i]));
    routine.allocated = std::move(result.out);
    reporterrors(description, program, routines, routine, diagnostics);
  }
}

}  // namespace corla
