#include <cstring>

#include "str0.h"

// The kind of every byte value: 1 a word byte, -1 a blank, 0 any other.
static const signed char *kinds() {
  static signed char table[256];
  static bool ready;
  if (!ready) {
    for (int c = 0; c < 256; ++c) {
      bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_';
      bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
      table[c] = static_cast<signed char>(word ? 1 : blank ? -1 : 0);
    }
    ready = true;
  }
  return table;
}

// Puts the n bytes at text, which hold no NUL, into out, as str0_copycl does;
// the part lies inside s, so there is no NUL to look for.
static int deliver(str0 *out, limitmalloc_pool *pool, const char *text, int64_t n) {
  char *block = static_cast<char *>(limitmalloc_open(pool, n + 1));
  if (!block) return 0;
  if (*out) limitmalloc_close(pool, static_cast<int64_t>(strlen(*out)) + 1, *out);
  memcpy(block, text, static_cast<size_t>(n));
  *out = block;
  return 1;
}

// Cuts s into identifier runs (kind 1), single blanks (kind -1) and single
// other bytes (kind 0), calling the callback once per part with the part in out.
int str0_word(str0 *out, limitmalloc_pool *pool, str0 *s, int (*callback)(int kind)) {
  const signed char *kind = kinds();
  int64_t len = str0_length(s);
  int64_t start = 0;
  for (int64_t i = 0; i <= len; ++i) {
    int k = i < len ? kind[static_cast<unsigned char>((*s)[i])] : 0;
    if (k == 1) continue;
    if (start < i) {
      if (!deliver(out, pool, *s + start, i - start)) return -1;
      int answer = callback(1);
      if (answer == 0) return 0;
      if (answer != 1) return -1;
    }
    if (i == len) return 1;
    if (!deliver(out, pool, *s + i, 1)) return -1;
    int answer = callback(k);
    if (answer == 0) return 0;
    if (answer != 1) return -1;
    start = i + 1;
  }
  return 1;
}
