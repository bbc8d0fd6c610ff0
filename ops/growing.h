// Growing texts of corla-ops, and the length of a text. The routines are
// static here, so that each part may inline them where it appends; the rare
// case of appending is in growing.cpp.
#ifndef CORLA_OPS_GROWING_H
#define CORLA_OPS_GROWING_H

#include <cstdint>
#include <cstring>

#include "limitmalloc.h"
#include "str0.h"

// Growing text. Appending to a byte string copies the whole string, which is
// quadratic when a line of several megabytes is built word by word; texts
// that grow by many small pieces are assembled here, in a block whose room
// doubles, and copied into their byte string once. Each routine returns 1 on
// success and 0 when memory runs out.
struct growing {
  char *bytes;     // a block of room + 1 bytes, or null
  int64_t length;  // bytes in use
  int64_t room;
};

// The length of a text. Most texts measured here are a few bytes long, for
// which a plain loop beats the library's search. It is not inlined: in
// every caller the unrolled loop would take more code than the call saves.
[[maybe_unused, gnu::noinline]] static int64_t textlength(const char *text) {
  for (int64_t i = 0; i < 16; ++i)
    if (!text[i]) return i;
  return 16 + static_cast<int64_t>(strlen(text + 16));
}

// Makes room for n more bytes: out of line, as the rare case.
int grow_enlarge(growing *g, int64_t n);

// Makes room for n more bytes, unless there is.
static inline int grow_room(growing *g, int64_t n) {
  return (g->bytes && g->room - g->length >= n) || grow_enlarge(g, n);
}

// Appends the n bytes at text when they need a bigger block: out of line,
// as the rare case.
int grow_catlong(growing *g, const char *text, int64_t n);

// Copies the n bytes at from to to. Most pieces are a few bytes long, for
// which a call costs more than the copy: up to 16 bytes are copied here as
// two pieces of a fixed size that overlap, a word or half a word each, or
// byte by byte below 4.
static inline void copybytes(char *to, const char *from, int64_t n) {
  if (n > 16) {
    memcpy(to, from, static_cast<size_t>(n));
  } else if (n >= 8) {
    memcpy(to, from, 8);
    memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    memcpy(to, from, 4);
    memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Appends the n bytes at text. The destination is held apart, as the
// stores could otherwise change g.
static inline int grow_catb(growing *g, const char *text, int64_t n) {
  if (n > g->room - g->length) return grow_catlong(g, text, n);
  copybytes(g->bytes + g->length, text, n);
  g->length += n;
  return 1;
}

[[maybe_unused]] static int grow_cats(growing *g, str0 *s) {
  return grow_catb(g, *s, *s ? textlength(*s) : 0);
}
[[maybe_unused]] static int grow_catc(growing *g, const char *text) {
  return grow_catb(g, text, static_cast<int64_t>(strlen(text)));
}
[[maybe_unused]] static int grow_copyc(growing *g, const char *text) {
  g->length = 0;
  return grow_catc(g, text);
}

// Copies the text into the byte string s.
[[maybe_unused]] static int grow_tostr(growing *g, str0 *s) {
  return str0_copycl(s, 0, g->bytes, g->length);
}

// Makes *view show the text in place, without a copy: for the routines that
// only read the string they are given (set look-ups, and insertion, which
// copies the key). The view is never released or changed through, and is
// good until g changes.
[[maybe_unused]] static void grow_view(growing *g, str0 *view) {
  if (g->bytes) g->bytes[g->length] = 0;
  *view = g->bytes;
}

#endif
