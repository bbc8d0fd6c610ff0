#include <cstdint>

#include "hash0.h"

// FNV-1a over 64 bits. The multiplication carries every byte into the top
// bits, which are the ones the table uses.
uint64_t hash0_hash(const char *key, int64_t n) {
  uint64_t h = 14695981039346656037u;
  for (int64_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(key[i])) * 1099511628211u;
  return h;
}
