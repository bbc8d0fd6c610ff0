// corla-asm: runs the passes once (passes.cpp) and ends with their status; a
// failure anywhere ends the process at once through nomem.
#include <cstdlib>

#include "asm.h"

void nomem() { std::_Exit(111); }

int main(int argc, char **argv) { return runasm(argc, argv); }
