// corla-regs: the shipped program and the reference build write no view.
#include "../engine.h"

const int traceviewing = 0;

void setview() {}
void traceview() {}
