#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "limitmalloc.h"

namespace {

TEST(Limitmalloc, ZeroSizeIsOneZeroedByteChargedAndRefundedAsOne) {
  limitmalloc_pool pool{100, nullptr, 0};
  unsigned char *p = static_cast<unsigned char *>(limitmalloc_open(&pool, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(pool.used, 1);
  limitmalloc_close(&pool, 0, p);
  EXPECT_EQ(pool.used, 0);
}

TEST(Limitmalloc, BlocksAreZeroFilled) {
  unsigned char *p = static_cast<unsigned char *>(limitmalloc_open(nullptr, 4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  limitmalloc_close(nullptr, 4096, p);
}

TEST(Limitmalloc, SizeCapAndNegativeSizesAreRefusedWithoutCharging) {
  limitmalloc_pool pool{INT64_MAX, nullptr, 0};
  for (int64_t n : {int64_t{1073741824}, int64_t{-1}, INT64_MIN, INT64_MAX}) {
    errno = 0;
    EXPECT_EQ(limitmalloc_open(&pool, n), nullptr) << n;
    EXPECT_EQ(errno, ENOMEM) << n;
    EXPECT_EQ(pool.used, 0) << n;
  }
}

TEST(Limitmalloc, LargestRequestPassesTheCap) {
  // The request itself is allowed; whether the system gives the block is its affair.
  limitmalloc_pool pool{INT64_MAX, nullptr, 0};
  void *p = limitmalloc_open(&pool, 1073741823);
  if (p) {
    EXPECT_EQ(pool.used, 1073741823);
    limitmalloc_close(&pool, 1073741823, p);
    EXPECT_EQ(pool.used, 0);
  }
}

TEST(Limitmalloc, RecordLimit) {
  limitmalloc_pool pool{100, nullptr, 90};
  errno = 0;
  EXPECT_EQ(limitmalloc_open(&pool, 11), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(pool.used, 90);
  void *p = limitmalloc_open(&pool, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.used, 100);
  limitmalloc_close(&pool, 10, p);
  EXPECT_EQ(pool.used, 90);
}

TEST(Limitmalloc, ChainChargesEveryRecordOrNone) {
  limitmalloc_pool outer{50, nullptr, 0};
  limitmalloc_pool inner{1000, &outer, 0};
  void *p = limitmalloc_open(&inner, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(inner.used, 40);
  EXPECT_EQ(outer.used, 40);
  // The inner record has room, the outer one does not: nothing is charged.
  errno = 0;
  EXPECT_EQ(limitmalloc_open(&inner, 20), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(inner.used, 40);
  EXPECT_EQ(outer.used, 40);
  // A refund larger than a record's used leaves that record unchanged.
  outer.used = 30;
  limitmalloc_close(&inner, 40, p);
  EXPECT_EQ(inner.used, 0);
  EXPECT_EQ(outer.used, 30);
}

TEST(Limitmalloc, CloseOfNullOrOutOfRangeSizeRefundsNothing) {
  limitmalloc_pool pool{1000, nullptr, 500};
  limitmalloc_close(&pool, 10, nullptr);
  EXPECT_EQ(pool.used, 500);
  limitmalloc_close(&pool, -5, limitmalloc_open(nullptr, 5));
  EXPECT_EQ(pool.used, 500);
  limitmalloc_close(&pool, 1073741824, limitmalloc_open(nullptr, 5));
  EXPECT_EQ(pool.used, 500);
  // Blocks larger than the small ones, from the system.
  limitmalloc_close(&pool, -5, limitmalloc_open(nullptr, 1000));
  EXPECT_EQ(pool.used, 500);
  limitmalloc_close(&pool, 1073741824, limitmalloc_open(nullptr, 1000));
  EXPECT_EQ(pool.used, 500);
}

TEST(Limitmalloc, OpenIf2GivesEvenBlocksAndChargesLikeOpen) {
  limitmalloc_pool pool{1000, nullptr, 0};
  void *p = limitmalloc_open_if2(&pool, 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 1, 0u);
  EXPECT_EQ(pool.used, 7);
  limitmalloc_close(&pool, 7, p);
  EXPECT_EQ(pool.used, 0);
  pool.max = 5;
  EXPECT_EQ(limitmalloc_open_if2(&pool, 7), nullptr);
  EXPECT_EQ(pool.used, 0);
}

// limitmalloc_opennode, the in-line path of the sets' blocks: a block of any
// size comes back even and zeroed, a closed small one again for its rounded
// size (zeroed anew), and a request charged to a record goes the long way,
// charged and refused there like limitmalloc_open's.
TEST(Limitmalloc, OpenNodeGivesWhatOpenIf2Gives) {
  for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{8}, int64_t{9}, int64_t{24}, int64_t{25},
                    int64_t{33}, limitmalloc_sparesize, limitmalloc_sparesize + 1}) {
    size_t bytes = static_cast<size_t>(n ? n : 1);
    unsigned char *p = static_cast<unsigned char *>(limitmalloc_opennode(nullptr, n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 1, 0u) << n;
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(p[i], 0) << n << " " << i;
    memset(p, 0xff, bytes);
    limitmalloc_close(nullptr, n, p);
    unsigned char *q = static_cast<unsigned char *>(limitmalloc_opennode(nullptr, n));
    ASSERT_NE(q, nullptr) << n;
    if (CORLA_LIMITMALLOC_SPARE && n <= limitmalloc_sparesize) {
      EXPECT_EQ(q, p) << n;
    }
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(q[i], 0) << n << " " << i;
    limitmalloc_close(nullptr, n, q);

    limitmalloc_pool pool{1000, nullptr, 0};
    p = static_cast<unsigned char *>(limitmalloc_opennode(&pool, n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(pool.used, static_cast<int64_t>(bytes)) << n;
    limitmalloc_close(&pool, n, p);
    EXPECT_EQ(pool.used, 0) << n;
    pool.used = pool.max - static_cast<int64_t>(bytes) + 1;
    errno = 0;
    EXPECT_EQ(limitmalloc_opennode(&pool, n), nullptr) << n;
    EXPECT_EQ(errno, ENOMEM) << n;
  }
}

// Closed small blocks come back from limitmalloc_open for the same size: they
// must come back zeroed, charged like new ones, and never past a record's limit.
TEST(Limitmalloc, ReusedBlocksAreZeroedAndChargedLikeNewOnes) {
  // The sizes around the word boundaries that zeroing a reused block works by.
  for (int64_t n : {int64_t{1}, int64_t{3}, int64_t{8}, int64_t{9}, int64_t{15}, int64_t{16},
                    int64_t{17}, int64_t{25}, int64_t{32}, int64_t{33}, int64_t{100},
                    limitmalloc_sparesize - 1, limitmalloc_sparesize}) {
    limitmalloc_pool pool{1000, nullptr, 0};
    unsigned char *p = static_cast<unsigned char *>(limitmalloc_open(&pool, n));
    ASSERT_NE(p, nullptr) << n;
    memset(p, 0xff, static_cast<size_t>(n));
    limitmalloc_close(&pool, n, p);
    EXPECT_EQ(pool.used, 0) << n;
    pool.used = pool.max - n + 1;
    errno = 0;
    EXPECT_EQ(limitmalloc_open(&pool, n), nullptr) << n;
    EXPECT_EQ(errno, ENOMEM) << n;
    pool.used = 0;
    for (int round = 0; round < 2; ++round) {
      p = static_cast<unsigned char *>(limitmalloc_open(&pool, n));
      ASSERT_NE(p, nullptr) << n;
      EXPECT_EQ(pool.used, n) << n;
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(p[i], 0) << n << " " << i;
      memset(p, 0xff, static_cast<size_t>(n));
      limitmalloc_close(&pool, n, p);
      EXPECT_EQ(pool.used, 0) << n;
    }
  }
}

// A closed small block comes back for any request of its rounded size, with
// every byte of the new request zeroed, also those the smaller request before
// it did not cover.
TEST(Limitmalloc, ClosedBlocksServeRequestsOfTheirRoundedSize) {
  if (!CORLA_LIMITMALLOC_SPARE) GTEST_SKIP() << "no spares under AddressSanitizer";
  struct sizes {
    int64_t first, second;
  };
  for (sizes c : {sizes{16, 9}, sizes{9, 16}, sizes{1, 8}, sizes{8, 0}, sizes{24, 17},
                  sizes{40, 33}, sizes{256, 249}, sizes{249, 256}}) {
    limitmalloc_pool pool{1000, nullptr, 0};
    unsigned char *p = static_cast<unsigned char *>(limitmalloc_open(&pool, c.first));
    ASSERT_NE(p, nullptr);
    memset(p, 0xff, static_cast<size_t>(c.first));
    limitmalloc_close(&pool, c.first, p);
    unsigned char *q = static_cast<unsigned char *>(limitmalloc_open(&pool, c.second));
    EXPECT_EQ(q, p) << c.first << " " << c.second;
    EXPECT_EQ(pool.used, c.second ? c.second : 1);
    for (int64_t i = 0; i < c.second; ++i) ASSERT_EQ(q[i], 0) << c.second << " " << i;
    memset(q, 0xff, static_cast<size_t>(c.second));
    limitmalloc_close(&pool, c.second, q);
    q = static_cast<unsigned char *>(limitmalloc_open(&pool, c.first));
    EXPECT_EQ(q, p) << c.first << " " << c.second;
    for (int64_t i = 0; i < c.first; ++i) ASSERT_EQ(q[i], 0) << c.first << " " << i;
    limitmalloc_close(&pool, c.first, q);
    EXPECT_EQ(pool.used, 0);
  }
}

static int64_t slabcount() {
  int64_t count = 0;
  for (void *slab = limitmalloc_spare.slabs; slab; memcpy(&slab, slab, sizeof slab)) ++count;
  return count;
}

// Blocks of every small size, over several slabs: each is 8-aligned, zeroed,
// and overlaps no other (each keeps the pattern written into it). Closed and
// opened again they take no new slab.
TEST(Limitmalloc, SmallBlocksAcrossSlabsAreAlignedZeroedAndDisjoint) {
  const int count = static_cast<int>(3 * limitmalloc_slabsize / (limitmalloc_sparesize / 2));
  std::vector<unsigned char *> blocks(count);
  auto size = [](int i) { return int64_t{1} + (i * 7919) % limitmalloc_sparesize; };
  for (int round = 0; round < 2; ++round) {
    int64_t slabs = slabcount();
    for (int i = 0; i < count; ++i) {
      blocks[i] = static_cast<unsigned char *>(limitmalloc_open_if2(nullptr, size(i)));
      ASSERT_NE(blocks[i], nullptr) << i;
      ASSERT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 8, 0u) << i;
      for (int64_t j = 0; j < size(i); ++j) ASSERT_EQ(blocks[i][j], 0) << i << " " << j;
      memset(blocks[i], i & 0xff, static_cast<size_t>(size(i)));
    }
    for (int i = 0; i < count; ++i)
      for (int64_t j = 0; j < size(i); ++j) ASSERT_EQ(blocks[i][j], i & 0xff) << i << " " << j;
    if (CORLA_LIMITMALLOC_SPARE) {
      if (round == 0) {
        EXPECT_GE(slabcount(), slabs + 2);
      } else {
        EXPECT_EQ(slabcount(), slabs);
      }
    }
    for (int i = 0; i < count; ++i) limitmalloc_close(nullptr, size(i), blocks[i]);
  }
}

// When a block does not fit in what the newest slab has left, the rest of that
// slab serves a later request of its size.
TEST(Limitmalloc, RestOfASlabIsASpareBlock) {
  if (!CORLA_LIMITMALLOC_SPARE) GTEST_SKIP() << "no slabs under AddressSanitizer";
  limitmalloc_sparelists &s = limitmalloc_spare;
  const int64_t largest = limitmalloc_sparesize;
  std::vector<std::pair<int64_t, void *>> blocks;
  auto keep = [&blocks](int64_t n) {
    void *b = limitmalloc_open(nullptr, n);
    ASSERT_NE(b, nullptr) << n;
    blocks.push_back({n, b});
  };
  // The largest blocks come from the newest slab, with no spares of their size,
  // until it has less than one of them left.
  while (s.first[largest / 8]) keep(largest);
  while (s.end - s.next >= largest || s.end - s.next < 8) keep(largest);
  char *rest = s.next;
  int64_t restsize = s.end - rest;
  while (s.first[restsize / 8]) keep(restsize);
  void *old = s.slabs;
  keep(largest);
  EXPECT_NE(s.slabs, old);
  unsigned char *p = static_cast<unsigned char *>(limitmalloc_open(nullptr, restsize));
  EXPECT_EQ(p, reinterpret_cast<unsigned char *>(rest));
  for (int64_t i = 0; i < restsize; ++i) ASSERT_EQ(p[i], 0) << i;
  limitmalloc_close(nullptr, restsize, p);
  for (auto [n, b] : blocks) limitmalloc_close(nullptr, n, b);
}

}  // namespace
