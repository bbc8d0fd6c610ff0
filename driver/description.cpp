// The machine description: the lines handed to corla-ops, and what the
// driver needs to explain a diagnostic (syntax lines with their shapes and
// slots, flags, register names, the comment openers).
#include <cstdio>
#include <cstdlib>

#include "driver.h"

namespace corla {

// Spelled out as ASCII ranges, so the locale has no influence and bytes above 127 are not word
// bytes. A word may begin with a digit.
static bool isword(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

static bool isblank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Runs of word bytes become one word, and each other non-blank byte stands alone: "a += b1" gives
// a at 0, + at 2, = at 3 and b1 at 5.
std::vector<Word> words(const std::string &text) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (isblank(c)) {
      ++i;
    } else if (isword(c)) {
      size_t start = i;
      while (i < text.size() && isword(static_cast<unsigned char>(text[i]))) ++i;
      out.push_back({text.substr(start, i - start), start, 1});
    } else {
      out.push_back({text.substr(i, 1), i, 0});
      ++i;
    }
  }
  return out;
}

// Each identifier run becomes x, so "a += b1" has the shape "x+=x". Fixed identifiers of a pattern
// turn into x as well, so two different patterns can share a shape.
std::string shapeof(const std::vector<Word> &ws) {
  std::string shape;
  for (const Word &w : ws) shape += w.kind == 1 ? std::string("x") : w.text;
  return shape;
}

static std::string withoutblanks(const std::string &s) {
  std::string out;
  for (char c : s)
    if (!isblank(static_cast<unsigned char>(c))) out += c;
  return out;
}

// The identifier at the start of s.
static std::string leadingword(const std::string &s, size_t from = 0) {
  size_t i = from;
  while (i < s.size() && isword(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(from, i - from);
}

// Reads one descriptor into the syntax line's slots and flags.
static void descriptor(SyntaxLine &syntax, const std::string &field) {
  std::vector<Word> ws = words(field);
  if (ws.empty() || ws[0].text == "asm" || ws[0].text == "fpstack") return;
  std::string d = withoutblanks(field);
  // Gives "" both when the prefix differs and when no word follows it; either way the chain below
  // goes on to its next test.
  auto after = [&](const char *prefix) -> std::string {
    std::string p = prefix;
    return d.starts_with(p) ? leadingword(d, p.size()) : std::string();
  };
  // For "<x=int#3" the name is x and the type is int, cut at the #. Without a # the length is huge
  // and substr clamps it to the rest of the string. The set gathers the types of several
  // descriptors for one word.
  auto typed = [&](size_t from) {
    std::string name = leadingword(d, from);
    size_t eq = from + name.size();
    if (name.empty() || eq >= d.size() || d[eq] != '=') return;
    std::string type = d.substr(eq + 1, d.find('#', eq + 1) - eq - 1);
    syntax.slots[name].types.insert(type);
  };
  // Tested before plain < and >, which would otherwise catch these prefixes too. Both forms record
  // the flag as used, but only >? offers it.
  if (d.starts_with(">?") || d.starts_with("<?")) {
    std::string flag = leadingword(d, 2);
    if (flag.empty()) return;
    syntax.flagsused.insert(flag);
    if (d[0] == '>') syntax.offers.insert(flag);
  } else if (d.starts_with("inplace")) {
    // changes in place the slot that another descriptor reads
  } else if (d.starts_with("<") || d.starts_with(">")) {
    typed(1);
  } else if (std::string w = after("var/"); !w.empty()) {
    // Indexing creates the slot if it is new, so several descriptors can add marks to the same
    // word.
    syntax.slots[w].undeclared = syntax.slots[w].declares = true;
  } else if (std::string w = after("#"); !w.empty()) {
    syntax.slots[w].undeclared = true;
  } else if (std::string w = after("enter/"); !w.empty()) {
    syntax.slots[w].undeclared = syntax.slots[w].labelname = true;
    syntax.entry = true;
  } else if (std::string w = after("label/"); !w.empty()) {
    syntax.slots[w].labelname = true;
  } else if (std::string w = after("jump/"); !w.empty()) {
    syntax.slots[w].labelname = true;
  } else {
    // A descriptor that matches none of these kinds leaves the syntax line unchanged.
    for (const char *kind : {"input/", "output/", "caller/"})
      if (std::string w = after(kind); !w.empty()) syntax.slots[w].anyvariable = true;
  }
}

// A slot needs a descriptor that binds it; label/ and jump/ only mark one.
static void dropunbound(SyntaxLine &syntax) {
  // A word with only label/ or jump/ loses its slot, while one that also has a # descriptor keeps
  // it through undeclared. erase returns the next element, so the iterator advances in just one of
  // the branches.
  for (auto it = syntax.slots.begin(); it != syntax.slots.end();) {
    const Slot &s = it->second;
    if (s.types.empty() && !s.anyvariable && !s.undeclared)
      it = syntax.slots.erase(it);
    else
      ++it;
  }
}

Description readdescription(const std::string &path) {
  Description d;
  std::string problem = readlines(path, d.file);
  if (!problem.empty()) {
    printproblem(d.file.name, problem);
    std::exit(exitusage);
  }
  bool switched = false;
  // Lines are copied to the stream before they are examined, so empty lines and the switch line
  // itself go in too, and stream indexes equal file line indexes. What follows the switch line is
  // not read.
  for (size_t i = 0; i < d.file.lines.size() && !switched; ++i) {
    const std::string &line = d.file.lines[i];
    d.stream.push_back(line);
    if (line.empty()) continue;
    std::vector<std::string> f = fieldsof(line);
    if (!f[0].empty()) {
      SyntaxLine s;
      s.line = int(i);
      s.text = line;
      s.pattern = f[0];
      std::vector<Word> ws = words(f[0]);
      for (const Word &w : ws) s.words.push_back(w.text);
      s.shape = shapeof(ws);
      for (size_t k = 1; k < f.size(); ++k) descriptor(s, f[k]);
      // Runs after the last descriptor, since the one that binds a word may come after the one
      // that marks it.
      dropunbound(s);
      d.syntax.push_back(std::move(s));
      continue;
    }
    // An empty first and second field, as in ":", make the switch line.
    if (f.size() < 2 || f[1].empty()) {
      switched = true;
    } else if (f[1] == "flag" && f.size() > 2 && !f[2].empty()) {
      d.flags.insert(f[2]);
      // emplace leaves an existing entry alone, so a flag declared again keeps its first line.
      d.flagline.emplace(f[2], int(i));
    } else if (f[1] == "comment") {
      for (size_t k = 2; k < f.size(); ++k)
        if (!withoutblanks(f[k]).empty()) d.comments.push_back(withoutblanks(f[k]));
    } else if (f[1] == "assembler" && f.size() > 2 && !f[2].empty()) {
      d.assembler = f[2];
    } else if (f[1] == "name" && f.size() > 2) {
      // ":name:int:r0:r1" stores {r0, r1} under int. A later line for the same type replaces the
      // table.
      d.names[f[2]] = std::vector<std::string>(f.begin() + 3, f.end());
    }
  }
  // Makes the stream end with a switch line even if the description has none.
  if (!switched) d.stream.push_back(":");
  return d;
}

// Registers count from 1: "int#2" gives the second name of the int table. An unknown type, a
// missing number, trailing characters, 0 or a number past the table give "".
std::string registername(const Description &description, const std::string &reg) {
  size_t hash = reg.find('#');
  if (hash == std::string::npos) return "";
  auto table = description.names.find(reg.substr(0, hash));
  if (table == description.names.end()) return "";
  char *end = nullptr;
  unsigned long k = std::strtoul(reg.c_str() + hash + 1, &end, 10);
  if (*end || k == 0 || k > table->second.size()) return "";
  return table->second[k - 1];
}

}  // namespace corla
