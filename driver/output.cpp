// The output: written to a temporary beside the output file and renamed
// over it at the end, so that an error leaves no output file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "driver.h"

namespace corla {

static bool writeall(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

static std::string contents(const Options &options, const std::vector<Routine> &routines,
                            const std::string &assembly) {
  std::string out;
  if (options.mode == Mode::ops) {
    for (const Routine &r : routines)
      for (const std::string &line : r.ops) out += line + "\n";
  } else if (options.mode == Mode::regs) {
    for (const Routine &r : routines) out += r.allocated;
  } else {
    out = assembly;
  }
  return out;
}

// The object file: as writes it into a temporary, whose bytes come back.
static bool object(const std::string &assembler, const std::string &assembly, const std::string &temporary,
                   std::string &bytes, Diagnostics &diagnostics) {
  if (!assembleobject(assembler, assembly, temporary, diagnostics)) return false;
  std::ifstream in(temporary, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The temporary being written, removed if a signal ends the run meanwhile.
static const char *pending;

static void removepending(int sig) {
  if (pending) unlink(pending);
  signal(sig, SIG_DFL);
  raise(sig);
}

// A temporary file made from the pattern (ending in XXXXXX), its mode that
// of a new file; -1 after a diagnostic.
static int temporaryfile(std::string &pattern, const std::string &output, Diagnostics &diagnostics) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, removepending);
  int fd = mkstemp(pattern.data());
  pending = fd >= 0 ? pattern.c_str() : nullptr;
  if (fd < 0) {
    diagnostics.error(nullptr, -1, 0, "cannot write " + output + ": " + std::strerror(errno));
    return -1;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

void outofmemory() {
  stoprunning();
  if (pending) unlink(pending);
  std::_Exit(exitmemory);
}

int writeoutput(const Options &options, const Description &description, const std::vector<Routine> &routines,
                const std::string &assembly, Diagnostics &diagnostics) {
  struct Forget {
    ~Forget() { pending = nullptr; }
  } forget;  // the temporary is renamed or removed on every way out
  std::string data = contents(options, routines, assembly);
  const std::string &output = options.output;
  // Standard output, a device or a pipe get the bytes directly (a rename
  // would replace them); a file is replaced by a temporary beside it.
  struct stat st;
  bool direct = output == "-" || (stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
  const char *tmpdir = std::getenv("TMPDIR");
  std::string temporary = direct ? std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/corla-XXXXXX"
                                 : output.substr(0, output.find_last_of('/') + 1) + "." +
                                       output.substr(output.find_last_of('/') + 1) + ".XXXXXX";
  bool ok = true;
  if (direct) {
    if (options.mode == Mode::object) {
      int fd = temporaryfile(temporary, output, diagnostics);
      if (fd < 0) return exiterror;
      close(fd);
      ok = object(description.assembler, data, temporary, data, diagnostics);
      unlink(temporary.c_str());
      if (!ok) return exiterror;
    }
    int fd = output == "-" ? 1 : open(output.c_str(), O_WRONLY | O_TRUNC);
    ok = fd >= 0 && writeall(fd, data);
    if (fd > 1 && close(fd) != 0) ok = false;
    if (!ok) diagnostics.error(nullptr, -1, 0, "cannot write " + (output == "-" ? std::string("the standard output") : output) + ": " + std::strerror(errno));
    return ok ? 0 : exiterror;
  }
  int fd = temporaryfile(temporary, output, diagnostics);
  if (fd < 0) return exiterror;
  if (options.mode == Mode::object) {
    close(fd);
    ok = assembleobject(description.assembler, data, temporary, diagnostics);
  } else {
    ok = writeall(fd, data);
    if (close(fd) != 0) ok = false;
    if (!ok) diagnostics.error(nullptr, -1, 0, "cannot write " + output + ": " + std::strerror(errno));
  }
  if (ok && std::rename(temporary.c_str(), output.c_str()) != 0) {
    diagnostics.error(nullptr, -1, 0, "cannot write " + output + ": " + std::strerror(errno));
    ok = false;
  }
  if (!ok) unlink(temporary.c_str());
  return ok ? 0 : exiterror;
}

}  // namespace corla
