// Pass 2: reads the allocated stream. After the error lines that corla-regs
// writes ahead of a stream, every line of the stream comes with the
// op:livefloat80: line after it; several streams may follow one another.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asm.h"
#include "limitmalloc.h"

std::vector<streamline> lines;
const char *streamtext;
std::vector<regserror> regserrors;

// The whole input, read at once: the stream is tens of megabytes at most
// times a few, and reading it in blocks is most of the stage's work saved.
char *input;
size_t inputlength;
// The offset of every colon of the input, in order.
std::vector<uint32_t> allbounds;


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
  if (!input) nomem();
  for (;;) {
    if (inputlength == room) {
      if (room >= static_cast<size_t>(limitmalloc_cap)) nomem();
      room *= 2;
      char *bigger = static_cast<char *>(std::realloc(input, room));
      if (!bigger) nomem();
      input = bigger;
    }
    size_t n = std::fread(input + inputlength, 1, room - inputlength, stdin);
    inputlength += n;
    if (n == 0) {
      if (std::ferror(stdin)) nomem();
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
  // each. Each line is looked at once the one after it is known: whether
  // that is its op:livefloat80: line. Memory that is reserved but not
  // touched costs nothing, so the tables reserve what the largest stream of
  // this size could need.
  streamtext = input;
  allbounds.reserve(inputlength / 2 + 16);
  lines.reserve(inputlength / 32 + 1);
  std::vector<uint32_t> colonsat;  // per line, where its colons begin in allbounds
  colonsat.reserve(inputlength / 32 + 1);
  size_t chunkstart = 0;
  bool inerrors = false;
  struct rawline {
    size_t start, end;
    uint32_t firstcolon, colons;  // in allbounds
  };
  rawline pending{};
  bool haspending = false;
  auto add = [&](const rawline &r, const rawline *float80) {
    inerrors = false;
    streamline l;
    l.fields = {std::string_view(input + r.start, r.end - r.start), nullptr, r.colons + 1};
    if (float80) {
      l.float80at = static_cast<uint32_t>(float80->start);
      l.float80length = static_cast<uint32_t>(float80->end - float80->start);
    }
    colonsat.push_back(r.firstcolon);
    lines.push_back(l);
  };
  // A line without the float80 line after it: an error line of corla-regs,
  // or the end of the stream inside a line.
  auto unpaired = [&](const rawline &r) {
    std::string_view text(input + r.start, r.end - r.start);
    if (beginswith(text, "error:")) {
      if (!inerrors) chunkstart = lines.size();
      inerrors = true;
      regserrors.push_back({text, chunkstart});
      return;
    }
    refuse(0, "the stream ends inside a line, without its op:livefloat80: line");
    add(r, nullptr);
  };
  auto close = [&](size_t start, size_t end, size_t firstcolon) {
    rawline r{start, end, static_cast<uint32_t>(firstcolon),
              static_cast<uint32_t>(allbounds.size() - firstcolon)};
    if (haspending && beginswith(std::string_view(input + start, end - start), "op:livefloat80:")) {
      add(pending, &r);
      haspending = false;
      return;
    }
    if (haspending) unpaired(pending);
    pending = r;
    haspending = true;
  };
  constexpr uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
  auto zeros = [](uint64_t x) { return ~(((x & ~high) + ~high) | x) & high; };
  size_t i = 0, linestart = 0, linecolon = 0;
  for (; i + 8 <= inputlength; i += 8) {
    uint64_t w;
    std::memcpy(&w, input + i, 8);
    uint64_t hits = zeros(w ^ (0x3a * ones)) | zeros(w ^ (0x0a * ones));
    while (hits) {
      size_t at = i + static_cast<size_t>(__builtin_ctzll(hits) >> 3);
      hits &= hits - 1;
      if (input[at] == ':') {
        allbounds.push_back(static_cast<uint32_t>(at - linestart));
      } else {
        close(linestart, at, linecolon);
        linestart = at + 1;
        linecolon = allbounds.size();
      }
    }
  }
  for (; i < inputlength; ++i) {
    if (input[i] == ':') {
      allbounds.push_back(static_cast<uint32_t>(i - linestart));
    } else if (input[i] == '\n') {
      close(linestart, i, linecolon);
      linestart = i + 1;
      linecolon = allbounds.size();
    }
  }
  if (linestart < inputlength) close(linestart, inputlength, linecolon);
  if (haspending) unpaired(pending);

  // The fields point into the table now that nothing is added to it.
  for (size_t n = 0; n < lines.size(); ++n) {
    streamline &l = lines[n];
    l.fields.colons = allbounds.data() + colonsat[n];
    l.kind = kindof(l.fields[0]);
    // A record, entry or label without its field is none; a jump without its
    // label field jumps to the empty label, which no routine defines.
    if (l.fields.count < 2 && l.kind != kind_goto && l.kind != kind_maybegoto && l.kind != kind_leave &&
        l.kind != kind_error)
      l.kind = kind_other;
  }
}
