// corla: a program file to an object file, through corla-ops, corla-regs,
// corla-asm and as, with every diagnostic located in the program.
#include <new>

#include "driver.h"

using namespace corla;

int main(int argc, char **argv) {
  std::set_new_handler(outofmemory);
  Options options = parseoptions(argc, argv);
  Tools tools = locatetools(options);
  Description description = readdescription(tools.description);
  Program program = readprogram(options, description);
  Diagnostics diagnostics;
  diagnostics.werror = options.werror;

  std::vector<Routine> routines = match(tools, description, program, diagnostics);
  if (options.mode != Mode::ops && !diagnostics.failed()) allocate(tools, description, program, routines, diagnostics);
  std::vector<DeadValue> dead;
  bool allocated = options.mode != Mode::ops;
  for (const Routine &r : routines) allocated = allocated && r.regs.size() == r.ops.size();
  if (!diagnostics.failed() || (options.mode == Mode::map && allocated)) dead = checkflow(program, routines, diagnostics);
  std::string assembly;
  bool assembles = options.mode == Mode::assembly || options.mode == Mode::object;
  if (assembles && !diagnostics.failed()) assembly = assemble(tools, options, program, routines, dead, diagnostics);

  // The map shows the allocation with its diagnostics, and the assembly
  // stage's refusals among them: it is written whenever every routine was
  // allocated, and the status still says whether the program has errors.
  if (options.mode == Mode::map) {
    if (!diagnostics.failed()) assemble(tools, options, program, routines, dead, diagnostics);
    int status = allocated ? writeoutput(options, description, routines, registermap(description, program, routines, diagnostics), diagnostics)
                           : exiterror;
    diagnostics.print();
    return diagnostics.failed() ? exiterror : status;
  }
  int status = diagnostics.failed() ? exiterror : writeoutput(options, description, routines, assembly, diagnostics);
  diagnostics.print();
  return diagnostics.failed() ? exiterror : status;
}
