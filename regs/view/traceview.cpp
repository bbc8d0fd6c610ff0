// corla-regs, test build only (trace view of the shipped engine): the sets
// of the tracing and numbering passes, written before the output.
#include "../engine.h"
#include "view.h"

const int traceviewing = 1;

void setview() {}

void traceview() {
  setview_set("finalreads", &finalreads);
  setview_table("blockvisible", blockvisiblekeys);
  std::vector<std::string_view> live;
  for (uint32_t at : blockliveplaces) live.push_back(blocklivekey(allocvaluekeys[at]));
  setview_table("blocklive", live);
  setview_table("values", valuekeys);
}
