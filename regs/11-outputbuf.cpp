// corla-regs, output: the buffer in which both engines compose an output
// line (outputaddl in regs.h appends to it).
// Provides: outputbuf, outputlen, outputroom, outputgrow.
#include <cstdint>
#include <cstdlib>

#include "limitmalloc.h"
#include "regs.h"
#include "wipe.h"

char *outputbuf;
int64_t outputlen, outputroom;

// Makes room for len more bytes and the NUL after them: 1 done, 0 failure.
int outputgrow(int64_t len) {
  // No string can hold more than the allocator's cap allows.
  if (outputlen + len + 1 > limitmalloc_cap) return 0;
  int64_t room = outputroom ? outputroom : 256;
  while (room < outputlen + len + 1) room *= 2;
  char *bigger = static_cast<char *>(realloc(outputbuf, static_cast<size_t>(room)));
  if (!bigger) return 0;
  outputbuf = bigger;
  outputroom = room;
  return 1;
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetoutputbuf() {
  wipeall(&outputlen, &outputroom);
  free(outputbuf);
  outputbuf = nullptr;
}
