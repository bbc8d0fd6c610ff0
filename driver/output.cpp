// The output: written to a temporary beside the output file and renamed
// over it at the end, so that an error leaves no output file behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

int writeoutput(const Options &options, const std::vector<Routine> &routines, const std::string &assembly,
                Diagnostics &diagnostics) {
  std::string data = contents(options, routines, assembly);
  const std::string &output = options.output;
  std::string dir = output == "-" ? "" : output.substr(0, output.find_last_of('/') + 1);
  std::string base = output.substr(output.find_last_of('/') + 1);
  std::string temporary = (output == "-" ? std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/"
                                         : dir) + "." + (output == "-" ? std::string("corla") : base) + ".XXXXXX";
  if (output == "-" && options.mode != Mode::object) {
    if (!writeall(1, data)) {
      diagnostics.error(nullptr, -1, 0, std::string("cannot write the standard output: ") + std::strerror(errno));
      return exiterror;
    }
    return 0;
  }
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    diagnostics.error(nullptr, -1, 0, "cannot write " + output + ": " + std::strerror(errno));
    return exiterror;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  bool ok = true;
  if (options.mode == Mode::object) {
    close(fd);
    ok = assembleobject(data, temporary, diagnostics);
    if (ok && output == "-") {
      std::ifstream in(temporary, std::ios::binary);
      std::string object((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ok = writeall(1, object);
      if (!ok) diagnostics.error(nullptr, -1, 0, std::string("cannot write the standard output: ") + std::strerror(errno));
    }
  } else {
    ok = writeall(fd, data);
    if (close(fd) != 0) ok = false;
    if (!ok) diagnostics.error(nullptr, -1, 0, "cannot write " + output + ": " + std::strerror(errno));
  }
  if (ok && output != "-" && std::rename(temporary.c_str(), output.c_str()) != 0) {
    diagnostics.error(nullptr, -1, 0, "cannot write " + output + ": " + std::strerror(errno));
    ok = false;
  }
  if (!ok || output == "-") unlink(temporary.c_str());
  return ok ? 0 : exiterror;
}

}  // namespace corla
