// corla-asm: the assembly stage. Reads the allocated stream that corla-regs
// writes and writes GNU as source. The passes run one after another (main.cpp)
// and hand on what they find through the process-wide state declared here.
#ifndef CORLA_ASM_H
#define CORLA_ASM_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Ends the process at once with status 111: memory ran out or the input
// cannot be read (main.cpp; the in-process runner of the tests has its own).
[[noreturn]] void nomem();
// Runs every pass on standard input: the exit status (passes.cpp).
int runasm(int argc, char **argv);
// Releases everything the passes keep, leaving the state of a new process
// (reset.cpp, for the in-process runner).
void resetasm();

// ---------------------------------------------------------------------------
// Options (options.cpp)

extern std::string sourcepath;   // --source FILE, or empty
extern std::string linemappath;  // --line-map MAP, or empty
// Parses the command line; on a usage error, or for --help and --version,
// it writes what it has to and ends the process (status 2 or 0).
void readoptions(int argc, char **argv);

// ---------------------------------------------------------------------------
// The stream (read.cpp)

enum linekind : uint8_t {
  kind_other,      // type, inputreg and outputreg are told apart below
  kind_op,         // an op record
  kind_error,      // an error line of corla-ops, standing for a program line
  kind_enter,
  kind_leave,
  kind_label,
  kind_goto,
  kind_maybegoto,
  kind_inputreg,
  kind_outputreg,
  kind_type,
  kind_asm,
};

// The fields of a line, split at every ':': colons holds the offsets of its
// colons from the start of the text, so field k runs from after colon k - 1
// (or the start) to colon k (or the end).
struct fieldlist {
  std::string_view text;  // the whole line
  const uint32_t *colons = nullptr;
  uint32_t count = 0;  // fields: colons + 1
  size_t size() const { return count; }
  std::string_view operator[](size_t k) const {
    if (k >= count) return {};  // the empty label of a jump without its field
    size_t from = k ? colons[k - 1] + 1 : 0;
    size_t to = k + 1 < count ? colons[k] : text.size();
    return text.substr(from, to - from);
  }
};

// The whole input, which every text of the stream lies in.
extern const char *streamtext;

// One converted line of the stream and the float80 line after it.
struct streamline {
  fieldlist fields;        // fields.text is the line
  uint32_t float80at = 0;  // the op:livefloat80: line after it, in streamtext
  uint32_t float80length = 0;
  int32_t program = 0;  // 1-based program line of its record (0: none)
  int32_t routine = -1;  // index into routines, -1 before the first enter
  linekind kind = kind_other;
  bool reached = false;
  std::string_view text() const { return fields.text; }
  std::string_view float80() const { return std::string_view(streamtext + float80at, float80length); }
};
extern std::vector<streamline> lines;

// An error line that corla-regs wrote ahead of a stream: its text, and the
// index in lines of the first converted line of that stream.
struct regserror {
  std::string_view text;
  size_t chunkstart;
};
extern std::vector<regserror> regserrors;

// Reads standard input into lines and regserrors; ends the process with 111
// on a read failure.
void readstream();

// ---------------------------------------------------------------------------
// Directives (directives.cpp)

// Each asm: line of the stream, by its key: asm:name:{key}:... gives the
// key {key} (or {key}:{first value} for the tables of one type or one name:
// asm.arguments, asm.preserved, asm.save, asm.restore, asm.range, asm.fpstack,
// asm.fpexchange, asm.fpdrop), and the values after it.
// asm:stackbytes:{type}:... and asm:stackname:{type}:... give the keys
// stackbytes:{type} and stackname:{type}.
extern std::map<std::string, std::vector<std::string>, std::less<>> directives;
// The stack types in the order of their stackbytes lines, with their slot size.
struct stacktype {
  std::string type;
  int64_t bytes;
};
extern std::vector<stacktype> stacktypes;
void readdirectives();

// The values of a directive, or null.
const std::vector<std::string> *directive(std::string_view key);
// A directive whose value is one number: the number, or fallback when the
// directive is absent. Only a directive read with maybenegative may be below 0.
int64_t numberdirective(std::string_view key, int64_t fallback, bool maybenegative = false);

// ---------------------------------------------------------------------------
// Routines and program lines (routines.cpp)

struct routine {
  std::string name;
  size_t first, last;  // the indexes in lines of its enter line and its last line
  std::map<std::string, size_t, std::less<>> labels;  // label -> line index
  std::vector<std::string> callers;  // registers of its caller variables
  // Filled by the frame pass:
  bool calls = false;
  bool frame = false;
  int64_t framebytes = 0;             // the size of the frame, 0 in the red zone
  std::map<std::string, int64_t> slotbase;  // stack type -> bytes below the entry stack pointer before its slot 1
  std::vector<std::pair<std::string, int64_t>> saves;  // preserved register, its offset below the entry pointer
};
extern std::vector<routine> routines;
extern std::vector<size_t> programlines;  // line index of the record of each program line
void findroutines();

// ---------------------------------------------------------------------------
// Reachability (reach.cpp)

void findreached();

// ---------------------------------------------------------------------------
// Frames and preserved registers (frame.cpp)

void findframes();

// ---------------------------------------------------------------------------
// Assembly (emit.cpp)

extern std::string output;
void writeassembly();

// ---------------------------------------------------------------------------
// The check of the allocation (validate.cpp)

extern bool validating;  // cleared by --no-validate
// Refuses the stream when its allocation does not hold (unless an earlier
// pass refused it already).
void validate();

// ---------------------------------------------------------------------------
// Diagnostics (report.cpp)

// A refusal of program line k (1-based; 0 for the stream as a whole).
void refuse(int64_t k, std::string message);
extern bool refused;
// The line number that program line k shows in diagnostics and .loc lines.
int64_t sourceline(int64_t k);
// Reads --line-map and --source when given.
void readsourcemap();
// Writes the diagnostics and returns 1 when anything was refused; otherwise
// writes the output and returns 0.
int finish();

// ---------------------------------------------------------------------------
// Helpers shared by the passes (report.cpp)

std::vector<std::string_view> splitcolons(std::string_view text);

// One item of a line, from its third field on.
enum itemkind {
  item_other,
  item_read,     // <v, annotated <v#{value}={reg}
  item_write,    // >v
  item_inplace,  // inplace>v: written in the register it was read from
  item_live,     // live<v: live at the start of a block
  item_kill,     // kill>v: the value read from v dies here (or a killed flag)
  item_flag,     // <?f, >?f
  item_asm,      // asm/{template}
  item_undefined,  // asm.undefined/{flag}: the instruction may leave the flag unset
  item_fpstack,  // fpstack/{what}
  item_vmap,     // vmap/{pattern word}={program word}
};
struct item {
  itemkind kind = item_other;
  std::string_view var, value, reg;  // value and reg are empty without annotation
  std::string_view text;             // after the / of asm, asm.undefined, fpstack and vmap
                                     // items; the marker (< or >) of a flag
};
item parseitem(std::string_view field);
// The type and number of a register {type}#{k}; the number is 0 when k is
// not a number or begins with 0 (negative for the arguments of a stack
// type).
int64_t registernumber(std::string_view reg, std::string_view *type);
bool isstacktype(std::string_view type);
const stacktype *findstacktype(std::string_view type);
// Parses a decimal number without sign; -1 if the text is not one.
int64_t decimal(std::string_view text);
bool isidentifier(char c);
// The first place of c in s, or npos: a plain loop, as the texts searched
// are a few bytes, too short for a library search to pay.
// Whether s begins with the literal p; the size is known when compiled, so
// the comparison is inlined.
template <size_t n>
inline bool beginswith(std::string_view s, const char (&p)[n]) {
  return s.size() >= n - 1 && __builtin_memcmp(s.data(), p, n - 1) == 0;
}
inline size_t findbyte(std::string_view s, char c) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == c) return i;
  return std::string_view::npos;
}
// A name of the program: a non-empty run of identifier characters.
bool isname(std::string_view s);

// ---------------------------------------------------------------------------
// State that the passes keep from line to line

// A diagnostic of refuse (report.cpp).
struct diagnostic {
  int64_t program;
  std::string message;
};
// The variables live at a line and how many of each register type
// (operands.cpp).
struct livestate {
  std::map<std::string, std::string, std::less<>> live;  // the variables live before line done, with registers
  std::map<std::string, size_t, std::less<>> count;      // how many of them per register type
};
// A record as emission reads it (emit.cpp).
struct record {
  size_t line;                    // the line whose items are read
  std::vector<item> items;
  // For a record of many items, its vmap and operand items by word, so that
  // each reference is found at once.
  bool indexed = false;
  std::unordered_map<std::string_view, std::string_view> bound;
  std::unordered_map<std::string_view, const item *> reads, writes;
  std::string_view jumplabel;     // the label of a jump line, else empty
  std::string jumpto;             // where the jump goes instead of the label, if not empty
};

#endif
