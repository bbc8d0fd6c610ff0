// corla, the driver: what its steps hand on to each other.
//
// main runs the steps in order: options, tools, description, program,
// matching (corla-ops once per routine), allocation (corla-regs once per
// routine), flow checks, assembly (corla-asm, then as), output. Each step
// lives in the source file named after it and reports what it finds as
// diagnostics located in the user's files.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corla {

// Exit statuses: an error in the program, a usage error, memory exhausted.
constexpr int exiterror = 1;
constexpr int exitusage = 2;
constexpr int exitmemory = 111;

// ---------------------------------------------------------------------------
// options.cpp: the command line
// ---------------------------------------------------------------------------

enum class Mode { object, assembly, ops, regs, map };

struct Options {
  std::string input;             // the program file, "-" for standard input
  std::string machine = "x86-64";  // -m: a description name or path
  std::string output;            // -o, or the default name of the mode
  bool outputgiven = false;
  Mode mode = Mode::object;
  bool werror = false;
};

// Parses argv; prints help or version and exits 0, or exits 2 on a usage
// error.
Options parseoptions(int argc, char **argv);

// ---------------------------------------------------------------------------
// tools.cpp: the filters and descriptions next to the binary
// ---------------------------------------------------------------------------

struct Tools {
  std::string ops, regs, asmprogram;  // paths of corla-ops, corla-regs, corla-asm
  std::string description;            // path of the machine description
};

// Finds the filters in the directory of the running binary and the
// description by path or by name (bin/../share/corla/machines in an
// install, share/corla/machines beside the binary in a build tree). Exits 2
// when the description cannot be found.
Tools locatetools(const Options &options);

// ---------------------------------------------------------------------------
// A file of lines, as diagnostics quote it
// ---------------------------------------------------------------------------

struct SourceFile {
  std::string name;                // as diagnostics name it
  std::vector<std::string> lines;  // the lines, line endings (LF or CRLF) removed
};

// Reads a whole file ("-": standard input) into lines. An error (cannot
// open, NUL byte, too large) is returned as a message; on success it is
// empty.
std::string readlines(const std::string &path, SourceFile &file);

// ---------------------------------------------------------------------------
// description.cpp: the machine description as the driver understands it
// ---------------------------------------------------------------------------

// One descriptor slot of a syntax line: what a program word bound there
// must be.
struct Slot {
  std::set<std::string> types;  // <x=T, >x=T: a declared variable of one of these types
  bool anyvariable = false;     // input/x, output/x, caller/x: any declared variable
  bool undeclared = false;      // #x, enter/x, var/x: an undeclared word
  bool labelname = false;       // label/x, jump/x, enter/x: the word names a label or routine
  bool declares = false;        // var/x: the word becomes a variable
};

struct SyntaxLine {
  int line = 0;                        // 0-based line of the description
  std::string text;                    // the whole syntax line
  std::string pattern;                 // its first field
  std::vector<std::string> words;      // the pattern's words, blanks left out
  std::string shape;                   // the pattern's shape
  std::map<std::string, Slot> slots;   // pattern word -> slot
  std::set<std::string> offers;        // flags it offers (>?f)
  std::set<std::string> flagsused;     // every flag it names
  bool entry = false;                  // it has an enter/ descriptor
};

struct Description {
  SourceFile file;
  std::vector<std::string> stream;     // the lines handed to corla-ops, up to the switch line
  std::vector<SyntaxLine> syntax;
  std::set<std::string> flags;         // declared with :flag:
  std::map<std::string, int> flagline; // first :flag: line of each flag
  std::vector<std::string> comments;   // the openers of :comment:
  std::map<std::string, std::vector<std::string>> names;  // :name:{type}: tables
  std::string assembler = "as";        // :assembler:, the program that -c runs
};

// Reads the description at path; exits 2 when it cannot be read.
Description readdescription(const std::string &path);

// The words of a text as corla-ops cuts them, blanks left out, each with
// its byte offset; identifier runs have kind 1, other bytes kind 0.
struct Word {
  std::string text;
  size_t offset;
  int kind;
};
std::vector<Word> words(const std::string &text);
std::string shapeof(const std::vector<Word> &words);

// The name of register {type}#{k} in the description's table, or "".
std::string registername(const Description &description, const std::string &reg);

// ---------------------------------------------------------------------------
// program.cpp: the program as the filters see it
// ---------------------------------------------------------------------------

struct Program {
  SourceFile file;
  std::vector<std::string> text;  // each line with its comment removed
  std::vector<int> records;       // the lines that corla-ops turns into a record, in order
};

// Reads the program; exits with a diagnostic on an unreadable file.
Program readprogram(const Options &options, const Description &description);

// ---------------------------------------------------------------------------
// diagnostics.cpp: located messages in the form editors parse
// ---------------------------------------------------------------------------

struct Note {
  const SourceFile *file = nullptr;  // null: no location
  int line = -1;                     // 0-based; -1: the file as a whole
  int column = 0;                    // 1-based; 0: the first non-blank byte
  std::string message;
  bool quote = true;  // quote the line and put a caret under the column
};

struct Diagnostic {
  bool error = true;
  Note where;
  std::vector<Note> notes;
};

struct Diagnostics {
  std::vector<Diagnostic> list;
  bool werror = false;
  void error(const SourceFile *file, int line, int column, const std::string &message);
  void warning(const SourceFile *file, int line, int column, const std::string &message);
  void note(const SourceFile *file, int line, int column, const std::string &message, bool quote = true);
  bool failed() const;  // an error, or a warning under -Werror
  void print() const;   // to standard error, in line order
};

// Prints a problem that readlines found in the named file.
void printproblem(const std::string &name, const std::string &problem);

// A message for the program as a whole that ends the run: "corla: error: ..."
[[noreturn]] void fatal(int status, const std::string &message);

// Line i of the file, or "" when there is no such line.
const std::string &linetext(const SourceFile &file, int i);

// The 1-based column of the first whole word w in line at or after offset, or 0.
int wordcolumn(const std::string &line, const std::string &w, size_t from = 0);

// ---------------------------------------------------------------------------
// stream.cpp: lines and fields of the streams
// ---------------------------------------------------------------------------

std::vector<std::string> splitlines(const std::string &text);
std::vector<std::string> fieldsof(const std::string &line);  // split at every ':'
std::string field1(const std::string &line);                 // the second field
// Whether stream line i begins a block: an entry, a label, or the line
// after a jump or a leave.
bool isblockbegin(const std::vector<std::string> &ops, size_t i);
// The items of a line (fields from the third on), blanks taken out.
std::vector<std::string> items(const std::string &line);

// ---------------------------------------------------------------------------
// run.cpp: a child process with its standard streams on pipes
// ---------------------------------------------------------------------------

struct Run {
  int status = -1;   // exit status, or 128 + signal
  bool signaled = false;
  bool started = true;
  std::string out, err;
};

// Runs program with args (no shell), writes input to its standard input
// and collects its standard output and error.
Run run(const std::string &program, const std::vector<std::string> &args, const std::string &input);

// Kills the stage that run has started and not yet waited for, if any, and
// waits for it: so that it writes no file after the driver has given up.
void stoprunning();

// Why a stage failed, in words, or "" when it exited 0.
std::string failure(const std::string &name, const Run &result);

// ---------------------------------------------------------------------------
// match.cpp: corla-ops, once per routine
// ---------------------------------------------------------------------------

// The operation stream of one routine.
struct Routine {
  std::string name;                 // its entry, or "" for lines before any
  int firstrecord = 0, endrecord = 0;  // its records: program.records[first..end)
  std::vector<std::string> ops;     // the stream corla-regs reads
  std::vector<int> owner;           // for each stream line its record, -1 for the description's lines
  std::string allocated;            // the allocated stream as corla-regs writes it
  std::vector<std::string> regs;    // its converted lines: regs[i] for ops[i]
  std::vector<std::string> regserrors;
};

// Splits the program at its entries and runs corla-ops over each part;
// reports unknown instructions with their reasons and undeclared words
// taken as immediates.
std::vector<Routine> match(const Tools &tools, const Description &description,
                           const Program &program, Diagnostics &diagnostics);

// The source line of stream line i of a routine.
int sourceline(const Program &program, const Routine &routine, int i);

// ---------------------------------------------------------------------------
// allocate.cpp: corla-regs, once per routine
// ---------------------------------------------------------------------------

void allocate(const Tools &tools, const Description &description, const Program &program,
              std::vector<Routine> &routines, Diagnostics &diagnostics);

// ---------------------------------------------------------------------------
// flow.cpp: lines no entry reaches, routines that run off their end,
// values never read
// ---------------------------------------------------------------------------

// A written value that nothing reads: the record that writes it, and the
// stream line where its register is free again (the next block begin).
struct DeadValue {
  std::string variable;
  int record;    // index into program.records
  int untilline; // source line of the next block begin, or -1 at the routine's end
};

std::vector<DeadValue> checkflow(const Program &program, const std::vector<Routine> &routines,
                                 Diagnostics &diagnostics);

// ---------------------------------------------------------------------------
// assemble.cpp: corla-asm, and as for an object file
// ---------------------------------------------------------------------------

// The assembly of all routines, or "" after diagnostics.
std::string assemble(const Tools &tools, const Options &options, const Program &program,
                     const std::vector<Routine> &routines, const std::vector<DeadValue> &dead,
                     Diagnostics &diagnostics);

// Runs as over the assembly into the file at path; false after a message.
bool assembleobject(const std::string &assembler, const std::string &assembly, const std::string &path,
                    Diagnostics &diagnostics);

// ---------------------------------------------------------------------------
// output.cpp: the output file, written whole or not at all
// ---------------------------------------------------------------------------

// Writes the result of the mode to the output: a temporary next to it,
// renamed at the end. Returns the exit status.
int writeoutput(const Options &options, const Description &description, const std::vector<Routine> &routines,
                const std::string &assembly, Diagnostics &diagnostics);

// The new handler: stops the stage running, if any (as may be writing the
// temporary), removes the temporary being written, if any, and ends the run
// with exitmemory and nothing more said (saying it might take memory).
[[noreturn]] void outofmemory();

// ---------------------------------------------------------------------------
// map.cpp: the register map, one SVG picture of the allocated streams
// ---------------------------------------------------------------------------

// The map of the routines' allocated streams, with the diagnostics on their
// lines.
std::string registermap(const Description &description, const Program &program, const std::vector<Routine> &routines,
                        const Diagnostics &diagnostics);

}  // namespace corla
