// Pass 1: the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "asm.h"

// Walks the arguments once, left to right, and leaves the results in globals: the two paths here
// and validating. A help or version request ends the run with status 0 at its place, so a bad
// option before it is still reported; bad usage ends with status 2. A repeated path option keeps
// its last value.
std::string sourcepath;
std::string linemappath;

static const char usage[] =
    "usage: corla-asm [--source FILE] [--line-map MAP] [--no-validate] [-h|--help] [--version]\n";

[[noreturn]] static void usageerror(const char *what, const char *arg) {
  std::fprintf(stderr, "corla-asm: %s%s\n%s", what, arg, usage);
  std::exit(2);
}

void readoptions(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
      std::fputs(usage, stdout);
      std::fputs(
          "Reads the allocated stream of corla-regs on standard input and writes GNU as\n"
          "source on standard output. Refuses, with diagnostics on standard error and\n"
          "exit status 1, a stream it cannot assemble correctly.\n"
          "  --source FILE    the program file: diagnostics name it, and .file/.loc\n"
          "                   directives point at its lines\n"
          "  --line-map MAP   a file of line numbers, one per program line of the stream\n"
          "  --no-validate    skip the check of the register allocation\n",
          stdout);
      std::exit(0);
    }
    if (!std::strcmp(a, "--version")) {
      std::fputs("corla-asm 0.1\n", stdout);
      std::exit(0);
    }
    if (!std::strcmp(a, "--no-validate")) {
      validating = false;
      continue;
    }
    std::string *target = nullptr;
    const char *value = nullptr;
    for (auto [name, t] : {std::pair{"--source", &sourcepath}, std::pair{"--line-map", &linemappath}}) {
      size_t n = std::strlen(name);
      if (!std::strcmp(a, name)) {
        if (i + 1 >= argc) usageerror("missing value of ", name);
        target = t;
        // The next word is taken whatever it looks like: --source --no-validate names a file
        // called --no-validate.
        value = argv[++i];
      } else if (!std::strncmp(a, name, n) && a[n] == '=') {
        // For --source=a.s, n is 8 and the value starts at 9; --sourcex has no = at 8 and ends as
        // an unknown option.
        target = t;
        value = a + n + 1;
      }
    }
    if (!target) usageerror("unknown option ", a);
    // Catches both --source= and an empty separate word, so a path left empty means its option was
    // absent.
    if (!*value) usageerror("empty value of ", a);
    *target = value;
  }
}
