#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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

TEST(Limitmalloc, KeptBlocksAreBounded) {
  static void *blocks[100000];
  for (void *&b : blocks) ASSERT_NE(b = limitmalloc_open(nullptr, 64), nullptr);
  for (void *b : blocks) limitmalloc_close(nullptr, 64, b);
  EXPECT_LE(limitmalloc_spare.bytes, limitmalloc_sparebytes);
  for (void *&b : blocks) ASSERT_NE(b = limitmalloc_open(nullptr, 64), nullptr);
  for (void *b : blocks) limitmalloc_close(nullptr, 64, b);
  EXPECT_LE(limitmalloc_spare.bytes, limitmalloc_sparebytes);
}

}  // namespace
