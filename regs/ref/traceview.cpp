// corla-regs, test build only (trace view of the reference engine): the sets
// of the tracing and numbering passes, written before the output.
#include "../view/view.h"
#include "ref.h"

void setview() {}

void traceview() {
  setview_set("finalreads", &finalreads);
  setview_set("blockvisible", &blockvisible);
  setview_set("blocklive", &blocklive);
  setview_set("values", &values);
}
