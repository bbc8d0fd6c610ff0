// Growing texts of corla-ops, and the length of a text.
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

// Makes room for n more bytes.
[[gnu::noinline]] static int grow_room(growing *g, int64_t n) {
  int64_t room = g->room ? g->room : 64;
  while (room - g->length < n && room < limitmalloc_cap / 2) room *= 2;
  if (room - g->length < n) room = limitmalloc_cap - 1;
  if (room - g->length < n) return 0;
  char *bytes = static_cast<char *>(limitmalloc_open(0, room + 1));
  if (!bytes) return 0;
  if (g->length) memcpy(bytes, g->bytes, static_cast<size_t>(g->length));
  limitmalloc_close(0, g->room + 1, g->bytes);
  g->bytes = bytes;
  g->room = room;
  return 1;
}

// The length of a text. Most texts measured here are a few bytes long, for
// which a plain loop beats a call.
static inline int64_t textlength(const char *text) {
  for (int64_t i = 0; i < 16; ++i)
    if (!text[i]) return i;
  return 16 + static_cast<int64_t>(strlen(text + 16));
}

static inline int grow_catb(growing *g, const char *text, int64_t n) {
  if (n > g->room - g->length && !grow_room(g, n)) return 0;
  // Most pieces are a few bytes long, for which a plain loop beats a call.
  // The destination is held apart, as the stores could otherwise change g.
  char *to = g->bytes + g->length;
  if (n <= 16) {
    for (int64_t i = 0; i < n; ++i) to[i] = text[i];
  } else {
    memcpy(to, text, static_cast<size_t>(n));
  }
  g->length += n;
  return 1;
}

static inline int grow_cats(growing *g, str0 *s) {
  return grow_catb(g, *s, *s ? textlength(*s) : 0);
}
static inline int grow_catc(growing *g, const char *text) {
  return grow_catb(g, text, static_cast<int64_t>(strlen(text)));
}
static inline int grow_copyc(growing *g, const char *text) {
  g->length = 0;
  return grow_catc(g, text);
}

// Copies the text into the byte string s.
static inline int grow_tostr(growing *g, str0 *s) { return str0_copycl(s, 0, g->bytes, g->length); }

// Makes *view show the text in place, without a copy: for the routines that
// only read the string they are given (set look-ups, and insertion, which
// copies the key). The view is never released or changed through, and is
// good until g changes.
static inline void grow_view(growing *g, str0 *view) {
  if (g->bytes) g->bytes[g->length] = 0;
  *view = g->bytes;
}

#endif
