// Pass 5: the lines that control reaches from the enter line of their
// routine. Every line falls through to the next except goto and leave lines;
// goto and maybegoto lines also jump to their label in the same routine.
// Unreached lines carry no registers and are not assembled.
#include "asm.h"

void findreached() {
  std::vector<size_t> work;
  for (const routine &r : routines) {
    work.push_back(r.first);
    lines[r.first].reached = true;
    while (!work.empty()) {
      size_t i = work.back();
      work.pop_back();
      const streamline &l = lines[i];
      auto reach = [&](size_t j) {
        if (j <= r.last && !lines[j].reached) {
          lines[j].reached = true;
          work.push_back(j);
        }
      };
      if (l.kind != kind_goto && l.kind != kind_leave) reach(i + 1);
      if ((l.kind == kind_goto || l.kind == kind_maybegoto) && l.fields.size() > 1) {
        auto it = r.labels.find(l.fields[1]);
        if (it != r.labels.end()) reach(it->second);
      }
    }
  }
}
