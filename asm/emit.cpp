// Pass 7: the assembly text. Each routine gets its header, its prologue (the
// frame and the saves of the preserved registers it uses), the instructions
// of its reached records in order, the epilogue before every return, and its
// trailer; the file ends with the file trailer. Templates are filled from
// the records' vmap and operand items; values of a type kept on a register
// stack (asm.fpstack, the x87 stack of float80 values) are followed through
// a model of that stack.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "asm.h"
#include "emit.h"

// ---------------------------------------------------------------------------
// Writing lines

int64_t announced = -1;  // the program line whose comment was written last

static void writeline(std::string_view text) {
  output += '\t';
  output += text;
  output += '\n';
}

// The comment and the .loc line of program line k, once, before its first
// instruction.
const std::vector<std::string> *commentprefix;  // asm.comment

static void appendnumber(int64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  output.append(digits, static_cast<size_t>(end - digits));
}

static void announce(int64_t k) {
  if (k == announced || k <= 0) return;
  announced = k;
  int64_t line = sourceline(k);
  if (commentprefix && !commentprefix->empty()) {
    const streamline &l = lines[programlines[static_cast<size_t>(k) - 1]];
    output += '\t';
    output += (*commentprefix)[0];
    output += ' ';
    appendnumber(line);
    output += ": ";
    if (l.kind == kind_op) output += l.fields[1];
    output += '\n';
  }
  if (!sourcepath.empty() && line > 0) {
    output += "\t.loc 1 ";
    appendnumber(line);
    output += '\n';
  }
}

// ---------------------------------------------------------------------------
// Directive forms: each value is one line; #{word} stands for the value of
// word given by the caller. Any other #{letter...} is refused.

using formwords = std::initializer_list<std::pair<std::string_view, std::string_view>>;

static bool fillform(std::string_view form, const formwords &words, std::string_view directivename,
                     std::string *out) {
  for (size_t i = 0; i < form.size(); ++i) {
    char c = form[i];
    if (c == '#' && i + 1 < form.size() && (std::isalpha(static_cast<unsigned char>(form[i + 1])) || form[i + 1] == '_')) {
      size_t end = i + 1;
      while (end < form.size() && isidentifier(form[end])) ++end;
      std::string_view word = form.substr(i + 1, end - i - 1);
      bool found = false;
      for (const auto &[w, value] : words)
        if (w == word) {
          *out += value;
          found = true;
          break;
        }
      if (!found) {
        refuse(0, "unknown word #" + std::string(word) + " in the directive " + std::string(directivename));
        return false;
      }
      i = end - 1;
    } else {
      *out += c;
    }
  }
  return true;
}

// Writes every line of a directive (from its first value on, or from skip).
static void writeforms(std::string_view name, const formwords &words, size_t skip = 0) {
  const std::vector<std::string> *d = directive(name);
  if (!d) return;
  for (size_t i = skip; i < d->size(); ++i) {
    std::string line;
    if (fillform((*d)[i], words, name, &line)) writeline(line);
  }
}

// The one-line form of a directive, filled; false (and refused) when absent.
static bool oneform(std::string_view name, const formwords &words, std::string *out, int64_t k,
                    size_t index = 0) {
  const std::vector<std::string> *d = directive(name);
  if (!d || d->size() <= index) {
    refuse(k, "the machine gives no " + std::string(name) + " form");
    return false;
  }
  return fillform((*d)[index], words, name, out);
}

// ---------------------------------------------------------------------------
// The routine being written

routine *current;
int currentindex;
bool linefailed;
bool routinefailed;

void fail(int64_t k, std::string message) {
  if (!linefailed) refuse(k, std::move(message));
  linefailed = true;
}

void fpfail(int64_t k, std::string message) {
  fail(k, std::move(message));
  routinefailed = true;
}

static std::string locallabel(std::string_view label, int64_t k) {
  std::string text;
  oneform("asm.label", {{"f", current->name}, {"l", label}}, &text, k);
  return text;
}

// The address of a stack slot: asm.address with #r the register of
// stackname:{type} and #n the offset from it.
void slotaddress(std::string_view type, int64_t k, int64_t program, std::string *out) {
  const stacktype *s = findstacktype(type);
  const std::vector<std::string> *base = directive("stackname:" + std::string(type));
  if (!base || base->empty()) {
    fail(program, "the machine names no register for the slots of " + std::string(type) + " (stackname)");
    return;
  }
  int64_t offset;  // from the stack pointer at entry
  if (k > 0)
    offset = -(current->slotbase[s->type] + s->bytes * k);
  else
    offset = numberdirective("asm.argbase", 0, true) + s->bytes * -k;
  offset += current->framebytes;
  oneform("asm.address", {{"n", std::to_string(offset)}, {"r", (*base)[0]}}, out, program);
}

// ---------------------------------------------------------------------------
// The register stack (x87): place 0 is the top.

std::vector<std::string> fpmodel;
std::string fptype;                    // the type kept there
const std::vector<std::string> *fpplaces;  // the names of its places

int fpplace(std::string_view reg) {
  for (size_t i = 0; i < fpmodel.size(); ++i)
    if (fpmodel[i] == reg) return static_cast<int>(i);
  return -1;
}

// Whether the model fits the places of the stack; refused when not.
static bool fpfits(int64_t k) {
  if (fpmodel.size() <= fpplaces->size()) return true;
  fpfail(k, "more than " + std::to_string(fpplaces->size()) + " " + fptype +
                " values live at once: the x87 stack holds " + std::to_string(fpplaces->size()));
  return false;
}

static void fpexchange(int i, int64_t k) {
  if (i == 0 || !fpfits(k)) return;
  std::string line;
  if (oneform("asm.fpexchange:" + fptype, {{"s", (*fpplaces)[static_cast<size_t>(i)]}}, &line, k)) {
    announce(k);
    writeline(line);
  }
  std::swap(fpmodel[0], fpmodel[static_cast<size_t>(i)]);
}

// The drop form stores the top into place i and pops: the value at i is
// gone, and the top's value is then at place i - 1.
static void fpdrop(int i, int64_t k) {
  if (!fpfits(k)) return;
  std::string line;
  if (oneform("asm.fpdrop:" + fptype, {{"s", (*fpplaces)[static_cast<size_t>(i)]}}, &line, k)) {
    announce(k);
    writeline(line);
  }
  if (i == 0) {
    fpmodel.erase(fpmodel.begin());
  } else {
    std::string top = fpmodel[0];
    fpmodel.erase(fpmodel.begin() + i);
    fpmodel.erase(fpmodel.begin());
    fpmodel.insert(fpmodel.begin() + (i - 1), top);
  }
}

// The float80 registers that a line's op:livefloat80: line lists.
static std::set<std::string> fplive(const streamline &l) {
  std::set<std::string> live;
  for (std::string_view f : splitcolons(l.float80())) {
    item it = parseitem(f);
    if (it.kind == item_read && !it.reg.empty()) live.emplace(it.reg);
  }
  return live;
}

// The variable whose value a line's op:livefloat80: line lists in reg.
static std::string fpname(const streamline &l, std::string_view reg) {
  for (std::string_view f : splitcolons(l.float80())) {
    item it = parseitem(f);
    if (it.kind == item_read && it.reg == reg) return std::string(it.var);
  }
  return std::string(reg);
}

// Drops every value that is not live after line l.
static void fppop(const streamline &l) {
  if (!fpplaces || fpmodel.empty()) return;
  std::set<std::string> live = fplive(l);
  for (size_t i = fpmodel.size(); i-- > 0;)
    if (!live.count(fpmodel[i])) fpdrop(static_cast<int>(i), l.program);
}

// The order of the stack at block boundaries: by register number, the
// smallest on top.
static std::vector<std::string> fpcanonical(std::vector<std::string> regs) {
  std::sort(regs.begin(), regs.end(), [](const std::string &a, const std::string &b) {
    std::string_view t;
    return registernumber(a, &t) < registernumber(b, &t);
  });
  return regs;
}

static void fparrange(int64_t k) {
  std::vector<std::string> want = fpcanonical(fpmodel);
  for (size_t pos = want.size(); pos-- > 1;) {
    int cur = fpplace(want[pos]);
    if (cur == static_cast<int>(pos)) continue;
    fpexchange(cur, k);
    fpexchange(static_cast<int>(pos), k);
  }
}

std::string stubs;  // the code of the jump stubs, written after the routine
int stubcount;

// Control reaches a label with the stack holding exactly the values live
// there, in the canonical order. Where control falls in, or jumps with
// nothing after, the values that are not live there are dropped on the way;
// a conditional jump whose other path still needs them goes to a stub that
// drops them and jumps on (asm.jump), and *stub is its label. False when
// values live at the label are missing.
static bool fpreach(const streamline &label, int64_t k, bool conditional, std::string *stub) {
  if (!fpplaces) return true;
  std::set<std::string> want = fplive(label);
  std::set<std::string> have(fpmodel.begin(), fpmodel.end());
  std::string missing;
  for (const std::string &r : want)
    if (!have.count(r)) {
      missing += ' ';
      missing += fpname(label, r);
    }
  if (!missing.empty()) {
    fpfail(k, "values live at label " + std::string(label.fields[1]) + " are not on the x87 stack:" + missing);
    return false;
  }
  bool extra = have.size() != want.size();
  if (extra && conditional) {
    announce(k);
    std::vector<std::string> kept = fpmodel;
    std::string code;
    std::swap(output, code);
    *stub = locallabel(std::string(label.fields[1]) + "." + std::to_string(++stubcount), k);
    output += *stub + ":\n";
    fpreach(label, k, false, stub);
    std::string jump;
    if (oneform("asm.jump", {{"l", locallabel(label.fields[1], k)}}, &jump, k)) writeline(jump);
    std::swap(output, code);
    stubs += code;
    fpmodel = kept;
    return true;
  }
  for (size_t i = fpmodel.size(); i-- > 0;)
    if (!want.count(fpmodel[i])) fpdrop(static_cast<int>(i), k);
  fparrange(k);
  return true;
}

// ---------------------------------------------------------------------------
// Templates
//
// <x, >x and #x, where x is an identifier that begins with a letter or _,
// are references to the pattern word x; each may take a suffix .{identifier}.
// Everything else is copied.

// (record: asm.h)

// The record of line i, in one record reused for every line.
record readrecord_r;
static record &readrecord(size_t i) {
  record &r = readrecord_r;
  r.items.clear();
  r.jumplabel = {};
  r.jumpto.clear();
  r.line = i;
  const streamline &l = lines[i];
  for (size_t f = 2; f < l.fields.size(); ++f) r.items.push_back(parseitem(l.fields[f]));
  r.indexed = r.items.size() > 32;
  r.bound.clear();
  r.reads.clear();
  r.writes.clear();
  if (r.indexed)
    // Kept as the linear searches below choose: the first vmap item of a
    // word, and the first operand item of a variable, or its first annotated one.
    for (const item &it : r.items) {
      if (it.kind == item_vmap) {
        size_t eq = findbyte(it.text, '=');
        if (eq != std::string_view::npos) r.bound.emplace(it.text.substr(0, eq), it.text.substr(eq + 1));
        continue;
      }
      auto &index = it.kind == item_read ? r.reads : r.writes;
      if (it.kind != item_read && it.kind != item_write && it.kind != item_inplace) continue;
      auto [at, fresh] = index.emplace(it.var, &it);
      if (!fresh && at->second->reg.empty() && !it.reg.empty()) at->second = &it;
    }
  if (l.kind == kind_goto || l.kind == kind_maybegoto) r.jumplabel = l.fields.size() > 1 ? l.fields[1] : "";
  return r;
}

static std::string_view boundword(const record &r, std::string_view p) {
  if (r.indexed) {
    auto it = r.bound.find(p);
    return it == r.bound.end() ? std::string_view() : it->second;
  }
  for (const item &it : r.items)
    if (it.kind == item_vmap) {
      if (it.text.size() > p.size() && it.text[p.size()] == '=' && it.text.starts_with(p))
        return it.text.substr(p.size() + 1);
    }
  return {};
}

// The operand item of variable v that a reference <x (read) or >x (write) names.
static const item *operand(const record &r, std::string_view v, bool read) {
  if (r.indexed) {
    const auto &index = read ? r.reads : r.writes;
    auto it = index.find(v);
    return it == index.end() ? nullptr : it->second;
  }
  const item *found = nullptr;
  for (const item &it : r.items) {
    if (it.var != v) continue;
    bool fits = read ? it.kind == item_read : (it.kind == item_write || it.kind == item_inplace);
    if (fits && (!found || (found->reg.empty() && !it.reg.empty()))) found = &it;
  }
  return found;
}

static void fill(const record &r, std::string_view t, std::string &out) {
  int64_t k = lines[r.line].program;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    bool ref = (c == '<' || c == '>' || c == '#') && i + 1 < t.size() &&
               (std::isalpha(static_cast<unsigned char>(t[i + 1])) || t[i + 1] == '_');
    if (!ref) {
      out += c;
      continue;
    }
    size_t end = i + 1;
    while (end < t.size() && isidentifier(t[end])) ++end;
    std::string_view p = t.substr(i + 1, end - i - 1);
    std::string_view suffix;
    if (end + 1 < t.size() && t[end] == '.' && isidentifier(t[end + 1])) {
      size_t s = end + 1;
      while (s < t.size() && isidentifier(t[s])) ++s;
      suffix = t.substr(end + 1, s - end - 1);
      end = s;
    }
    std::string_view word = t.substr(i, end - i);
    i = end - 1;
    std::string_view v = boundword(r, p);
    if (v.empty()) {
      fail(k, "unknown template word " + std::string(word) + ": " + std::string(p) + " is no word of the pattern");
      return;
    }
    if (!isname(v)) {
      fail(k, "the word " + std::string(v) + " bound to " + std::string(p) + " is no identifier");
      return;
    }
    if (c == '#') {
      if (!suffix.empty() && !inrange(v, suffix, word, k)) return;
      if (!r.jumplabel.empty() && v == r.jumplabel)
        out += r.jumpto.empty() ? locallabel(v, k) : r.jumpto;
      else
        out += v;
      continue;
    }
    const item *op = operand(r, v, c == '<');
    if (!op) {
      fail(k, "unknown template word " + std::string(word) + ": the line " +
                  (c == '<' ? "reads no variable for " : "writes no variable for ") + std::string(p));
      return;
    }
    if (op->reg.empty()) {
      fail(k, "no register for " + std::string(v) + ", which the line " + (c == '<' ? "reads" : "writes"));
      return;
    }
    registertext(r.line, v, op->reg, suffix, word, &out);
  }
}

// The register of the variable that fpstack/top or fpstack/push names.
static std::string fpoperand(const record &r, std::string_view what) {
  int64_t k = lines[r.line].program;
  size_t blank = what.find(' ');
  std::string_view ref = blank == std::string_view::npos ? std::string_view() : what.substr(blank + 1);
  if (ref.size() < 2 || (ref[0] != '<' && ref[0] != '>')) {
    fail(k, "unknown fpstack item fpstack/" + std::string(what));
    return {};
  }
  std::string_view v = boundword(r, ref.substr(1));
  const item *op = v.empty() ? nullptr : operand(r, v, ref[0] == '<');
  if (!op || op->reg.empty()) {
    fail(k, "no register for the value of fpstack/" + std::string(what));
    return {};
  }
  std::string_view type;
  registernumber(op->reg, &type);
  if (!fpplaces || type != fptype) {
    fpfail(k, "fpstack/" + std::string(what) + " names a value that is kept on no register stack (asm.fpstack)");
    return {};
  }
  return std::string(op->reg);
}

// Writes the instructions of a record (or a jump line) with its register
// stack needs: fpstack/top before, fpstack/push after.
static void writerecord(const record &r) {
  int64_t k = lines[r.line].program;
  // A flag that the instruction may leave unchanged or undefined is
  // destroyed for corla-regs (>?flag) but never delivered.
  for (const item &u : r.items)
    if (u.kind == item_undefined)
      for (const item &it : r.items)
        if (it.kind == item_flag && it.text == ">" && it.var.substr(1) == u.text) {
          fail(k, "the flag " + std::string(u.text) + " is not set reliably by this instruction (asm.undefined/" +
                      std::string(u.text) + "): it cannot be asked for");
          return;
        }
  for (const item &it : r.items)
    if (it.kind == item_fpstack && it.text.substr(0, 4) == "top ") {
      std::string reg = fpoperand(r, it.text);
      if (reg.empty()) return;
      int place = fpplace(reg);
      if (place < 0) {
        fpfail(k, "fpstack/" + std::string(it.text) + ": the value is not on the x87 stack");
        return;
      }
      fpexchange(place, k);
    }
  for (const item &it : r.items)
    if (it.kind == item_asm) {
      announce(k);
      output += '\t';
      fill(r, it.text, output);
      output += '\n';
      if (linefailed) {
        // Its register stack work is undone: the model no longer holds.
        for (const item &f : r.items) routinefailed |= f.kind == item_fpstack;
        return;
      }
    }
  for (const item &it : r.items)
    if (it.kind == item_fpstack && it.text.substr(0, 5) == "push ") {
      std::string reg = fpoperand(r, it.text);
      if (reg.empty()) return;
      fpmodel.insert(fpmodel.begin(), reg);
      if (!fpfits(k)) return;
    } else if (it.kind == item_fpstack && it.text.substr(0, 4) != "top ") {
      fail(k, "unknown fpstack item fpstack/" + std::string(it.text));
      return;
    }
  // A value of the stack type written here must be on the stack now.
  for (const item &it : r.items)
    if (it.kind == item_write && !it.reg.empty() && fpplaces) {
      std::string_view type;
      registernumber(it.reg, &type);
      if (type == fptype && fpplace(it.reg) < 0) {
        fpfail(k, "the line writes " + std::string(it.var) + " of " + fptype + " without fpstack/push");
        return;
      }
    }
}

// ---------------------------------------------------------------------------
// Routines

static void writesaves(bool restore) {
  for (const auto &[reg, offset] : current->saves) {
    std::string_view type;
    registernumber(reg, &type);
    std::string name = std::string(restore ? "asm.restore:" : "asm.save:") + std::string(type);
    const std::vector<std::string> *d = directive(name);
    const stacktype *s = findstacktype((*d)[0]);
    const std::vector<std::string> *base = directive("stackname:" + s->type);
    std::string address;
    if (!base || base->empty()) {
      fail(lines[current->first].program, "the machine names no register for the slots of " + s->type);
      return;
    }
    oneform("asm.address", {{"n", std::to_string(current->framebytes - offset)}, {"r", (*base)[0]}}, &address,
            lines[current->first].program);
    std::string_view t;
    int64_t k = registernumber(reg, &t);
    const std::vector<std::string> *names = directive(std::string(type));
    std::string regname = names && static_cast<size_t>(k) <= names->size() ? (*names)[static_cast<size_t>(k) - 1] : "";
    writeforms(name, {{"r", regname}, {"m", address}}, 1);
  }
}

static void writeprologue() {
  formwords f = {{"f", current->name}};
  writeforms("asm.routine", f);
  output += current->name + ":\n";
  if (current->frame) writeforms("asm.frameenter", {{"n", std::to_string(current->framebytes)}});
  writesaves(false);
}

static void writeepilogue(int64_t k) {
  while (fpplaces && !fpmodel.empty()) fpdrop(0, k);
  writesaves(true);
  if (current->frame) writeforms("asm.frameleave", {{"n", std::to_string(current->framebytes)}});
}

// The op record that belongs to the jump or leave line i: the next record,
// past the register-limit lines between them.
static size_t ownrecord(size_t i) {
  for (size_t j = i + 1; j <= current->last; ++j) {
    if (lines[j].kind == kind_op) return j;
    if (lines[j].kind != kind_other) break;
  }
  return 0;
}

static void writeroutine(int index) {
  current = &routines[static_cast<size_t>(index)];
  currentindex = index;
  routinefailed = false;
  fpmodel.clear();
  announced = -1;
  writeprologue();
  size_t skip = SIZE_MAX;  // a record already written with its jump or leave line
  for (size_t i = current->first; i <= current->last && !routinefailed; ++i) {
    streamline &l = lines[i];
    if (l.routine != index) continue;
    if (i == current->first || l.program != lines[i - 1].program) linefailed = false;
    if (i == skip && l.kind == kind_op) {
      if (l.reached) fppop(l);
      continue;
    }
    if (!l.reached) continue;
    switch (l.kind) {
      case kind_label: {
        bool fallthrough = lines[i - 1].reached && lines[i - 1].kind != kind_goto && lines[i - 1].kind != kind_leave;
        if (fallthrough) {
          fppop(l);
          std::string none;
          if (!fpreach(l, l.program, false, &none)) break;
        } else {
          std::set<std::string> live = fplive(l);
          fpmodel = fpcanonical(std::vector<std::string>(live.begin(), live.end()));
          if (fpplaces && !fpfits(l.program)) break;
        }
        output += locallabel(l.fields[1], l.program) + ":\n";
        break;
      }
      case kind_goto:
      case kind_maybegoto: {
        fppop(l);
        auto target = current->labels.find(l.fields[1]);
        if (target == current->labels.end()) break;
        std::string stub;
        if (!fpreach(lines[target->second], l.program, l.kind == kind_maybegoto, &stub)) break;
        record &r = readrecord(i);
        r.jumpto = stub;
        writerecord(r);
        skip = ownrecord(i);
        break;
      }
      case kind_leave: {
        announce(l.program);
        writeepilogue(l.program);
        size_t own = ownrecord(i);
        if (own) {
          writerecord(readrecord(own));
          skip = own;
        }
        fpmodel.clear();
        break;
      }
      case kind_op:
        writerecord(readrecord(i));
        fppop(l);
        break;
      default:
        fppop(l);
        break;
    }
  }
  output += stubs;
  stubs.clear();
  writeforms("asm.routineend", {{"f", current->name}});
}

void writeassembly() {
  commentprefix = directive("asm.comment");
  output.reserve(lines.size() * 64);  // touched only as far as it is written
  for (const auto &[key, values] : directives)
    if (key.rfind("asm.fpstack:", 0) == 0) {
      fptype = key.substr(12);
      fpplaces = &values;
    }
  if (!sourcepath.empty()) {
    std::string quoted;
    for (char c : sourcepath) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    writeline(".file 1 \"" + quoted + "\"");
  }
  for (size_t k = 0; k < routines.size(); ++k) writeroutine(static_cast<int>(k));
  writeforms("asm.fileend", {});
}
