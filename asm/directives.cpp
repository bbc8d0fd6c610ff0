// Pass 3: the asm: lines, which carry the directives of the machine
// description that corla-ops passes through. Each stream of a concatenation
// brings its description's lines; repeated identical lines are one directive.
#include "asm.h"

std::map<std::string, std::vector<std::string>, std::less<>> directives;
std::vector<stacktype> stacktypes;

// The tables that hold one entry per type or per name: their first value is
// part of the key.
static bool keyedbyfirst(std::string_view key) {
  for (std::string_view k : {"asm.arguments", "asm.preserved", "asm.save", "asm.restore", "asm.range",
                             "asm.fpstack", "asm.fpexchange", "asm.fpdrop"})
    if (key == k) return true;
  return false;
}

static void store(std::string key, std::vector<std::string> values, int64_t k) {
  auto [it, inserted] = directives.try_emplace(key, values);
  if (!inserted && it->second != values)
    refuse(0, "the directive " + key + " is given twice with different values (stream line " +
                  std::to_string(k) + ")");
}

void readdirectives() {
  for (size_t i = 0; i < lines.size(); ++i) {
    const streamline &l = lines[i];
    if (l.kind != kind_asm || l.fields.size() < 3) continue;
    std::string_view keyword = l.fields[1];
    std::vector<std::string> values;
    for (size_t f = 3; f < l.fields.size(); ++f) values.emplace_back(l.fields[f]);
    std::string key(l.fields[2]);
    if (keyword == "name") {
      if (keyedbyfirst(key) && !values.empty()) {
        key += ":" + values.front();
        values.erase(values.begin());
      }
      store(key, values, static_cast<int64_t>(i) + 1);
    } else if (keyword == "stackbytes" || keyword == "stackname") {
      if (keyword == "stackbytes") {
        int64_t bytes = values.empty() ? -1 : decimal(values[0]);
        if (bytes <= 0) {
          refuse(0, "the stackbytes directive of " + key + " gives no slot size");
          continue;
        }
        if (!directive("stackbytes:" + key)) stacktypes.push_back({key, bytes});
      }
      store(std::string(keyword) + ":" + key, values, static_cast<int64_t>(i) + 1);
    }
  }
}

const std::vector<std::string> *directive(std::string_view key) {
  auto it = directives.find(key);
  return it == directives.end() ? nullptr : &it->second;
}

int64_t numberdirective(std::string_view key, int64_t fallback, bool maybenegative) {
  const std::vector<std::string> *d = directive(key);
  if (!d) return fallback;
  std::string_view text = d->empty() ? std::string_view() : std::string_view((*d)[0]);
  bool negative = maybenegative && text.starts_with('-');
  int64_t n = decimal(negative ? text.substr(1) : text);
  if (n >= 0 && negative) return -n;
  if (n < 0) {
    refuse(0, "the directive " + std::string(key) + " needs a number");
    return fallback;
  }
  return n;
}
