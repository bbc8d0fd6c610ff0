// The check of the allocation (validate.cpp, validateflow.cpp): what the
// passes of the check hand on, and the entry point that the mutation test
// calls once per changed stream.
#ifndef CORLA_VALIDATE_H
#define CORLA_VALIDATE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asm.h"

// One fault of the allocation: the program line it is found at (0: none)
// and what does not hold.
struct finding {
  int64_t program;
  std::string message;
};

// Checks the allocation of every routine of lines (after findroutines) and
// returns what does not hold, at most one finding per program line.
std::vector<finding> checkallocation();

namespace check {

// What a line does to a variable, in the order a line does it: reads
// (operand reads, the read of a register-limit line, the reads of the
// outputs at a leave line), then writes (operand writes and the arrivals of
// the inputs at an enter line) and in-place writes. The annotations live<
// and kill> are kept as uses too, to be compared with the check's own
// analysis.
enum usekind { use_read, use_limit, use_output, use_write, use_inplace, use_live, use_kill };

struct use {
  usekind kind = use_read;
  int var = -1;
  int reg = -1;                 // interned register; -1 when not annotated
  std::string_view value;       // the value number; empty when not annotated
  std::string_view text;        // the item as written
  bool flag = false;            // read: the value dies here; write: live after the line
  size_t alt = 0, nalt = 0;     // register limit: its registers in alternatives
};

struct block {
  size_t begin, end;            // local line indexes
  bool reached = false;
  std::vector<int> succ, pred;  // block ids
  std::vector<int> livein;      // variables live at its begin, ascending
  std::vector<char> defined;    // per livein entry: some write of it reaches the begin
  std::vector<int> written;     // variables written in it, ascending
  std::vector<size_t> claims;   // its live< uses, by variable
};

// One routine under check.
struct routinecheck {
  int index;
  size_t first, n;              // its first line and number of lines
  std::vector<std::string_view> varname, vartype;
  std::unordered_map<std::string_view, int> varid;
  std::vector<std::string_view> regname, regtype;  // regtype "#" for a name without a type
  std::unordered_map<std::string_view, int> regid;
  std::vector<use> uses;
  std::vector<size_t> usebegin;  // per local line, its first use; n + 1 entries
  std::vector<int> alternatives;
  std::vector<char> reached, begins;
  std::vector<int> blockof;      // per local line, its block or -1
  std::vector<block> blocks;
  std::unordered_map<std::string_view, int> inputs, outputs;  // variable -> register
  std::vector<finding> *found;

  std::vector<char> float80var;  // per variable: of type float80
  const streamline &line(size_t i) const { return lines[first + i]; }
  bool isfloat80(int v) const { return float80var[static_cast<size_t>(v)]; }
  void fault(size_t i, std::string message);
};

// Calls f with each entry of the op:livefloat80: line of l.
template <class F>
void eachfloat80(const streamline &l, F f) {
  std::string_view s = l.float80;
  size_t at = s.find(':', s.find(':') + 1);
  while (at != std::string_view::npos && at + 1 < s.size()) {
    size_t end = s.find(':', at + 1);
    f(s.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
    at = end;
  }
}

// validateflow.cpp: liveness, the writes that reach block entries, and the
// walk of every block that checks the registers line by line.
void findliveness(routinecheck &c);
void finddefined(routinecheck &c);
void checkblocks(routinecheck &c);

}  // namespace check

#endif
