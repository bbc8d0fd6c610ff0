#include <cstdio>
#include <cstdlib>

#include "str0.h"

// The line being read is staged in a scratch buffer that grows by doubling and
// is kept for the next call; s then receives the whole line in one block of
// exactly its length + 1 bytes. (Appending 128-byte stages to s one by one
// would copy a line of n bytes about n / 128 times.)
static char *buf;
static int64_t bufroom;

// Moves the first len staged bytes into s.
static int deliver(str0 *s, limitmalloc_pool *pool, int64_t len) {
  return str0_copycl(s, pool, buf, len) ? 1 : -1;
}

int str0_getline(str0 *s, limitmalloc_pool *pool) {
  if (!str0_copyc(s, pool, "")) return -1;
  int64_t len = 0;
  for (;;) {
    int c = getc_unlocked(stdin);
    if (c == EOF) {
      // On a read error s keeps the complete 128-byte stages read so far.
      if (ferror(stdin)) return deliver(s, pool, len - len % 128) < 0 ? -1 : -2;
      if (deliver(s, pool, len) < 0) return -1;
      return len ? 1 : 0;
    }
    if (c == '\n') return deliver(s, pool, len) < 0 ? -1 : 2;
    // A NUL byte is held as a newline, which cannot otherwise occur in a line.
    if (c == 0) c = '\n';
    if (len + 1 >= bufroom) {
      // No string can hold more than the allocator's cap allows.
      if (len + 1 >= limitmalloc_cap) return -1;
      int64_t room = bufroom ? bufroom * 2 : 256;
      char *bigger = static_cast<char *>(realloc(buf, static_cast<size_t>(room)));
      if (!bigger) return -1;
      buf = bigger;
      bufroom = room;
    }
    buf[len++] = static_cast<char>(c);
  }
}

void str0_getline_release() {
  free(buf);
  buf = nullptr;
  bufroom = 0;
}
