// corla-asm: reads the allocated stream on standard input and writes GNU as
// source on standard output, or refuses the stream with diagnostics on
// standard error and exit status 1. Its containers take their memory through
// memory.cpp. main.cpp runs them once. The passes, in order:
#include <cstdlib>
#include <new>

#include "asm.h"

int runasm(int argc, char **argv) {
  // The containers' operator new (memory.cpp) ends the run through nomem.
  std::set_new_handler(nomem);
  try {
    readoptions(argc, argv);  // options.cpp: --source, --line-map
    readsourcemap();          // report.cpp: the line numbers of the program lines
    readstream();             // read.cpp: converted lines and their float80 lines
    readdirectives();         // directives.cpp: the asm: lines
    findroutines();           // routines.cpp: routines, program lines, labels, inputs
    findreached();            // reach.cpp: the lines control reaches
    findframes();             // frame.cpp: slots, frames, preserved registers
    writeassembly();          // emit.cpp: the assembly text
    validate();               // validate.cpp: the allocation checked on its own
    return finish();          // report.cpp: the diagnostics or the text
  } catch (const std::bad_alloc &) {
    nomem();
  }
}
