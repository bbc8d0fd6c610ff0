// The command line: corla [options] FILE.corla
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "driver.h"

#ifndef CORLA_VERSION
#define CORLA_VERSION "0"
#endif

namespace corla {

static const char *usagetext =
    "usage: corla [options] FILE.corla\n"
    "Compiles a register-level program through corla-ops, corla-regs and corla-asm.\n"
    "\n"
    "  -c             write FILE.o (the default): assemble the program with as\n"
    "  -S             write FILE.s, the assembly\n"
    "  --emit=ops     write the operation stream (corla-ops) and stop\n"
    "  --emit=regs    write the allocated stream (corla-regs) and stop\n"
    "  --emit=map     write the register map of the allocation, an SVG picture\n"
    "  -o OUT         write OUT instead (\"-\": standard output)\n"
    "  -m MACHINE     the machine description: a name (default x86-64) or a path\n"
    "  -Werror        make every warning an error\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "FILE \"-\" reads the program from standard input. Exit status: 0 success,\n"
    "1 an error in the program, 2 a usage error, 111 out of memory.\n";

// Never returns, and the parser relies on that: the checks that call it have no else branch, and
// value() reads the next argument right after its own check.
[[noreturn]] static void usage(const std::string &message) {
  std::fprintf(stderr, "corla: error: %s\nTry 'corla --help' for more information.\n",
               message.c_str());
  std::exit(exitusage);
}

// The default output of a mode for the input: its base name with the
// extension of the mode, in the current directory.
static std::string defaultoutput(const std::string &input, Mode mode) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  std::string base = input.substr(input.find_last_of('/') + 1);
  size_t dot = base.rfind('.');
  // Cuts the last extension only, so "src/a.b.corla" ends as "a.b.o". A dot in first place is part
  // of the name: ".corla" becomes ".corla.o", not ".o".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base + (mode == Mode::assembly ? ".s" : ".o");
}

// Either returns options that passed every check here or ends the process. Checks that join
// several options wait until after the loop, so the order of the arguments does not matter to
// them.
Options parseoptions(int argc, char **argv) {
  Options options;
  bool haveinput = false, havemode = false;
  // Repeating a mode is accepted, two different ones are not. havemode is needed because
  // options.mode holds a value before any flag is seen, and a first -S must not conflict with
  // that.
  auto setmode = [&](Mode mode, const char *flag) {
    if (havemode && options.mode != mode) usage(std::string("conflicting mode ") + flag);
    options.mode = mode;
    havemode = true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Steps the loop's own i, so the loop does not see the value as an option. The next argument
    // is taken whatever it looks like: "-o -S" names the output "-S".
    auto value = [&](const char *flag) -> std::string {
      if (i + 1 >= argc) usage(std::string("option ") + flag + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(usagetext, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("corla %s\n", CORLA_VERSION);
      std::exit(0);
    } else if (arg == "-c") {
      setmode(Mode::object, "-c");
    } else if (arg == "-S") {
      setmode(Mode::assembly, "-S");
    } else if (arg == "--emit=ops") {
      setmode(Mode::ops, "--emit=ops");
    } else if (arg == "--emit=regs") {
      setmode(Mode::regs, "--emit=regs");
    } else if (arg == "--emit=map") {
      setmode(Mode::map, "--emit=map");
    } else if (arg.starts_with("--emit")) {
      // Has to follow the three exact spellings, which share this prefix.
      usage("--emit takes ops, regs or map: " + std::string(arg));
    } else if (arg == "-o") {
      // Tests the flag and not the string, so an empty first value still counts as given.
      if (options.outputgiven) usage("more than one -o");
      options.output = value("-o");
      options.outputgiven = true;
    } else if (arg.starts_with("-o")) {
      if (options.outputgiven) usage("more than one -o");
      options.output = std::string(arg.substr(2));
      options.outputgiven = true;
    } else if (arg == "-m") {
      // A later -m replaces an earlier one, unlike -o.
      options.machine = value("-m");
    } else if (arg.starts_with("-m")) {
      options.machine = std::string(arg.substr(2));
    } else if (arg == "-Werror") {
      // A lone "-" is the program on standard input, not an option.
      options.werror = true;
    } else if (arg == "-" || !arg.starts_with("-")) {
      if (haveinput) usage("more than one program file: " + options.input + ", " + std::string(arg));
      options.input = std::string(arg);
      haveinput = true;
    } else {
      usage("unknown option " + std::string(arg));
    }
  }
  if (!haveinput) usage("no program file");
  if (options.machine.empty()) usage("-m needs a machine");
  if (options.outputgiven && options.output.empty()) usage("-o needs a file name");
  // Runs after the loop because the default depends on both the mode and the input, which may come
  // in either order.
  if (!options.outputgiven) {
    if (options.mode == Mode::ops || options.mode == Mode::regs || options.mode == Mode::map) {
      options.output.assign(1, '-');
    } else if (options.input == "-") {
      // Standard input has no name to derive an object file's name from; an explicit "-o -" still
      // passes.
      if (options.mode == Mode::object) usage("-c with standard input needs -o");
      options.output.assign(1, '-');
    } else {
      options.output = defaultoutput(options.input, options.mode);
    }
  }
  // Catches defaults too: "-S x.s" derives "x.s" again. "-" is exempt, since it means standard
  // input on one side and standard output on the other.
  if (options.output != "-" && options.output == options.input)
    usage("the output " + options.output + " would overwrite the program");
  return options;
}

}  // namespace corla
