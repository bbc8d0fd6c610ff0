// corla-regs, the reference engine: the tracing, numbering, assignment and
// output as walks over the sets themselves, built for the tests as the
// reference of the shipped engine (tests/tracing/engines.py).
#pragma once

#include "../regs.h"

extern critbit0 values;  // numbering {node}:{value}; read by assignment, output
