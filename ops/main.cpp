// corla-ops: runs the matcher once (corla-ops.cpp) and ends with its
// status; a failure anywhere ends the process at once through nomem.
#include <unistd.h>

#include "ops.h"

void nomem() { _exit(111); }

int main() { return runops(); }
