// The register map: one SVG picture of the allocated streams. A row per
// program line, a column per register, a bar per value while it holds its
// register, the live values per type beside, and the diagnostics on their
// lines. It reads only the allocated streams and the description, so a
// program that the assembly stage refuses still gets its map.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "driver.h"

namespace corla {

namespace {

// What a line does with a value: the marks of a cell.
constexpr int markwrite = 1, markread = 2, marklast = 4;

// One value in one register on one row.
struct Cell {
  std::string var, reg;
  int marks = 0;
};

struct Row {
  std::vector<Cell> cells;
  bool record = false;      // the line has stream lines
  bool blockbegin = false;  // its first one begins a block
  bool blockafter = false;  // a later one does: the block begins below it
};

// A register of the stream, "{type}#{k}", split.
bool splitreg(const std::string &reg, std::string &type, int &k) {
  size_t hash = reg.find('#');
  if (hash == std::string::npos || hash == 0 || hash + 1 >= reg.size()) return false;
  char *end = nullptr;
  long n = std::strtol(reg.c_str() + hash + 1, &end, 10);
  if (*end || n == 0 || n > 100000 || n < -100000) return false;
  type = reg.substr(0, hash);
  k = int(n);
  return true;
}

// The annotated items of a converted line: the values it reads, writes or
// finds live on entry, in order, and the variables whose value dies there.
struct Item {
  std::string value, reg;  // "{var}#{number}" and its register
  int marks;
};
std::string variable(const std::string &value) { return value.substr(0, value.find('#')); }

void lineitems(const std::string &line, std::vector<Item> &values, std::vector<std::string> &kills) {
  values.clear();
  kills.clear();
  for (const std::string &item : items(line)) {
    std::string rest;
    int marks = 0;
    if (item.starts_with("kill>")) {
      if (item.size() > 5 && item[5] != '?') kills.push_back(item.substr(5));
      continue;
    } else if (item.starts_with("live<")) {
      rest = item.substr(5);
    } else if (item.starts_with("inplace>") || item.starts_with("inplace<")) {
      rest = item.substr(8), marks = markread | markwrite;
    } else if (item.starts_with("<")) {
      rest = item.substr(1), marks = markread;
    } else if (item.starts_with(">")) {
      rest = item.substr(1), marks = markwrite;
    } else {
      continue;
    }
    size_t hash = rest.find('#'), eq = rest.find('=');
    if (hash == std::string::npos || eq == std::string::npos || hash == 0 || rest[0] == '?') continue;
    values.push_back({rest.substr(0, eq), rest.substr(eq + 1), marks});
  }
}

void addcell(std::vector<Cell> &cells, const std::string &var, const std::string &reg, int marks) {
  for (Cell &c : cells)
    if (c.var == var && c.reg == reg) {
      c.marks |= marks;
      return;
    }
  cells.push_back({var, reg, marks});
}

// The live values, "{var}#{number}", and their registers. A value lives
// from its block's entry or its write to its last read (kill>) or, never
// read, to its block's end: a later write of the variable is another value
// and does not free the register.
using State = std::map<std::string, std::string>;

// The rows of one routine's record lines, and for each record line the
// values live as it begins and after it ends.
void routinerows(const Program &program, const Routine &routine, std::vector<Row> &rows,
                 std::map<int, std::pair<State, State>> &edges) {
  State live;
  std::vector<Item> values;
  std::vector<std::string> kills;
  for (size_t i = 0; i < routine.regs.size() && i < routine.ops.size(); ++i) {
    int line = sourceline(program, routine, int(i));
    if (line < 0 || size_t(line) >= rows.size()) continue;
    Row &row = rows[size_t(line)];
    bool begins = isblockbegin(routine.ops, i);
    if (begins) live.clear();
    // A block that begins inside a line's group (after its jump) begins,
    // for the eye, with the next line.
    if (begins) (row.record ? row.blockafter : row.blockbegin) = true;
    if (!row.record) edges[line].first = live;
    row.record = true;
    lineitems(routine.regs[i], values, kills);
    // The values live before the line and those it reads and writes.
    for (const auto &[value, reg] : live) addcell(row.cells, variable(value), reg, 0);
    for (const Item &v : values) {
      addcell(row.cells, variable(v.value), v.reg, v.marks);
      live[v.value] = v.reg;
    }
    // A kill ends the value the line reads, or every value of the variable
    // when the line reads none.
    for (const std::string &k : kills) {
      std::vector<std::string> ended;
      for (const Item &v : values)
        if (variable(v.value) == k && (v.marks & markread)) ended.push_back(v.value);
      if (ended.empty())
        for (const auto &[value, reg] : live)
          if (variable(value) == k) ended.push_back(value);
      for (const std::string &value : ended) {
        if (auto it = live.find(value); it != live.end()) {
          addcell(row.cells, k, it->second, marklast);
          live.erase(it);
        }
      }
    }
    edges[line].second = live;
  }
}

// Text as SVG character data: markup characters escaped, control bytes and
// bytes that are not UTF-8 replaced.
std::string xmltext(const std::string &s, size_t most = std::string::npos) {
  std::string out;
  size_t shown = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (shown == most) {
      out += "\xe2\x80\xa6";  // an ellipsis
      break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    ++shown;
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (c == '\t') out += ' ';
    else if (c < 0x20 || c == 0x7f) out += '?';
    else if (c < 0x80) out += char(c);
    else {
      size_t n = c >= 0xf5 ? 0 : c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 ? 1 : 0;
      bool ok = n > 0 && i + n < s.size();
      for (size_t k = 1; ok && k <= n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
      if (ok) {
        // No overlong forms, surrogates, code points past U+10FFFF, nor
        // U+FFFE and U+FFFF, which XML does not take.
        unsigned char d = static_cast<unsigned char>(s[i + 1]);
        ok = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0) && !(c == 0xf0 && d < 0x90) &&
             !(c == 0xf4 && d >= 0x90) &&
             !(c == 0xef && d == 0xbf && (static_cast<unsigned char>(s[i + 2]) & 0xfe) == 0xbe);
      }
      if (ok) {
        out.append(s, i, n + 1);
        i += n;
      } else {
        out += "\xef\xbf\xbd";
      }
    }
  }
  return out;
}

std::string num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", v);
  std::string s = buffer;
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// Geometry, in pixels.
constexpr double rowh = 16, colw = 60, charw = 6.6, headh = 18, perValue = 5;
// The column heads are repeated before every this many rows.
constexpr int headevery = 50;
// Program text is cut after this many characters.
constexpr size_t textmost = 44;

struct Column {
  std::string reg, name, type;
  bool named;  // the machine has it (or names none of its type)
};

}  // namespace

std::string registermap(const Description &description, const Program &program, const std::vector<Routine> &routines,
                        const Diagnostics &diagnostics) {
  size_t nlines = program.file.lines.size();
  std::vector<Row> rows(nlines);
  std::map<int, std::pair<State, State>> edges;
  for (const Routine &r : routines) routinerows(program, r, rows, edges);

  // A line without stream lines between two record lines of a routine holds
  // the values that live past the line before and into the line after.
  std::vector<int> recordline(nlines, -1);
  for (const Routine &r : routines)
    for (int k = r.firstrecord; k < r.endrecord; ++k) recordline[size_t(program.records[size_t(k)])] = k;
  for (const Routine &r : routines)
    for (int k = r.firstrecord; k + 1 < r.endrecord; ++k) {
      int a = program.records[size_t(k)], b = program.records[size_t(k + 1)];
      if (b - a < 2 || !edges.count(a) || !edges.count(b)) continue;
      const State &after = edges[a].second, &before = edges[b].first;
      for (int line = a + 1; line < b; ++line)
        for (const auto &[value, reg] : after)
          if (auto it = before.find(value); it != before.end() && it->second == reg)
            addcell(rows[size_t(line)].cells, variable(value), reg, 0);
    }

  // The columns: every register of each type that the stream uses, as many
  // as the machine names or the stream reaches.
  // (Negative numbers, the places of stack arguments, come first.)
  std::map<std::string, int> highest;
  std::map<std::string, std::set<int>> below;
  for (Row &row : rows) {
    std::erase_if(row.cells, [](const Cell &c) {
      std::string type;
      int k;
      return !splitreg(c.reg, type, k);
    });
    for (const Cell &c : row.cells) {
      std::string type;
      int k;
      splitreg(c.reg, type, k);
      if (k < 0) below[type].insert(k);
      highest[type] = std::max(highest[type], k);
    }
  }
  std::map<std::string, int> machinecount;
  std::vector<Column> columns;
  std::map<std::string, size_t> columnof;
  for (const auto &[type, top] : highest) {
    int named = 0;
    if (auto t = description.names.find(type); t != description.names.end())
      for (const std::string &n : t->second) named += !n.empty();
    // A type on a register stack has as many as its places, unnamed: a
    // value's place moves as the stack does.
    int places = 0;
    if (auto t = description.names.find("asm.fpstack"); t != description.names.end() && !t->second.empty() &&
                                                        t->second[0] == type)
      for (size_t k = 1; k < t->second.size(); ++k) places += !t->second[k].empty();
    machinecount[type] = named ? named : places;
    std::vector<int> numbers(below[type].begin(), below[type].end());
    for (int k = 1; k <= std::max(top, machinecount[type]); ++k) numbers.push_back(k);
    for (int k : numbers) {
      std::string reg = type + "#" + std::to_string(k);
      std::string name = registername(description, reg);
      columnof[reg] = columns.size();
      // Past the machine's names: red in the header.
      columns.push_back({reg, name.empty() ? reg : name, type, machinecount[type] == 0 || k <= machinecount[type]});
    }
  }

  // Colours by variable name, in order of first appearance.
  std::map<std::string, int> colour;
  for (const Row &row : rows)
    for (const Cell &c : row.cells) colour.emplace(c.var, int(colour.size()));

  // Live values per type on each line, and the most on any line.
  std::vector<std::map<std::string, int>> counts(nlines);
  std::map<std::string, int> most;
  for (size_t l = 0; l < nlines; ++l) {
    for (const Cell &c : rows[l].cells) {
      std::string type;
      int k;
      if (splitreg(c.reg, type, k)) ++counts[l][type];
    }
    for (const auto &[type, n] : counts[l]) most[type] = std::max(most[type], n);
  }

  // Diagnostics by line, notes after their diagnostic's message.
  std::map<int, std::vector<std::string>> trouble;
  std::vector<std::string> general;
  for (const Diagnostic &d : diagnostics.list) {
    std::string kind = d.error || diagnostics.werror ? "error: " : "warning: ";
    if (d.where.file == &program.file && d.where.line >= 0 && size_t(d.where.line) < nlines)
      trouble[d.where.line].push_back(kind + d.where.message);
    else
      general.push_back(kind + d.where.message);
    for (const Note &n : d.notes)
      if (n.file == &program.file && n.line >= 0 && size_t(n.line) < nlines)
        trouble[n.line].push_back("note: " + n.message);
  }

  // Back edges: a jump to a label at or above it, each in a lane of the
  // margin that no overlapping edge uses.
  struct Edge {
    int from, to, lane;
  };
  std::vector<Edge> back;
  for (const Routine &r : routines) {
    std::map<std::string, int> labels;
    for (size_t i = 0; i < r.ops.size(); ++i)
      if (r.ops[i].starts_with("label:")) labels[field1(r.ops[i])] = sourceline(program, r, int(i));
    for (size_t i = 0; i < r.ops.size(); ++i) {
      if (!r.ops[i].starts_with("goto:") && !r.ops[i].starts_with("maybegoto:")) continue;
      int from = sourceline(program, r, int(i));
      auto target = labels.find(field1(r.ops[i]));
      if (from >= 0 && target != labels.end() && target->second >= 0 && target->second <= from)
        back.push_back({from, target->second, 0});
    }
  }
  std::sort(back.begin(), back.end(), [](const Edge &a, const Edge &b) { return a.from - a.to < b.from - b.to; });
  int lanes = 0;
  for (size_t e = 0; e < back.size(); ++e) {
    int lane = 0;
    for (bool clash = true; clash && lane < 8;) {
      clash = false;
      for (size_t o = 0; o < e; ++o)
        if (back[o].lane == lane && back[o].to <= back[e].from && back[e].to <= back[o].from) clash = true;
      if (clash) ++lane;
    }
    back[e].lane = lane;
    lanes = std::max(lanes, lane + 1);
  }

  // Layout, left to right: margin, line numbers, text, grid, pressure,
  // messages.
  size_t longest = 4;
  for (size_t l = 0; l < nlines; ++l) longest = std::max(longest, std::min(textmost + 1, program.file.lines[l].size()));
  double margin = 10 + 7 * lanes;
  double numx = margin + charw * double(std::to_string(nlines).size());
  double textx = numx + 10;
  double gridx = textx + charw * double(longest) + 14;
  double pressx = gridx + colw * double(columns.size()) + 14;
  std::map<std::string, double> pressat;
  double x = pressx;
  for (const auto &[type, n] : highest) {
    pressat[type] = x;
    x += perValue * double(std::max(most[type], machinecount[type]) + 1) + 70;
  }
  double msgx = x + 6;
  size_t msglongest = 0;
  for (const auto &[l, ms] : trouble) {
    size_t n = 0;
    for (const std::string &m : ms) n += m.size() + 2;
    msglongest = std::max(msglongest, std::min<size_t>(n, 161));
  }
  double width = msgx + charw * double(msglongest) + 20;
  width = std::ceil(std::max(width, 640.0));

  // Row tops: a header band before the first row and every headevery rows.
  double top = 64 + 18 * double(general.size()) + 18 * double(routines.size() > 1);
  std::vector<double> rowy(nlines + 1);
  double y = top;
  std::vector<double> bands;
  for (size_t l = 0; l <= nlines; ++l) {
    if (l < nlines && l % headevery == 0) {
      bands.push_back(y);
      y += headh;
    }
    rowy[l] = y;
    y += rowh;
  }
  double height = std::ceil((nlines ? rowy[nlines - 1] + rowh : top) + 12);

  std::string o;
  o.reserve(nlines * 400 + 4096);
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + num(width) +
       "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\">\n";
  o += "<style>\n"
       "text{font-family:'DejaVu Sans Mono',Menlo,Consolas,monospace;font-size:11px;fill:#222}\n"
       ".n{fill:#888;text-anchor:end}.h{font-weight:bold}.hd{fill:#f2f2f2}.hr{text-anchor:middle;font-size:10px}\n"
       ".un{fill:#c00}.g{stroke:#e4e4e4;stroke-width:1}.b{stroke:#555;stroke-width:1.2}\n"
       ".dg{fill:#fde2e2}.m{fill:#b00000}.nt{fill:#8a5a00}.e{fill:none;stroke:#2a6bb5;stroke-width:1.4}\n"
       ".v{font-size:10px;fill:#111}.p{fill:#7a9cc6}.po{fill:#d9473a}.cap{stroke:#d9473a;stroke-width:1.5}\n"
       ".rt{fill:#e8eef8}.w{fill:#1a1a1a}.r{fill:none;stroke:#1a1a1a;stroke-width:1.2}.k{stroke:#1a1a1a;stroke-width:1.6}\n";
  for (const auto &[var, c] : colour) {
    int hue = int((c * 137.508)) % 360;
    int light = 70 + (c / 7) % 3 * 6;
    o += ".c" + std::to_string(c) + "{fill:hsl(" + std::to_string(hue) + "," + (c % 2 ? "55%" : "70%") + "," +
         std::to_string(light) + "%)}\n";
  }
  o += "</style>\n";
  // The marks: a write is a filled triangle, a read a ring, the last use a
  // cross.
  o += "<defs><path id=\"mw\" class=\"w\" d=\"M0 0h7l-3.5 6z\"/><circle id=\"mr\" class=\"r\" cx=\"3\" cy=\"3\" r=\"2.6\"/>"
       "<path id=\"mk\" class=\"k\" d=\"M0 0l6 6M6 0l-6 6\"/></defs>\n";
  o += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  std::string title = "register map of " + program.file.name;
  o += "<text x=\"10\" y=\"18\" class=\"h\">" + xmltext(title) + "</text>\n";
  // The legend.
  double lx = 10, ly = 36;
  auto legend = [&](const std::string &mark, const std::string &what) {
    o += "<use xlink:href=\"#" + mark + "\" x=\"" + num(lx) + "\" y=\"" + num(ly - 7) + "\"/><text x=\"" + num(lx + 10) +
         "\" y=\"" + num(ly) + "\">" + what + "</text>\n";
    lx += 10 + charw * double(what.size()) + 16;
  };
  legend("mw", "written");
  legend("mr", "read");
  legend("mk", "last use (kill)");
  o += "<line class=\"b\" x1=\"" + num(lx) + "\" y1=\"" + num(ly - 4) + "\" x2=\"" + num(lx + 20) + "\" y2=\"" + num(ly - 4) +
       "\"/><text x=\"" + num(lx + 24) + "\" y=\"" + num(ly) + "\">block begins</text>\n";
  lx += 24 + charw * 13 + 16;
  o += "<path class=\"e\" d=\"M" + num(lx + 8) + " " + num(ly) + "h-6v-8h6\"/><text x=\"" + num(lx + 12) + "\" y=\"" +
       num(ly) + "\">loop back edge</text>\n";
  lx += 12 + charw * 15 + 16;
  o += "<rect class=\"p\" x=\"" + num(lx) + "\" y=\"" + num(ly - 8) + "\" width=\"15\" height=\"9\"/><line class=\"cap\" x1=\"" +
       num(lx + 15) + "\" y1=\"" + num(ly - 10) + "\" x2=\"" + num(lx + 15) + "\" y2=\"" + num(ly + 2) + "\"/><text x=\"" +
       num(lx + 20) + "\" y=\"" + num(ly) + "\">live values, the machine's register count</text>\n";
  ly += 18;
  for (const std::string &g : general) {
    o += "<text x=\"10\" y=\"" + num(ly) + "\" class=\"m\">" + xmltext(g, 200) + "</text>\n";
    ly += 18;
  }
  if (routines.size() > 1) {
    std::string list;
    for (const Routine &r : routines)
      if (!r.name.empty()) list += (list.empty() ? "" : ", ") + r.name;
    o += "<text x=\"10\" y=\"" + num(ly) + "\">routines, one after another: " + xmltext(list, 200) + "</text>\n";
  }

  // Behind everything: the lines with trouble, the column rules and the
  // machine's register counts, which the header bands cover.
  for (const auto &[l, ms] : trouble)
    o += "<rect class=\"dg\" x=\"0\" y=\"" + num(rowy[size_t(l)]) + "\" width=\"" + num(width) + "\" height=\"" + num(rowh) + "\"/>\n";
  for (double gx = gridx; gx <= gridx + colw * double(columns.size()) + 0.5; gx += colw)
    o += "<line class=\"g\" x1=\"" + num(gx) + "\" y1=\"" + num(top) + "\" x2=\"" + num(gx) + "\" y2=\"" + num(height - 12) + "\"/>\n";
  for (const auto &[type, at] : pressat)
    if (int cap = machinecount[type]; cap > 0)
      o += "<line class=\"cap\" x1=\"" + num(at + perValue * cap) + "\" y1=\"" + num(top) + "\" x2=\"" + num(at + perValue * cap) +
           "\" y2=\"" + num(height - 12) + "\"/>\n";

  // Header bands: the register names over their columns and the types over
  // the pressure bars.
  std::string head;
  for (size_t c = 0; c < columns.size(); ++c)
    head += "<text x=\"" + num(gridx + colw * (double(c) + 0.5)) + "\" dy=\"12\" class=\"hr" + (columns[c].named ? "" : " un") +
            "\">" + xmltext(columns[c].name) + "</text>";
  for (const auto &[type, at] : pressat)
    head += "<text x=\"" + num(at) + "\" dy=\"12\" class=\"hr\" style=\"text-anchor:start\">live " + xmltext(type) + " (" +
            std::to_string(machinecount[type]) + ")</text>";
  for (double b : bands)
    o += "<rect class=\"hd\" x=\"0\" y=\"" + num(b) + "\" width=\"" + num(width) + "\" height=\"" + num(headh) +
         "\"/><g transform=\"translate(0," + num(b) + ")\">" + head + "</g>\n";

  // Routine heads: a tinted row band where each routine begins.
  for (const Routine &r : routines) {
    if (r.firstrecord >= r.endrecord) continue;
    int l = program.records[size_t(r.firstrecord)];
    o += "<rect class=\"rt\" x=\"0\" y=\"" + num(rowy[size_t(l)]) + "\" width=\"" + num(gridx) + "\" height=\"" + num(rowh) + "\"/>\n";
  }

  // The rows: line numbers and text.
  for (size_t l = 0; l < nlines; ++l) {
    double base = rowy[l] + 12;
    o += "<text x=\"" + num(numx) + "\" y=\"" + num(base) + "\" class=\"n\" data-line=\"" + std::to_string(l + 1) + "\">" +
         std::to_string(l + 1) + "</text>";
    if (!program.file.lines[l].empty())
      o += "<text x=\"" + num(textx) + "\" y=\"" + num(base) + "\"" + (rows[l].record ? "" : " fill=\"#777\"") + ">" +
           xmltext(program.file.lines[l], textmost) + "</text>";
    o += "\n";
    for (bool below : {false, true}) {
      if (!(below ? rows[l].blockafter : rows[l].blockbegin)) continue;
      double ry = rowy[l] + (below ? rowh : 0);
      o += "<line class=\"b\" x1=\"" + num(margin) + "\" y1=\"" + num(ry) + "\" x2=\"" + num(pressx - 8) + "\" y2=\"" +
           num(ry) + "\"/>\n";
    }
  }

  // The bars: one per run of rows in which a variable's value keeps a
  // register, cut at the header bands, its name at its top and every 20
  // rows.
  std::map<std::pair<std::string, std::string>, size_t> open;  // (reg, var) -> first line of its run
  auto closerun = [&](const std::string &reg, const std::string &var, size_t from, size_t to) {
    size_t c = columnof[reg];
    double bx = gridx + colw * double(c) + 1, by = rowy[from];
    o += "<rect class=\"c" + std::to_string(colour[var]) + "\" x=\"" + num(bx) + "\" y=\"" + num(by) + "\" width=\"" +
         num(colw - 2) + "\" height=\"" + num(rowy[to] + rowh - by) + "\" data-r=\"" + xmltext(reg) + "\" data-v=\"" +
         xmltext(var) + "\" data-a=\"" + std::to_string(from + 1) + "\" data-z=\"" + std::to_string(to + 1) + "\"/>";
    for (size_t l = from; l <= to; l += 20)
      o += "<text x=\"" + num(bx + 20) + "\" y=\"" + num(rowy[l] + 12) + "\" class=\"v\">" + xmltext(var, 5) + "</text>";
    o += "\n";
  };
  for (size_t l = 0; l <= nlines; ++l) {
    std::set<std::pair<std::string, std::string>> here;
    if (l < nlines)
      for (const Cell &c : rows[l].cells) here.insert({c.reg, c.var});
    bool cut = l < nlines && l % headevery == 0;
    for (auto it = open.begin(); it != open.end();) {
      if (!here.count(it->first) || cut) {
        closerun(it->first.first, it->first.second, it->second, l - 1);
        it = open.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto &key : here) open.emplace(key, l);
  }
  // The marks of each cell, at its left edge.
  for (size_t l = 0; l < nlines; ++l)
    for (const Cell &c : rows[l].cells) {
      double cx = gridx + colw * double(columnof[c.reg]) + 3, cy = rowy[l] + 5;
      if (c.marks & markwrite)
        o += "<use xlink:href=\"#mw\" x=\"" + num(cx) + "\" y=\"" + num(cy - 1) + "\"/>";
      if (c.marks & markread)
        o += "<use xlink:href=\"#mr\" x=\"" + num(c.marks & markwrite ? cx + 9 : cx) + "\" y=\"" + num(cy) + "\"/>";
      if (c.marks & marklast)
        o += "<use xlink:href=\"#mk\" x=\"" + num(gridx + colw * double(columnof[c.reg] + 1) - 9) + "\" y=\"" + num(cy) + "\"/>";
      if (c.marks) o += "\n";
    }

  // Pressure: a bar per type and line, red past the machine's count, whose
  // mark runs down the whole column.
  for (const auto &[type, at] : pressat) {
    int cap = machinecount[type];
    for (size_t l = 0; l < nlines; ++l) {
      auto it = counts[l].find(type);
      if (it == counts[l].end()) continue;
      int n = it->second, within = cap > 0 ? std::min(n, cap) : n;
      double by = rowy[l] + 3;
      o += "<rect class=\"p\" x=\"" + num(at) + "\" y=\"" + num(by) + "\" width=\"" + num(perValue * within) +
           "\" height=\"10\" data-t=\"" + xmltext(type) + "\" data-n=\"" + std::to_string(n) + "\"/>";
      if (n > within)
        o += "<rect class=\"po\" x=\"" + num(at + perValue * within) + "\" y=\"" + num(by) + "\" width=\"" +
             num(perValue * (n - within)) + "\" height=\"10\"/>";
      o += "<text x=\"" + num(at + perValue * std::max(n, cap) + 6) + "\" y=\"" + num(rowy[l] + 12) + "\" class=\"v\">" +
           std::to_string(n) + "</text>\n";
    }
  }

  // Back edges in the margin: from the jump up to its label, an arrow head
  // at the label.
  for (const Edge &e : back) {
    double ex = margin - 6 - 7 * e.lane, y1 = rowy[size_t(e.from)] + 8, y2 = rowy[size_t(e.to)] + 8;
    o += "<path class=\"e\" d=\"M" + num(margin - 2) + " " + num(y1) + "H" + num(ex) + "V" + num(y2) + "H" + num(margin - 2) +
         "m-4 -3l4 3l-4 3\"/>\n";
  }

  // Messages beside their lines.
  for (const auto &[l, ms] : trouble) {
    std::string all;
    for (const std::string &m : ms) all += (all.empty() ? "" : "; ") + m;
    o += "<text x=\"" + num(msgx) + "\" y=\"" + num(rowy[size_t(l)] + 12) + "\" class=\"" +
         (ms[0].starts_with("note: ") ? "nt" : "m") + "\">" + xmltext(all, 160) + "</text>\n";
  }
  o += "</svg>\n";
  return o;
}

}  // namespace corla
