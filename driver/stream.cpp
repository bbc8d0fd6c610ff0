// Lines and fields of the streams that pass between the stages.
#include "driver.h"

namespace corla {

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives
// nothing.
std::vector<std::string> splitlines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Unlike splitlines, this keeps an empty last field: "a:b:" gives "a", "b" and "". The result has
// at least one field, even for an empty line.
std::vector<std::string> fieldsof(const std::string &line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t colon = line.find(':', start);
    out.push_back(line.substr(start, colon - start));
    if (colon == std::string::npos) return out;
    start = colon + 1;
  }
}

std::string field1(const std::string &line) {
  std::vector<std::string> f = fieldsof(line);
  return f.size() > 1 ? f[1] : std::string();
}

// An operation after a jump or a leave begins a block even without a label. The test for i == 0
// comes first because ops[i - 1] is read below.
bool isblockbegin(const std::vector<std::string> &ops, size_t i) {
  if (i == 0 || ops[i].starts_with("label:") || ops[i].starts_with("enter:")) return true;
  const std::string &before = ops[i - 1];
  return before.starts_with("goto:") || before.starts_with("maybegoto:") || before.starts_with("leave:");
}

// Skips the first two fields and drops blanks anywhere in the others, so "x:y: a b:" gives "ab"
// and "".
std::vector<std::string> items(const std::string &line) {
  std::vector<std::string> f = fieldsof(line);
  std::vector<std::string> out;
  for (size_t k = 2; k < f.size(); ++k) {
    std::string item;
    for (char c : f[k])
      if (c != ' ' && c != '\t') item += c;
    out.push_back(item);
  }
  return out;
}

}  // namespace corla
