// Pass 2: reads the allocated stream. After the error lines that corla-regs
// writes ahead of a stream, every line of the stream comes with the
// op:livefloat80: line after it; several streams may follow one another.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asm.h"
#include "limitmalloc.h"

std::vector<streamline> lines;
std::vector<regserror> regserrors;

// The whole input, read at once: the stream is tens of megabytes at most
// times a few, and reading it in blocks is most of the stage's work saved.
static char *input;
static size_t inputlength;
// The offset of every colon of the input, in order.
static std::vector<uint32_t> allbounds;

static bool startswith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0;
}

static linekind kindof(std::string_view kind) {
  static const std::pair<std::string_view, linekind> kinds[] = {
      {"op", kind_op},           {"error", kind_error},         {"enter", kind_enter},
      {"leave", kind_leave},     {"label", kind_label},         {"goto", kind_goto},
      {"maybegoto", kind_maybegoto}, {"inputreg", kind_inputreg}, {"outputreg", kind_outputreg},
      {"type", kind_type},       {"asm", kind_asm}};
  if (kind.empty()) return kind_other;
  for (auto &[name, k] : kinds)
    if (name[0] == kind[0] && kind == name) return k;
  return kind_other;
}

static void readall() {
  size_t room = 1 << 16;
  input = static_cast<char *>(std::malloc(room));
  if (!input) std::_Exit(111);
  for (;;) {
    if (inputlength == room) {
      if (room >= static_cast<size_t>(limitmalloc_cap)) std::_Exit(111);
      room *= 2;
      char *bigger = static_cast<char *>(std::realloc(input, room));
      if (!bigger) std::_Exit(111);
      input = bigger;
    }
    size_t n = std::fread(input + inputlength, 1, room - inputlength, stdin);
    inputlength += n;
    if (n == 0) {
      if (std::ferror(stdin)) std::_Exit(111);
      break;
    }
  }
}

void readstream() {
  readall();
  // A NUL byte would end the text of a line early in the assembly; such a
  // stream is refused, and the byte is a blank meanwhile.
  if (std::memchr(input, 0, inputlength)) {
    refuse(0, "the stream holds a NUL byte");
    for (size_t i = 0; i < inputlength; ++i)
      if (!input[i]) input[i] = ' ';
  }
  // One pass finds every newline and every colon, eight bytes at a time:
  // lines are a few dozen bytes and fields a few, too short for a search
  // each. Memory that is reserved but not touched costs nothing, so the
  // tables reserve what the largest stream of this size could need.
  std::vector<uint32_t> ends;  // the offset of each line's newline (or of the end)
  ends.reserve(inputlength / 16 + 2);
  allbounds.reserve(inputlength / 2 + 16);
  std::vector<uint32_t> firstcolon;  // per raw line, its first colon in allbounds
  firstcolon.reserve(inputlength / 16 + 2);
  firstcolon.push_back(0);
  constexpr uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
  auto zeros = [](uint64_t x) { return ~(((x & ~high) + ~high) | x) & high; };
  size_t i = 0;
  for (; i + 8 <= inputlength; i += 8) {
    uint64_t w;
    std::memcpy(&w, input + i, 8);
    uint64_t hits = zeros(w ^ (0x3a * ones)) | zeros(w ^ (0x0a * ones));
    while (hits) {
      uint32_t at = static_cast<uint32_t>(i) + static_cast<uint32_t>(__builtin_ctzll(hits) >> 3);
      hits &= hits - 1;
      if (input[at] == ':') {
        allbounds.push_back(at);
      } else {
        ends.push_back(at);
        firstcolon.push_back(static_cast<uint32_t>(allbounds.size()));
      }
    }
  }
  for (; i < inputlength; ++i) {
    if (input[i] == ':') {
      allbounds.push_back(static_cast<uint32_t>(i));
    } else if (input[i] == '\n') {
      ends.push_back(static_cast<uint32_t>(i));
      firstcolon.push_back(static_cast<uint32_t>(allbounds.size()));
    }
  }
  if (ends.empty() ? inputlength > 0 : ends.back() + 1 < inputlength) {
    ends.push_back(static_cast<uint32_t>(inputlength));
    firstcolon.push_back(static_cast<uint32_t>(allbounds.size()));
  }

  // The lines, each looked at with the one after it.
  auto raw = [&](size_t n) {
    size_t start = n ? ends[n - 1] + 1 : 0;
    return std::string_view(input + start, ends[n] - start);
  };
  size_t chunkstart = 0;
  bool inerrors = false;
  lines.reserve(ends.size() / 2 + 1);
  for (size_t n = 0; n < ends.size();) {
    std::string_view line = raw(n);
    bool pairs = n + 1 < ends.size() && startswith(raw(n + 1), "op:livefloat80:");
    if (!pairs && startswith(line, "error:")) {
      if (!inerrors) chunkstart = lines.size();
      inerrors = true;
      regserrors.push_back({line, chunkstart});
      ++n;
      continue;
    }
    inerrors = false;
    streamline l;
    l.text = line;
    if (pairs) l.float80 = raw(n + 1);
    uint32_t c = firstcolon[n], count = firstcolon[n + 1] - c + 1;
    l.fields = {line, allbounds.data() + c, count, static_cast<uint64_t>(line.data() - input)};
    l.kind = kindof(l.fields[0]);
    // A record, entry or label without its field is none; a jump without its
    // label field jumps to the empty label, which no routine defines.
    if (count < 2 && l.kind != kind_goto && l.kind != kind_maybegoto && l.kind != kind_leave &&
        l.kind != kind_error)
      l.kind = kind_other;
    lines.push_back(l);
    if (!pairs) refuse(0, "the stream ends inside a line, without its op:livefloat80: line");
    n += pairs ? 2 : 1;
  }
}
