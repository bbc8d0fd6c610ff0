// Bounded allocation: zero-filled blocks charged to a chain of limit records.
#ifndef CORLA_LIMITMALLOC_H
#define CORLA_LIMITMALLOC_H

#include <cstdint>

// A limit record. An allocation charged to a record is charged to every
// record reached through parent as well.
struct limitmalloc_pool {
  int64_t max;
  limitmalloc_pool *parent;
  int64_t used;
};

// No single block may exceed this many bytes.
constexpr int64_t limitmalloc_cap = 1073741823;

void *limitmalloc_open(limitmalloc_pool *pool, int64_t n);
void *limitmalloc_open_if2(limitmalloc_pool *pool, int64_t n);
void limitmalloc_close(limitmalloc_pool *pool, int64_t n, void *block);

#endif
