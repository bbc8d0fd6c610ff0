// corla-regs, test build only (set view): the sets of the analysis passes,
// written in place of the later passes. Built with the reference engine,
// whose analysis keeps every set (keepsets).
#include <cstdlib>

#include "view.h"

void setview() {
  setview_set("labels", &labels);
  setview_set("vtypes", &vtypes);
  setview_set("inputregs", &inputregs);
  setview_set("inputregassignments", &inputregassignments);
  setview_set("outputregs", &outputregs);
  setview_set("outputregassignments", &outputregassignments);
  setview_set("uses", &uses);
  setview_set("reglimitok", &reglimitok);
  setview_set("nextinsn", &nextinsn);
  setview_set("blockbegins", &blockbegins);
  setview_set("entries", &entries);
  setview_set("reads", &reads);
  setview_set("assignments", &assignments);
  setview_set("blockkilled", &blockkilled);
  setview_set("blockassigned", &blockassigned);
  setview_set("blockread", &blockread);
  setview_set("usegraph", &usegraph);
  setview_set("assignusegraph", &assignusegraph);
  setview_set("blockends", &blockends);
  setview_set("blockleaps", &blockleaps);
  std::exit(0);
}

void traceview() {}
