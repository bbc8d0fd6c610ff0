// corla-regs: runs the allocator once (corla-regs.cpp) and ends with its
// status; a failure anywhere ends the process at once through nomem.
#include <cstdlib>

#include "regs.h"

void nomem() { std::_Exit(111); }

int main() { return runregs(); }
