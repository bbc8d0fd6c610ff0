// Bounded allocation: zero-filled blocks charged to a chain of limit records.
#ifndef CORLA_LIMITMALLOC_H
#define CORLA_LIMITMALLOC_H

#include <cstdint>
#include <cstring>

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

// The programs define no such function; the allocation-failure tests preload
// one. When it is there, every request of limitmalloc_open, and every block
// that the programs' operator new takes, asks it first, and a request it
// answers with 1 fails as if memory had run out. So a test can fail any one
// request, whether a spare, a slab or the system would have served it.
extern "C" int corla_failrequest() __attribute__((weak));
void *limitmalloc_open_if2(limitmalloc_pool *pool, int64_t n);
void limitmalloc_close(limitmalloc_pool *pool, int64_t n, void *block);

// Small blocks. The system allocator serves zero-filled requests outside its
// fast per-thread cache of small blocks, rounds each to a chunk of at least
// 32 bytes with a header, and both programs open and close short strings and
// set nodes by the million. So a request of up to limitmalloc_sparesize bytes
// gets a block of the request rounded up to a word, 8-aligned, carved from a
// slab of limitmalloc_slabsize bytes taken from the system zero-filled. A
// closed block of that size range goes on the spare list of its rounded size
// (linked through its first word) and limitmalloc_open hands it out again,
// zeroed, for a request of that rounded size. A small block is never given
// back to the system: its memory stays reusable by later requests of the
// same rounded size only. So a block must be closed with the size it was
// opened with, or a smaller one. Builds with AddressSanitizer take every
// block from the system and give every closed one back, so that each
// release reaches it.
#if defined(__SANITIZE_ADDRESS__)
#define CORLA_LIMITMALLOC_SPARE 0
#else
#define CORLA_LIMITMALLOC_SPARE 1
#endif
constexpr int64_t limitmalloc_sparesize = 256;
constexpr int64_t limitmalloc_slabsize = int64_t{1} << 20;
struct limitmalloc_sparelists {
  void *first[limitmalloc_sparesize / 8 + 1];  // by block size in words
  char *next, *end;  // the part of the newest slab not yet handed out
  void *slabs;       // every slab, linked through its first word
};
extern limitmalloc_sparelists limitmalloc_spare;

// Zeroes the first n bytes of a spare block. Every spare is at least one word
// long, so a block of up to 32 bytes (most strings and every set node) takes
// a few word stores, the last ones overlapping the first when n is not a
// multiple of a word; the string instruction of a memset costs more than that
// for so few bytes.
inline void limitmalloc_zerospare(char *block, int64_t n) {
  const uint64_t zero = 0;
  const int64_t w = sizeof zero;
  if (n > 4 * w) {
    memset(block, 0, static_cast<size_t>(n));
    return;
  }
  memcpy(block, &zero, sizeof zero);
  if (n <= w) return;
  memcpy(block + n - w, &zero, sizeof zero);
  if (n <= 2 * w) return;
  memcpy(block + w, &zero, sizeof zero);
  memcpy(block + n - 2 * w, &zero, sizeof zero);
}

// limitmalloc_open_if2 for the sets' nodes and keys, with the common case in
// line: a small block charged to no record, while no test fails requests,
// from a spare list or the newest slab, as limitmalloc_open would hand it
// out (a block of a slab is never odd). Everything else goes the long way.
inline void *limitmalloc_opennode(limitmalloc_pool *pool, int64_t n) {
  if (CORLA_LIMITMALLOC_SPARE && !pool && !corla_failrequest && n > 0 &&
      n <= limitmalloc_sparesize) {
    limitmalloc_sparelists &s = limitmalloc_spare;
    int64_t words = (n + 7) / 8;
    void *block = s.first[words];
    if (block) {
      memcpy(&s.first[words], block, sizeof(void *));
      limitmalloc_zerospare(static_cast<char *>(block), n);
      return block;
    }
    if (s.end - s.next >= words * 8) {
      block = s.next;
      s.next += words * 8;
      return block;
    }
  }
  return limitmalloc_open_if2(pool, n);
}

// Takes a new slab for limitmalloc_open: 1, or 0 with errno ENOMEM.
int limitmalloc_slab();
// 1 if block lies in a slab.
int limitmalloc_inslab(const void *block);
// Frees every slab and empties the spare lists (see limitmalloc_release.cpp).
void limitmalloc_release();

#endif
