// corla: a program file to an object file, through corla-ops, corla-regs,
// corla-asm and as, with every diagnostic located in the program.
#include "driver.h"

using namespace corla;

int main(int argc, char **argv) {
  Options options = parseoptions(argc, argv);
  Tools tools = locatetools(options);
  Description description = readdescription(tools.description);
  Program program = readprogram(options, description);
  Diagnostics diagnostics;
  diagnostics.werror = options.werror;

  std::vector<Routine> routines = match(tools, description, program, diagnostics);
  if (options.mode != Mode::ops && !diagnostics.failed()) allocate(tools, description, program, routines, diagnostics);
  std::vector<DeadValue> dead;
  if (!diagnostics.failed()) dead = checkflow(program, routines, diagnostics);
  std::string assembly;
  bool assembles = options.mode == Mode::assembly || options.mode == Mode::object;
  if (assembles && !diagnostics.failed()) assembly = assemble(tools, options, program, routines, dead, diagnostics);

  int status = diagnostics.failed() ? exiterror : writeoutput(options, description, routines, assembly, diagnostics);
  diagnostics.print();
  return diagnostics.failed() ? exiterror : status;
}
