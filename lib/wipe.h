// Giving process-wide state back its first value, releasing what it holds:
// the resets of the programs, which let the in-process runner of the tests
// and the fuzzing harnesses run input after input in one process.
#ifndef CORLA_WIPE_H
#define CORLA_WIPE_H

#include <cstring>
#include <memory>

#include "critbit0.h"
#include "str0.h"

inline void wipe(str0 *s) { str0_free(s, nullptr); }
inline void wipe(critbit0 *set) { critbit0_clear(set, nullptr); }
// An appender points into its set, which is cleared on its own.
inline void wipe(critbit0_appender *a) { memset(static_cast<void *>(a), 0, sizeof *a); }
// Any other object is destroyed and made anew: assigning an empty one would
// keep the room of a string. Its bytes are zeroed between, as a variable's
// are before its constructor runs, so that none of the old object's (the
// text in a short string's own room) stays behind.
template <typename T>
void wipe(T *state) {
  std::destroy_at(state);
  memset(static_cast<void *>(state), 0, sizeof *state);
  // Stores to an object before its constructor runs count as dead to the
  // compiler; this keeps them.
  __asm__ __volatile__("" : : "r"(state) : "memory");
  std::construct_at(state);
}
template <typename... T>
void wipeall(T *...state) {
  (wipe(state), ...);
}

#endif
