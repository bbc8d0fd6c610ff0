// A structured mutator for AFL++ (AFL_CUSTOM_MUTATOR_LIBRARY): it changes
// whole lines and the names in them, so that a mutated stream stays well
// formed often enough to get past the readers into the analysis and the
// allocation: lines are copied, moved, dropped or taken from another corpus
// entry, and a name is replaced by another of its kind found in the input
// (a variable by a variable, a label by a label, a register by a register);
// new lines are made from the line kinds with those names. Built for one
// program: CORLA_MUTATOR_OPS (a description, its switch line, source lines),
// _REGS (an operation stream) or _ASM (an allocated stream, each line with
// its op:livefloat80: line after it).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct state {
  std::mt19937_64 rng;
  std::string out;
};

using lines = std::vector<std::string_view>;

lines split(std::string_view text) {
  lines l;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    l.push_back(text.substr(at, end - at));
    at = end + 1;
  }
#if defined(CORLA_MUTATOR_ASM)
  // A line and its op:livefloat80: line go together.
  lines pairs;
  for (size_t i = 0; i < l.size(); ++i) {
    if (i + 1 < l.size() && l[i + 1].starts_with("op:livefloat80:")) {
      pairs.push_back(std::string_view(l[i].data(), l[i + 1].data() + l[i + 1].size() - l[i].data()));
      ++i;
    } else {
      pairs.push_back(l[i]);
    }
  }
  l.swap(pairs);
#endif
  return l;
}

bool namebyte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '#' || c == '-' || c == '.';
}

// The names of the input by kind: 0 variables, 1 labels, 2 registers, 3 types.
struct names {
  std::vector<std::string> of[4];
  void add(int kind, std::string_view n) {
    if (n.empty() || n.size() > 64) return;
    for (const std::string &s : of[kind])
      if (s == n) return;
    if (of[kind].size() < 256) of[kind].emplace_back(n);
  }
};

std::string_view field(std::string_view line, size_t k) {
  size_t at = 0;
  for (size_t i = 0; i < k; ++i) {
    at = line.find(':', at);
    if (at == std::string_view::npos) return {};
    ++at;
  }
  size_t end = line.find(':', at);
  return line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// The words of a line made of name bytes, as (place, length).
std::vector<std::pair<size_t, size_t>> words(std::string_view line) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < line.size();) {
    if (!namebyte(line[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size() && namebyte(line[j])) ++j;
    out.emplace_back(i, j - i);
    i = j;
  }
  return out;
}

// The names of a line: what its kind declares, and every word of an item
// (<v, >v, v#value=reg, type#k).
void gather(std::string_view line, names *n) {
  std::string_view kind = field(line, 0);
  if (kind == "type") {
    n->add(0, field(line, 1));
    n->add(3, field(line, 2));
  } else if (kind == "label" || kind == "goto" || kind == "maybegoto") {
    n->add(1, field(line, 1));
  }
  for (auto [i, len] : words(line)) {
    std::string_view w = line.substr(i, len);
    size_t hash = w.find('#');
    if (hash != std::string_view::npos && hash > 0) {
      n->add(2, w);
      n->add(3, w.substr(0, hash));
    } else if (i > 0 && (line[i - 1] == '<' || line[i - 1] == '>')) {
      n->add(0, w);
    }
  }
}

template <typename T>
const T &pick(std::mt19937_64 &rng, const std::vector<T> &v) {
  return v[rng() % v.size()];
}

std::string name(state *s, const names &n, int kind) {
  if (n.of[kind].empty() || s->rng() % 8 == 0) {
    static const char *fresh[] = {"a", "b", "x9", "loop", "f", "int64#1", "int64"};
    return kind == 2 ? "int64#" + std::to_string(s->rng() % 20) : fresh[s->rng() % 7];
  }
  return pick(s->rng, n.of[kind]);
}

// A new line of a kind the program reads, over the input's names.
std::string makeline(state *s, const names &n) {
  std::string v = name(s, n, 0), w = name(s, n, 0), l = name(s, n, 1), r = name(s, n, 2),
              t = name(s, n, 3);
#if defined(CORLA_MUTATOR_OPS)
  switch (s->rng() % 6) {
    case 0: return t + " " + v;
    case 1: return v + " = " + w;
    case 2: return v + " += " + w;
    case 3: return "goto " + l;
    case 4: return l + ":";
    default: return "caller " + v;
  }
#else
  std::string line;
  switch (s->rng() % 12) {
    case 0: line = "type:" + v + ":" + t + ":"; break;
    case 1: line = "op:" + v + " = " + w + ":<" + w + ":>" + v + ":"; break;
    case 2: line = "op:" + v + " += " + w + ":<" + v + ":<" + w + ":inplace>" + v + ":"; break;
    case 3: line = "label:" + l + ":"; break;
    case 4: line = "goto:" + l + ":"; break;
    case 5: line = "maybegoto:" + l + ":"; break;
    case 6: line = "enter:" + l + ":"; break;
    case 7: line = "leave:"; break;
    case 8: line = "inputreg:" + v + ":" + r + ":"; break;
    case 9: line = "outputreg:" + v + ":" + r + ":"; break;
    case 10: line = "reglimit:" + std::to_string(s->rng() % 50) + "<" + v + ":" + r + ":"; break;
    default: line = "kill:" + v + ":"; break;
  }
#if defined(CORLA_MUTATOR_ASM)
  line += "\nop:livefloat80:";
#endif
  return line;
#endif
}

// Replaces one name of the line by another of its kind.
std::string rename(state *s, std::string_view line, const names &n) {
  std::vector<std::pair<size_t, size_t>> found = words(line);
  if (found.empty()) return std::string(line);
  auto [at, len] = pick(s->rng, found);
  std::string_view w = line.substr(at, len);
  int kind = w.find('#') != std::string_view::npos ? 2 : 0;
  for (const std::string &label : n.of[1])
    if (label == w) kind = 1;
  if (kind == 0 && s->rng() % 4 == 0) kind = 3;
  std::string out(line.substr(0, at));
  out += name(s, n, kind);
  out += line.substr(at + len);
  return out;
}

}  // namespace

extern "C" {

void *afl_custom_init(void *, unsigned int seed) {
  state *s = new state;
  s->rng.seed(seed);
  return s;
}

size_t afl_custom_fuzz(void *data, uint8_t *buf, size_t buf_size, uint8_t **out_buf,
                       uint8_t *add_buf, size_t add_buf_size, size_t max_size) {
  state *s = static_cast<state *>(data);
  std::string_view text(reinterpret_cast<const char *>(buf), buf_size);
  lines l = split(text);
  // The description of corla-ops input, up to its switch line, stays.
  size_t first = 0;
#if defined(CORLA_MUTATOR_OPS)
  for (size_t i = 0; i < l.size(); ++i)
    if (l[i] == ":") {
      first = s->rng() % 4 ? i + 1 : 0;
      break;
    }
#endif
  names n;
  for (std::string_view line : l) gather(line, &n);
  lines other = split(std::string_view(reinterpret_cast<const char *>(add_buf), add_buf ? add_buf_size : 0));
  std::vector<std::string> made;  // lines that the views below point into
  made.reserve(16);
  int steps = 1 + static_cast<int>(s->rng() % 4);
  for (int k = 0; k < steps; ++k) {
    size_t span = l.size() - std::min(first, l.size());
    size_t at = first + (span ? s->rng() % (span + 1) : 0);
    switch (s->rng() % 7) {
      case 0:  // copy a line elsewhere
        if (span) l.insert(l.begin() + at, l[first + s->rng() % span]);
        break;
      case 1:  // drop a line
        if (span && at < l.size()) l.erase(l.begin() + at);
        break;
      case 2:  // swap two lines
        if (span > 1) std::swap(l[first + s->rng() % span], l[first + s->rng() % span]);
        break;
      case 3:  // rename in a line
      case 4:
        if (span && at < l.size() && made.size() < 16) {
          made.push_back(rename(s, l[at], n));
          l[at] = made.back();
        }
        break;
      case 5:  // a new line
        if (made.size() < 16) {
          made.push_back(makeline(s, n));
          l.insert(l.begin() + at, made.back());
        }
        break;
      default:  // lines of another entry
        if (!other.empty()) {
          size_t from = s->rng() % other.size();
          size_t count = 1 + s->rng() % std::min<size_t>(8, other.size() - from);
          l.insert(l.begin() + at, other.begin() + from, other.begin() + from + count);
        }
        break;
    }
  }
  s->out.clear();
  for (std::string_view line : l) {
    if (s->out.size() + line.size() + 1 > max_size) break;
    s->out += line;
    s->out += '\n';
  }
  *out_buf = reinterpret_cast<uint8_t *>(s->out.data());
  return s->out.size();
}

void afl_custom_deinit(void *data) { delete static_cast<state *>(data); }

}  // extern "C"
