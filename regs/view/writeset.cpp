// corla-regs, test builds only: a set, or a table of keys in order, written
// one line per key, set:{name}:{key}.
#include "view.h"

static const char *setview_name;
static str0 viewkey;  // the key being written

static int setview_key() {
  if (!copyc(&outputline, "set:") || !catc(&outputline, setview_name) ||
      !catc(&outputline, ":") || !cat(&outputline, &viewkey))
    return -1;
  str0_putline(&outputline);
  return 1;
}

void setview_set(const char *name, critbit0 *set) {
  setview_name = name;
  if (walk(set, &viewkey, &empty, setview_key) != 1) nomem();
}

void setview_table(const char *name, const std::vector<std::string_view> &keys) {
  setview_name = name;
  for (std::string_view key : keys)
    if (!str0_copycl(&viewkey, nullptr, key.data(), int64_t(key.size())) || setview_key() != 1)
      nomem();
}
