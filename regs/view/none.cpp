// corla-regs: the shipped program and the reference build write no view.
#include "../regs.h"

void setview() {}
void traceview() {}
