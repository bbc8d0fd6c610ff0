// corla-regs, test builds only: the views that write sets as lines
// set:{name}:{key}, one line per key, in the order of the set.
#pragma once

#include <string_view>
#include <vector>

#include "../regs.h"

void setview_set(const char *name, critbit0 *set);
void setview_table(const char *name, const std::vector<std::string_view> &keys);
