// corla-asm over the allocated streams of all routines, its diagnostics
// mapped back to the program; as for an object file.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "driver.h"

namespace corla {

// A temporary file that is removed when it goes out of scope.
struct Temporary {
  // The object must outlive each use of its path by name, because the destructor unlinks the file.
  std::string path;
  explicit Temporary(const std::string &contents) {
    const char *dir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset, so /tmp is used.
    path = std::string(dir && *dir ? dir : "/tmp") + "/corla-XXXXXX";
    // mkstemp replaces the X's in the string's own buffer, so from here on path holds the real
    // name that is handed on and later unlinked.
    int fd = mkstemp(path.data());
    if (fd < 0) fatal(exiterror, "cannot make a temporary file in " + path + ": " + std::strerror(errno));
    size_t done = 0;
    // write may take fewer bytes than it was offered, so each round continues at the first byte
    // not yet written.
    while (done < contents.size()) {
      ssize_t w = write(fd, contents.data() + done, contents.size() - done);
      if (w <= 0) fatal(exiterror, "cannot write " + path + ": " + std::strerror(errno));
      done += size_t(w);
    }
    close(fd);
  }
  ~Temporary() { unlink(path.c_str()); }
};

// One line of corla-asm's standard error:
//   FILE:LINE:1: error: MESSAGE (program line K: TEXT)
// or FILE: error: MESSAGE. K counts the program lines of the stream from 1.
static void asmdiagnostic(const std::string &line, const Program &program, const std::vector<Routine> &routines,
                          const std::vector<DeadValue> &dead, Diagnostics &diagnostics) {
  // The FILE:LINE prefix is dropped: the location is rebuilt below from K. A non-empty line
  // without the marker is kept whole, as an error with no location.
  size_t error = line.find(": error: ");
  if (error == std::string::npos) {
    if (!line.empty()) diagnostics.error(nullptr, -1, 0, "corla-asm: " + line);
    return;
  }
  std::string message = line.substr(error + 9);
  // Searched from the end, so the same words earlier in the message stay part of it.
  size_t at = message.rfind(" (program line ");
  if (at == std::string::npos) {
    diagnostics.error(&program.file, -1, 0, message);
    return;
  }
  // strtol stops at the colon after K and gives 0 when there are no digits, which the range test
  // below turns away.
  long k = std::strtol(message.c_str() + at + 15, nullptr, 10);
  message.resize(at);
  if (k < 1 || size_t(k) > program.records.size()) {
    diagnostics.error(&program.file, -1, 0, message);
    return;
  }
  int record = int(k - 1), source = program.records[size_t(record)];
  // "out of registers: v gets ...": the caret under v.
  int column = 0;
  // The prefix is 18 bytes long, and the variable runs from there to the next space. If the word
  // is not in the source line, column stays 0 and the caret goes to the first non-blank byte.
  if (message.starts_with("out of registers: "))
    column = wordcolumn(linetext(program.file, source), message.substr(18, message.find(' ', 18) - 18));
  // Must come before the notes below, since a note attaches to the diagnostic added last.
  diagnostics.error(&program.file, source, column, message);
  // Values that nothing reads hold registers here all the same.
  const Routine *routine = nullptr;
  for (const Routine &r : routines)
    if (record >= r.firstrecord && record < r.endrecord) routine = &r;
  if (!routine || message.find("register") == std::string::npos) return;
  for (const DeadValue &d : dead) {
    int written = program.records[size_t(d.record)];
    if (d.record < routine->firstrecord || d.record >= routine->endrecord || written >= source) continue;
    if (d.untilline >= 0 && d.untilline <= source) continue;
    diagnostics.note(&program.file, written, wordcolumn(linetext(program.file, written), d.variable),
                     "the value written to '" + d.variable +
                         "' here is never read, yet it keeps its register until the next block begins");
  }
}

std::string assemble(const Tools &tools, const Options &options, const Program &program,
                     const std::vector<Routine> &routines, const std::vector<DeadValue> &dead,
                     Diagnostics &diagnostics) {
  struct stat st;
  if (stat(tools.asmprogram.c_str(), &st) != 0) {
    diagnostics.error(nullptr, -1, 0, "corla-asm is not installed beside corla (" + tools.asmprogram +
                                          "); --emit=regs writes the allocated stream");
    return "";
  }
  std::string map, stream;
  // Line K of the map is the 1-based source line of record K-1: records {0, 2, 5} give 1, 3, 6.
  for (int line : program.records) map += std::to_string(line + 1) + "\n";
  for (const Routine &r : routines) stream += r.allocated;
  // Lives until the function returns, so the file exists for the whole run of corla-asm.
  Temporary mapfile(map);
  std::vector<std::string> args = {"--line-map", mapfile.path};
  if (options.input != "-") args.insert(args.begin(), {"--source", options.input});
  Run result = run(tools.asmprogram, args, stream);
  if (result.status == 0 && !result.signaled) return result.out;
  if (result.status == 1 && !result.signaled) {
    for (const std::string &line : splitlines(result.err)) asmdiagnostic(line, program, routines, dead, diagnostics);
    // Keeps an exit status of 1 with an empty standard error from passing as an empty but
    // successful result.
    if (!diagnostics.failed()) diagnostics.error(nullptr, -1, 0, "corla-asm refused the stream without a word");
    return "";
  }
  // Any other ending is a failure of the tool itself, so its output is not mapped to program lines
  // and only its first line is quoted.
  std::string why = failure("corla-asm", result);
  if (!result.err.empty()) why += ": " + splitlines(result.err)[0];
  diagnostics.error(nullptr, -1, 0, why);
  return "";
}

bool assembleobject(const std::string &assembler, const std::string &assembly, const std::string &path,
                    Diagnostics &diagnostics) {
  Run result = run(assembler, {"-o", path}, assembly);
  if (result.status == 0 && !result.signaled) return true;
  std::string why = failure(assembler, result);
  // All of the assembler's output goes into one message without a location, because its lines
  // refer to the generated assembly.
  for (const std::string &line : splitlines(result.err)) why += "\n  " + line;
  diagnostics.error(nullptr, -1, 0, why);
  return false;
}

}  // namespace corla
