// corla-regs, the reference engine: the tracing, numbering, assignment and
// output over the sets as they are stated, built for the tests as the
// reference of the shipped engine (tests/tracing/engines.py).
#pragma once

#include "../regs.h"

extern critbit0 values;  // numbering {node}:{value}; read by assignment, output
