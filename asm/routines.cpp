// Pass 4: program lines, routines, labels and the inputs of each routine.
// A routine runs from one enter line to the next. The stream may be the
// concatenation of streams allocated one routine at a time, so everything a
// routine uses must be its own: its labels, and its inputs numbered from 1.
#include <set>

#include "asm.h"

std::vector<routine> routines;
std::vector<size_t> programlines;

// The program line of a line: the record of the program line it was written
// for. Lines written ahead of a record belong to it; the rest after the last
// record belong to the last.
static void numberprogramlines() {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == kind_op || lines[i].kind == kind_error) {
      programlines.push_back(i);
      lines[i].program = static_cast<int64_t>(programlines.size());
    }
  int64_t next = static_cast<int64_t>(programlines.size());
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].program)
      next = lines[i].program;
    else
      lines[i].program = next;
  }
}

// The error lines of corla-ops stand for a program line; those of corla-regs
// name a stream line, counted from the start of their stream, when their
// third field is a number.
static void refuseerrors() {
  for (const streamline &l : lines)
    if (l.kind == kind_error) refuse(l.program, l.fields.size() > 1 ? std::string(l.fields[1]) : "error");
  for (const regserror &e : regserrors) {
    std::vector<std::string_view> f = splitcolons(e.text);
    std::string message = f.size() > 1 ? std::string(f[1]) : std::string("error");
    // corla-regs names the first line of the block of the dead read.
    if (message.rfind("reading dead variable ", 0) == 0) message += " in the block that begins here";
    int64_t n = f.size() > 2 ? decimal(f[2]) : -1;
    if (n >= 0 && e.chunkstart + static_cast<size_t>(n) < lines.size()) {
      refuse(lines[e.chunkstart + static_cast<size_t>(n)].program, message);
    } else {
      for (size_t i = 2; i < f.size(); ++i) {
        message += i == 2 ? ' ' : ':';
        message += f[i];
      }
      refuse(0, message);
    }
  }
}

// Inputs and outputs: a caller variable is an inputreg line followed at once
// by the outputreg line of the same variable and register; every other
// inputreg and outputreg line is an input or an output, numbered from 1 (or
// -1, for a stack type) per type in its routine, within the argument
// registers of its type.
static void checkinputs(routine &r, int index) {
  std::map<std::string, int64_t, std::less<>> inputs, outputs;  // count per type
  std::set<std::string, std::less<>> ownvars;
  for (size_t i = index ? r.first : 0; i <= r.last; ++i) {
    streamline &l = lines[i];
    if (l.routine != index || (l.kind != kind_inputreg && l.kind != kind_outputreg)) continue;
    if (l.fields.size() < 3) continue;
    std::string_view var = l.fields[1], reg = l.fields[2];
    if (l.kind == kind_inputreg && i + 1 < lines.size() && lines[i + 1].kind == kind_outputreg &&
        lines[i + 1].fields.size() >= 3 && lines[i + 1].fields[1] == var && lines[i + 1].fields[2] == reg) {
      r.callers.emplace_back(reg);
      ownvars.emplace(var);
      ++i;
      continue;
    }
    bool input = l.kind == kind_inputreg;
    if (input) ownvars.emplace(var);
    std::string_view type;
    int64_t k = registernumber(reg, &type);
    auto &count = (input ? inputs : outputs)[std::string(type)];
    ++count;
    std::string what = std::string(input ? "input " : "output ") + std::string(var);
    bool stack = isstacktype(type);
    int64_t want = stack ? -count : count;
    if (k != want) {
      refuse(l.program, what + " arrives in " + std::string(reg) + ", not in " + std::string(type) + "#" +
                            std::to_string(want) + ": the inputs and outputs of routine " + r.name +
                            " must be numbered from " + (stack ? "-1" : "1") + " per type");
      continue;
    }
    if (stack) continue;
    int64_t arguments = numberdirective("asm.arguments:" + std::string(type), 0);
    if (k > arguments)
      refuse(l.program, what + " is " + std::string(type) + " " + (input ? "input " : "output ") +
                            std::to_string(k) + ", and the machine passes " + std::to_string(arguments) + " " +
                            std::string(type) + " arguments in registers (asm.arguments)");
  }
  // The enter line writes every input variable of its stream: each must be
  // an input of this routine.
  const streamline &e = lines[r.first];
  for (size_t f = 2; f < e.fields.size(); ++f) {
    std::string_view item = e.fields[f];
    if (item.size() < 2 || item[0] != '>') continue;
    std::string_view var = item.substr(1, item.find('#') == std::string_view::npos ? item.npos : item.find('#') - 1);
    if (!ownvars.count(var))
      refuse(e.program, "routine " + r.name + " receives " + std::string(var) +
                            ", an input of another routine: allocate each routine on its own");
  }
}

void findroutines() {
  numberprogramlines();
  refuseerrors();
  std::set<std::string, std::less<>> names;
  for (size_t i = 0; i < lines.size(); ++i) {
    streamline &l = lines[i];
    if (l.kind == kind_enter) {
      routine r;
      r.name = l.fields.size() > 1 ? std::string(l.fields[1]) : std::string();
      r.first = i;
      if (!isname(r.name))
        refuse(l.program, "the routine name " + r.name + " is no identifier");
      else if (!names.insert(r.name).second)
        refuse(l.program, "routine " + r.name + " is defined twice");
      routines.push_back(std::move(r));
    }
    if (!routines.empty()) {
      routines.back().last = i;
      l.routine = static_cast<int>(routines.size()) - 1;
    }
  }
  // Lines ahead of the first enter line belong to the first routine.
  for (size_t i = 0; !routines.empty() && i < routines[0].first; ++i) lines[i].routine = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    streamline &l = lines[i];
    if (l.kind != kind_label || l.routine < 0) continue;
    routine &r = routines[static_cast<size_t>(l.routine)];
    if (i < r.first) continue;  // ahead of the first routine: no code
    std::string label(l.fields[1]);
    if (!isname(label))
      refuse(l.program, "the label " + label + " is no identifier");
    else if (!r.labels.emplace(label, i).second)
      refuse(l.program, "label " + label + " is defined twice in routine " + r.name);
  }
  for (streamline &l : lines) {
    if ((l.kind != kind_goto && l.kind != kind_maybegoto) || l.routine < 0) continue;
    routine &r = routines[static_cast<size_t>(l.routine)];
    std::string_view label = l.fields[1];
    if (!r.labels.count(label))
      refuse(l.program, "a jump to label " + std::string(label) + ", which routine " + r.name +
                            " does not define");
  }
  for (size_t k = 0; k < routines.size(); ++k) checkinputs(routines[k], static_cast<int>(k));
}
