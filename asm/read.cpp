// Pass 2: reads the allocated stream. After the error lines that corla-regs
// writes ahead of a stream, every line of the stream comes with the
// op:livefloat80: line after it; several streams may follow one another.
#include <cstdlib>
#include <new>

#include "asm.h"
#include "str0.h"

std::vector<streamline> lines;
std::vector<regserror> regserrors;

static bool startswith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

static linekind kindof(std::string_view kind) {
  static const std::pair<std::string_view, linekind> kinds[] = {
      {"op", kind_op},           {"error", kind_error},         {"enter", kind_enter},
      {"leave", kind_leave},     {"label", kind_label},         {"goto", kind_goto},
      {"maybegoto", kind_maybegoto}, {"inputreg", kind_inputreg}, {"outputreg", kind_outputreg},
      {"type", kind_type},       {"asm", kind_asm}};
  for (auto &[name, k] : kinds)
    if (kind == name) return k;
  return kind_other;
}

void readstream() {
  std::vector<std::string> raw;
  str0 line = nullptr;
  for (;;) {
    int r = str0_getline(&line, nullptr);
    if (r == 0) break;
    if (r == -1) throw std::bad_alloc();
    if (r < 0) std::_Exit(111);
    raw.emplace_back(line ? line : "");
  }
  str0_free(&line, nullptr);

  size_t chunkstart = 0;
  bool inerrors = false;
  for (size_t i = 0; i < raw.size();) {
    bool pairs = i + 1 < raw.size() && startswith(raw[i + 1], "op:livefloat80:");
    if (startswith(raw[i], "error:") && !pairs) {
      if (!inerrors) chunkstart = lines.size();
      inerrors = true;
      regserrors.push_back({std::move(raw[i]), chunkstart});
      ++i;
      continue;
    }
    inerrors = false;
    streamline l;
    l.text = std::move(raw[i]);
    if (pairs) l.float80 = std::move(raw[i + 1]);
    lines.push_back(std::move(l));
    i += pairs ? 2 : 1;
    if (!pairs) refuse(0, "the stream ends inside a line, without its op:livefloat80: line");
  }
  // The fields are views into the texts, which stay where they are from now on.
  for (streamline &l : lines) {
    l.fields = splitcolons(l.text);
    l.kind = kindof(l.fields[0]);
    if (l.kind == kind_op && l.fields.size() < 2) l.kind = kind_other;
  }
}
