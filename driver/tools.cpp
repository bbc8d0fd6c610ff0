// The filters and the machine descriptions, found from the running binary.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "driver.h"

namespace corla {

static bool isfile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory of the running binary, from /proc/self/exe.
static std::string bindirectory() {
  char buffer[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) fatal(exiterror, "cannot find the directory of the corla binary");
  std::string path(buffer, size_t(n));
  return path.substr(0, path.find_last_of('/'));
}

Tools locatetools(const Options &options) {
  std::string dir = bindirectory();
  Tools tools;
  tools.ops = dir + "/corla-ops";
  tools.regs = dir + "/corla-regs";
  tools.asmprogram = dir + "/corla-asm";
  const std::string &m = options.machine;
  if (m.find('/') != std::string::npos || m.ends_with(".desc")) {
    tools.description = m;
    return tools;
  }
  // A name: the installed descriptions, then those the build tree copies
  // beside the binaries.
  for (const std::string &candidate :
       {dir + "/../share/corla/machines/" + m + ".desc", dir + "/share/corla/machines/" + m + ".desc"}) {
    if (isfile(candidate)) {
      tools.description = std::filesystem::path(candidate).lexically_normal().string();
      return tools;
    }
  }
  std::fprintf(stderr,
               "corla: error: no machine description named '%s' (looked in %s/../share/corla/machines"
               " and %s/share/corla/machines); give a path with -m FILE.desc\n",
               m.c_str(), dir.c_str(), dir.c_str());
  std::exit(exitusage);
}

}  // namespace corla
