// corla-ops, once per routine.
//
// corla-ops numbers inputs and resolves labels over its whole input, so each
// routine (from one entry to the next) is matched on its own, after the
// description. To know which stream lines each program line wrote, a marker
// line that no syntax line accepts follows every program line that writes a
// record: corla-ops answers it with an error line of its own, which cuts the
// stream into the groups of lines of each program line. The markers are
// taken out again; the stream handed on is the one corla-ops writes without
// them.
#include <algorithm>

#include "driver.h"

namespace corla {

// A program line of one DEL byte: no syntax line has that shape.
static const std::string marker = "\x7f";
static const std::string markerline = "error:unknown instruction:" + marker;

static bool isrecordline(const std::string &line) {
  return line.starts_with("op:") || line.starts_with("error:");
}

// Runs corla-ops over the description and the records [first, end) of the
// program, each followed by a marker, and cuts its output into the routine's
// stream. False after a diagnostic.
static bool runops(const Tools &tools, const Description &description, const Program &program,
                   Routine &routine, Diagnostics &diagnostics) {
  std::string input;
  for (const std::string &line : description.stream) input += line + "\n";
  input += marker + "\n";
  for (int k = routine.firstrecord; k < routine.endrecord; ++k)
    input += program.text[size_t(program.records[size_t(k)])] + "\n" + marker + "\n";
  Run result = run(tools.ops, {}, input);
  if (std::string why = failure("corla-ops", result); !why.empty()) {
    diagnostics.error(nullptr, -1, 0, why);
    return false;
  }
  std::vector<std::string> lines = splitlines(result.out);
  size_t i = 0;
  while (i < lines.size() && lines[i] != markerline) {
    routine.ops.push_back(std::move(lines[i]));
    routine.owner.push_back(-1);
    ++i;
  }
  for (int k = routine.firstrecord; k < routine.endrecord; ++k) {
    if (i >= lines.size()) break;
    ++i;  // the marker before this record's lines
    bool record = false;
    while (i < lines.size() && !(record && lines[i] == markerline)) {
      if (!record && isrecordline(lines[i])) record = true;
      routine.ops.push_back(std::move(lines[i]));
      routine.owner.push_back(k);
      ++i;
    }
    if (!record) i = lines.size() + 1;
  }
  if (i != lines.size() - 1 || lines[i] != markerline) {
    diagnostics.error(nullptr, -1, 0, "corla-ops wrote a stream that the driver cannot follow");
    return false;
  }
  return true;
}

int sourceline(const Program &program, const Routine &routine, int i) {
  if (i < 0 || size_t(i) >= routine.owner.size() || routine.owner[size_t(i)] < 0) return -1;
  return program.records[size_t(routine.owner[size_t(i)])];
}

// ---------------------------------------------------------------------------
// Why no syntax line accepts a program line
// ---------------------------------------------------------------------------

struct Declared {
  std::string type;
  int line;  // source line of the declaration
};
using Declarations = std::map<std::string, Declared>;

static std::string typelist(const std::set<std::string> &types) {
  std::string out;
  for (const std::string &t : types) out += (out.empty() ? "" : " or ") + t;
  return out;
}

struct Reason {
  std::string text;
  int word = -1;  // the word of the program line it is about
  int rank = 0;   // 0: the literal words agree; 1: a variable where a literal is; 2: another word
};

// Why the syntax line does not accept the words with the flags requested.
static Reason whynot(const SyntaxLine &s, const std::vector<Word> &ws,
                     const std::vector<std::string> &flags, const Declarations &declared,
                     const Declarations &whole) {
  auto where = [&](const Declared &d) { return " (declared " + d.type + " at line " + std::to_string(d.line + 1) + ")"; };
  // The literal words first: a syntax line that spells another word is
  // farther off than one whose slots refuse a variable.
  for (size_t i = 0; i < ws.size() && i < s.words.size(); ++i) {
    const std::string &p = s.words[i], &w = ws[i].text;
    if (ws[i].kind != 1 || s.slots.count(p)) continue;
    auto dec = declared.find(w);
    if (dec != declared.end() && w == p)
      return {"the declared variable '" + w + "'" + where(dec->second) +
                  " sits where the syntax line has the literal word '" + p + "'", int(i)};
    if (dec != declared.end())
      return {"the variable '" + w + "' sits where the syntax line has the literal word '" + p + "'", int(i), 1};
    if (w != p) return {"'" + w + "' where the syntax line has the word '" + p + "'", int(i), 2};
  }
  for (const std::string &f : flags)
    if (!s.offers.count(f)) return {"it does not offer the flag '" + f + "' that the line asks for", -2};
  for (size_t i = 0; i < ws.size() && i < s.words.size(); ++i) {
    if (ws[i].kind != 1) continue;
    const std::string &p = s.words[i], &w = ws[i].text;
    auto slot = s.slots.find(p);
    if (slot == s.slots.end()) continue;
    auto dec = declared.find(w);
    bool isdeclared = dec != declared.end();
    const Slot &sl = slot->second;
    if (isdeclared) {
      if (!sl.types.empty() && sl.types.count(dec->second.type)) continue;
      if (sl.anyvariable) continue;
      if (!sl.types.empty())
        return {"'" + w + "' is " + dec->second.type + where(dec->second) + ", and the slot '" + p +
                    "' takes " + typelist(sl.types),
                int(i)};
      std::string wants = sl.labelname ? "a name" : sl.declares ? "a new name" : "an immediate";
      return {"'" + w + "' is a declared variable" + where(dec->second) + ", and the slot '" + p +
                  "' takes " + wants,
              int(i)};
    }
    if (sl.undeclared) continue;
    std::string other;
    if (auto d = whole.find(w); d != whole.end())
      other = " (it is declared at line " + std::to_string(d->second.line + 1) +
              ", in another routine: each routine declares its own variables)";
    return {"'" + w + "' is not a declared variable" + other + ", and the slot '" + p + "' takes " +
                (sl.types.empty() ? std::string("a variable") : "a variable of type " + typelist(sl.types)),
            int(i)};
  }
  return {};
}

// Program text quoted in a message, cut when long.
static std::string shortened(const std::string &text) {
  return text.size() <= 80 ? text : text.substr(0, 77) + "...";
}

// Reports the program line of record k, which no syntax line accepts.
static void explain(const Description &description, const Program &program, int k,
                    const Declarations &declared, const Declarations &whole, Diagnostics &diagnostics) {
  int line = program.records[size_t(k)];
  const std::string &text = program.text[size_t(line)];
  std::vector<Word> all = words(text);
  std::vector<std::string> flags;
  std::string flag;
  size_t rest = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].text == "?") {
      flags.push_back(flag);
      flag.clear();
      rest = i + 1;
    } else {
      flag += all[i].text;
    }
  }
  std::vector<Word> ws(all.begin() + long(rest), all.end());
  std::string shape = shapeof(ws);
  std::vector<const SyntaxLine *> same;
  for (const SyntaxLine &s : description.syntax)
    if (s.shape == shape) same.push_back(&s);
  std::vector<std::pair<const SyntaxLine *, Reason>> reasons;
  for (const SyntaxLine *s : same) reasons.push_back({s, whynot(*s, ws, flags, declared, whole)});
  // The syntax lines whose literal words come closest.
  int best = 2;
  for (auto &[sl, r] : reasons) best = std::min(best, r.rank);
  int column = int(ws[0].offset) + 1;
  for (auto &[sl, r] : reasons)
    if (r.rank == best && r.word != -1) {
      column = int(r.word >= 0 ? ws[size_t(r.word)].offset : all[0].offset) + 1;
      break;
    }
  diagnostics.error(&program.file, line, column, "unknown instruction '" + shortened(text.substr(all[0].offset)) + "'");
  const SourceFile *desc = &description.file;
  if (same.empty()) {
    diagnostics.note(desc, -1, 0, "no syntax line has its shape '" + shape +
                                      "' (identifiers written x, blanks left out)", false);
    int shown = 0;
    for (const SyntaxLine &s : description.syntax)
      if (!s.words.empty() && s.words[0] == ws[0].text && shown++ < 4)
        diagnostics.note(desc, s.line, 1, "a syntax line that begins with '" + ws[0].text + "': '" + s.pattern + "'", false);
    return;
  }
  if (best == 2) {
    std::string patterns;
    for (auto &[sl, r] : reasons) patterns += (patterns.empty() ? "'" : ", '") + shortened(sl->pattern) + "'";
    diagnostics.note(desc, -1, 0, "the syntax lines of its shape '" + shape + "' have other words: " + patterns, false);
    return;
  }
  int shown = 0;
  for (auto &[sl, r] : reasons) {
    if (r.rank != best) continue;
    if (shown++ == 6) break;
    diagnostics.note(desc, sl->line, 1,
                     "syntax line '" + sl->pattern + "' has its shape" + (r.text.empty() ? "" : ": " + r.text), false);
  }
}

// ---------------------------------------------------------------------------
// Undeclared words taken as immediates
// ---------------------------------------------------------------------------

static bool isnumber(const std::string &w) {
  if (w.empty()) return false;
  size_t i = 0;
  bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
  if (hex) i = 2;
  for (; i < w.size(); ++i) {
    char c = w[i];
    bool digit = c >= '0' && c <= '9';
    bool hexdigit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hexdigit)) return false;
  }
  return true;
}

// The vmap/{p}={w} items of an op record.
static std::vector<std::pair<std::string, std::string>> vmaps(const std::string &record) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while ((at = record.find(":vmap/", at)) != std::string::npos) {
    at += 6;
    size_t eq = record.find('=', at), end = record.find(':', at);
    if (eq == std::string::npos || eq > end) continue;
    out.push_back({record.substr(at, eq - at), record.substr(eq + 1, end - eq - 1)});
  }
  return out;
}

// Checks every record of the routine: unknown instructions and words that
// stand for immediates.
static void checkrecords(const Description &description, const Program &program,
                         const Routine &routine, const Declarations &whole,
                         const std::set<std::string> &entries, Diagnostics &diagnostics) {
  std::set<std::string> labels = entries;  // a routine's name is a label too, as for a call
  for (const std::string &line : routine.ops)
    if (line.starts_with("label:")) labels.insert(field1(line));
  Declarations declared;
  std::set<std::string> names;  // names that the group's own lines give: entry, label, jump
  for (size_t i = 0; i < routine.ops.size(); ++i) {
    const std::string &line = routine.ops[i];
    int k = routine.owner[i];
    if (i == 0 || routine.owner[i - 1] != k) names.clear();
    if (line.starts_with("type:")) {
      std::string rest = line.substr(5);
      size_t colon = rest.find(':');
      declared[rest.substr(0, colon)] = {field1(rest.substr(colon)), k < 0 ? -1 : program.records[size_t(k)]};
      continue;
    }
    if (line.starts_with("enter:") || line.starts_with("label:") || line.starts_with("goto:") ||
        line.starts_with("maybegoto:")) {
      names.insert(field1(line));
      continue;
    }
    if (k < 0) continue;
    if (line.starts_with("error:unknown instruction:")) {
      explain(description, program, k, declared, whole, diagnostics);
      continue;
    }
    if (!line.starts_with("op:")) continue;
    int source = program.records[size_t(k)];
    const std::string &text = linetext(program.file, source);
    for (auto &[p, w] : vmaps(line)) {
      if (declared.count(w) || names.count(w) || isnumber(w) || labels.count(w)) continue;
      if (!std::isalpha(static_cast<unsigned char>(w[0])) && w[0] != '_') continue;
      diagnostics.warning(&program.file, source, wordcolumn(text, w),
                          "'" + w + "' is no variable, number or label; it is taken as the immediate '" + w + "'");
      std::string close;
      for (auto &[v, d] : declared)
        if (!v.starts_with("?") && (v.starts_with(w) || w.starts_with(v)) && v != w) close = v;
      if (!close.empty())
        diagnostics.note(&program.file, declared[close].line, 0, "did you mean the variable '" + close + "' declared here?");
    }
  }
}

std::vector<Routine> match(const Tools &tools, const Description &description,
                           const Program &program, Diagnostics &diagnostics) {
  for (const SyntaxLine &s : description.syntax)
    if (s.shape == marker) fatal(exiterror, "the description has a syntax line of one DEL byte, which the driver needs for itself");
  // The whole program first, to find where its routines begin.
  Routine whole;
  whole.endrecord = int(program.records.size());
  if (!runops(tools, description, program, whole, diagnostics)) return {};
  std::vector<int> starts;
  std::vector<std::string> names;
  for (size_t i = 0; i < whole.ops.size(); ++i)
    if (whole.ops[i].starts_with("enter:") && whole.owner[i] >= 0 &&
        (starts.empty() || starts.back() != whole.owner[i])) {
      starts.push_back(whole.owner[i]);
      names.push_back(field1(whole.ops[i]));
    }
  std::vector<Routine> routines;
  if (starts.size() <= 1) {
    whole.name = names.empty() ? "" : names[0];
    routines.push_back(std::move(whole));
  } else {
    starts[0] = 0;  // lines before the first entry go with the first routine
    for (size_t r = 0; r < starts.size(); ++r) {
      Routine routine;
      routine.name = names[r];
      routine.firstrecord = starts[r];
      routine.endrecord = r + 1 < starts.size() ? starts[r + 1] : int(program.records.size());
      if (!runops(tools, description, program, routine, diagnostics)) return {};
      routines.push_back(std::move(routine));
    }
  }
  Declarations declarations;  // every declaration of the program, for the note on another routine's
  for (const Routine &routine : routines)
    for (size_t i = 0; i < routine.ops.size(); ++i)
      if (routine.ops[i].starts_with("type:") && routine.owner[i] >= 0)
        declarations.emplace(field1(routine.ops[i]), Declared{"", program.records[size_t(routine.owner[i])]});
  std::set<std::string> entries(names.begin(), names.end());
  for (const Routine &routine : routines)
    checkrecords(description, program, routine, declarations, entries, diagnostics);
  return routines;
}

}  // namespace corla
