// The check of the allocation (validate.cpp, validateflow.cpp): what the
// passes of the check hand on, and the entry point that the mutation test
// calls once per changed stream.
#ifndef CORLA_VALIDATE_H
#define CORLA_VALIDATE_H

#include <cstdint>
#include <cstring>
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
enum usekind : uint8_t { use_read, use_limit, use_output, use_write, use_inplace, use_live, use_kill };

struct use {
  usekind kind = use_read;
  bool flag = false;            // read: the value dies here; write: live after the line
  int var = -1;
  int reg = -1;                 // interned register; -1 when not annotated
  uint32_t field = nofield;     // the field of the item in its line
  uint32_t value = novalue;     // the value number (routinecheck::valueid); novalue when not annotated
  uint32_t alt = 0, nalt = 0;   // register limit: its registers in alternatives
  static constexpr uint32_t nofield = UINT32_MAX;
  static constexpr uint32_t novalue = UINT32_MAX;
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

// Names numbered in the order they are first met.
struct nametable {
  std::vector<std::string_view> names;
  std::vector<int> slots;  // open addressing, -1 free; a power of two long
  // From the first and the last eight bytes and the length: names are
  // short, and most differ in their first or last bytes.
  static size_t hash(std::string_view s) {
    uint64_t a = 0, b = 0;
    size_t n = s.size();
    if (n >= 8) {
      std::memcpy(&a, s.data(), 8);
      std::memcpy(&b, s.data() + n - 8, 8);
    } else {
      for (size_t k = 0; k < n; ++k) a |= static_cast<uint64_t>(static_cast<unsigned char>(s[k])) << (8 * k);
    }
    uint64_t h = a ^ (b * 0x9e3779b97f4a7c15ull) ^ n;
    h ^= h >> 33;  // the finalizer of MurmurHash3: every bit reaches the low ones
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return static_cast<size_t>(h ^ (h >> 33));
  }
  int find(std::string_view name) const;  // -1 when absent
  std::pair<int, bool> intern(std::string_view name);  // number, and whether new
};

// One routine under check.
struct routinecheck {
  int index;
  size_t first, n;              // its first line and number of lines
  nametable vars, regs;
  std::vector<std::string_view> &varname = vars.names, &regname = regs.names;
  std::vector<std::string_view> vartype;
  std::vector<std::string_view> regtype;  // "#" for a register name without a type
  nametable types;                        // the types of variables and registers, numbered
  std::vector<int> vartypeid, regtypeid;  // -1: no type
  std::vector<use> uses;
  std::vector<size_t> usebegin;  // per local line, its first use; n + 1 entries
  std::vector<int> alternatives;
  std::vector<linekind> kinds;    // per local line, its kind, read once
  std::vector<long> targets;      // per local line, the line its jump goes to, or -1
  std::vector<char> float80s;     // per local line, whether its op:livefloat80: line lists anything
  std::vector<char> reached, begins;
  std::vector<int> blockof;      // per local line, its block or -1
  std::vector<block> blocks;
  std::unordered_map<std::string_view, int> inputs, outputs;  // variable -> register
  std::vector<finding> *found;

  std::vector<char> float80var, flagsvar;  // per variable: of type float80, of type flags
  const streamline &line(size_t i) const { return lines[first + i]; }
  // Value numbers as numbers: a decimal below 2^31 stands for itself, any
  // other text is numbered from 2^31 on.
  nametable values;
  uint32_t valueid(std::string_view v, bool add = true) {
    uint64_t k = 0;
    bool number = !v.empty() && v.size() < 10 && (v.size() == 1 || v[0] != '0');
    for (char ch : v) number = number && ch >= '0' && ch <= '9', k = k * 10 + static_cast<uint64_t>(ch - '0');
    if (number && k < (1u << 31)) return static_cast<uint32_t>(k);
    int id = add ? values.intern(v).first : values.find(v);
    return id < 0 ? use::novalue - 1 : (1u << 31) + static_cast<uint32_t>(id);
  }
  std::string valuetext(uint32_t id) const {
    return id < (1u << 31) ? std::to_string(id) : std::string(values.names[id - (1u << 31)]);
  }
  // The item of use x of local line i as written (the variable for the
  // reads that a line makes without an item).
  std::string_view text(size_t i, const use &x) const {
    return x.field == use::nofield ? varname[static_cast<size_t>(x.var)] : line(i).fields[x.field];
  }
  bool isfloat80(int v) const { return float80var[static_cast<size_t>(v)]; }
  void fault(size_t i, std::string message);
};

// Calls f with each entry of the op:livefloat80: line of l.
template <class F>
void eachfloat80(const streamline &l, F f) {
  std::string_view s = l.float80();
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
