// The growing texts (growing.h): appending in the rare case, a block to
// grow or a long piece.
#include "growing.h"

#include "ops.h"

// Doubles the room from 64 until n more bytes fit: length 60, room 64 and n = 100 give 256. On
// failure g is left unchanged.
int grow_enlarge(growing *g, int64_t n) {
  if (g->bytes && g->room - g->length >= n) return 1;
  int64_t room = g->room ? g->room : 64;
  while (room - g->length < n && room < limitmalloc_cap / 2) room *= 2;
  // The block is one byte larger than room, for grow_view's NUL.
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

// When g must grow, text may not point into its block, which is released before the copy.
int grow_catlong(growing *g, const char *text, int64_t n) {
  if (!grow_room(g, n)) return 0;
  memcpy(g->bytes + g->length, text, static_cast<size_t>(n));
  g->length += n;
  return 1;
}

void dropblock(void *block) { limitmalloc_close(0, -1, block); }

void dropgrowing(growing *g) {
  limitmalloc_close(0, g->room + 1, g->bytes);
  *g = {nullptr, 0, 0};
}
