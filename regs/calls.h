// corla-regs: short forms of the library calls, all without a limit record,
// and the key builders the passes share.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "critbit0.h"
#include "str0.h"

inline int copy(str0 *s, str0 *t) { return str0_copy(s, nullptr, t); }
inline int copyc(str0 *s, const char *t) { return str0_copyc(s, nullptr, t); }
inline int cat(str0 *s, str0 *t) { return str0_concat(s, nullptr, t); }
inline int catc(str0 *s, const char *t) { return str0_concatc(s, nullptr, t); }
inline int insert(critbit0 *set, str0 *k) { return critbit0_insert(set, nullptr, k); }
inline int contains(critbit0 *set, str0 *k) { return critbit0_contains(set, k); }
inline void erase(critbit0 *set, str0 *k) { critbit0_delete(set, nullptr, k); }
inline void clear(critbit0 *set) { critbit0_clear(set, nullptr); }
// Inserts a key that is usually larger than every key of the appender's set.
inline int append(critbit0_appender *a, str0 *k) { return critbit0_append(a, nullptr, k); }
inline int first(critbit0 *set, str0 *out, str0 *pre) {
  return critbit0_firstprefixed(set, nullptr, out, pre);
}
inline int walk(critbit0 *set, str0 *out, str0 *pre, int (*callback)()) {
  return critbit0_allprefixed(set, nullptr, out, pre, callback);
}
inline int colon(str0 *out, str0 *s, int (*callback)()) {
  return str0_colon(out, nullptr, s, callback);
}
inline int words(str0 *out, str0 *s, int (*callback)(int)) {
  return str0_word(out, nullptr, s, callback);
}

// Key builders: s := the parts concatenated, made in one block rather than
// by one copy of the growing key per part. The parts are gathered first, so
// s may be one of them.
inline int joinparts(str0 *s, std::initializer_list<std::string_view> parts) {
  size_t len = 0;
  for (std::string_view part : parts) len += part.size();
  char local[256];
  std::string big;
  char *buf = local;
  if (len > sizeof local) {
    big.resize(len);
    buf = big.data();
  }
  size_t at = 0;
  for (std::string_view part : parts) {
    if (!part.empty()) memcpy(buf + at, part.data(), part.size());
    at += part.size();
  }
  return str0_copycl(s, nullptr, buf, int64_t(len));
}
inline std::string_view part(str0 *s) { return *s ? std::string_view(*s) : std::string_view(); }
inline int join2c(str0 *s, str0 *a, const char *b) { return joinparts(s, {part(a), b}); }
inline int join3(str0 *s, str0 *a, const char *b, str0 *c) {
  return joinparts(s, {part(a), b, part(c)});
}
