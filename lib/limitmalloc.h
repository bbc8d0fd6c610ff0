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

// Spare blocks. The system allocator serves zero-filled requests outside its
// fast per-thread cache of small blocks, and both programs open and close
// short strings and set nodes by the million. So a closed block of up to
// limitmalloc_sparesize bytes is kept on a list of its exact size (linked
// through its first bytes; such blocks are at least one pointer long) and
// limitmalloc_open hands it out again, zeroed, for a request of that size.
// At most limitmalloc_sparebytes bytes are kept in all. Builds with
// AddressSanitizer keep no spares, so that every release reaches it.
#if defined(__SANITIZE_ADDRESS__)
#define CORLA_LIMITMALLOC_SPARE 0
#else
#define CORLA_LIMITMALLOC_SPARE 1
#endif
constexpr int64_t limitmalloc_sparesize = 256;
constexpr int64_t limitmalloc_sparebytes = int64_t{1} << 22;
struct limitmalloc_sparelists {
  void *first[limitmalloc_sparesize + 1];  // by block size
  int64_t bytes;                           // bytes kept in all
};
extern limitmalloc_sparelists limitmalloc_spare;

#endif
