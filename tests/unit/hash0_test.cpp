/*
 * Checks an open-addressing table whose slots point at the caller's key bytes instead of copying
 * them. Two helpers turn a std::string into pointer and length, so keys may be empty or hold NUL
 * bytes. A typical test starts from a zeroed table, fills it through the slot that insertion hands
 * back, looks the keys up again and clears it with the pool that was charged. Since slots borrow
 * their bytes, key storage has to stay put while the table is in use.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "hash0.h"

namespace {

// Answers 2 for a new key, 1 for one already present and 0 with errno set on refusal. The slot
// keeps k's data pointer, so a temporary string must not be passed here, though it may be passed
// to find.
int insert(hash0 *t, const std::string &k, hash0_slot **slot, limitmalloc_pool *pool = nullptr) {
  return hash0_insert(t, pool, k.data(), static_cast<int64_t>(k.size()), slot);
}
hash0_slot *find(hash0 *t, const std::string &k) {
  return hash0_find(t, k.data(), static_cast<int64_t>(k.size()));
}

TEST(Hash0, EmptyTableFindsNothing) {
  hash0 t{};
  for (const char *k : {"", "a", "abc"}) EXPECT_EQ(find(&t, k), nullptr) << k;
  hash0_clear(&t, nullptr);
  EXPECT_EQ(t.slots, nullptr);
}

// Against a model, through many doublings: keys that are prefixes of one
// another, differ only after a NUL, are empty, or repeat.
TEST(Hash0, AgreesWithAModelThroughGrowth) {
  std::mt19937 rng(7);
  std::vector<std::string> keys = {"", std::string(1, '\0'), std::string("a\0b", 3),
                                   std::string("a\0c", 3), "a", "ab", "abc"};
  for (int i = 0; i < 20000; ++i) {
    std::string k;
    int n = static_cast<int>(rng() % 12);
    for (int j = 0; j < n; ++j) k += static_cast<char>("ab\0\xff_x"[rng() % 6]);
    keys.push_back(k);
  }
  // Never resized after this, since moving a short string would also move the bytes the slots
  // point to.
  std::vector<std::string> held(keys.begin(), keys.end());  // the bytes the slots point to
  hash0 t{};
  std::unordered_map<std::string, intptr_t> model;
  for (size_t i = 0; i < held.size(); ++i) {
    hash0_slot *slot = nullptr;
    int r = insert(&t, held[i], &slot);
    // Values start at 1, so a stored one differs from the null of a fresh slot. emplace keeps the
    // first index: if "a" from i = 4 comes again, its slot must still hold 5.
    auto [at, added] = model.emplace(held[i], static_cast<intptr_t>(i + 1));
    ASSERT_EQ(r, added ? 2 : 1) << i;
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->length, held[i].size());
    ASSERT_EQ(memcmp(slot->key, held[i].data(), held[i].size()), 0);
    if (added) {
      EXPECT_EQ(slot->key, held[i].data()) << "the key is not copied";
      EXPECT_EQ(slot->value, nullptr);
      slot->value = reinterpret_cast<void *>(at->second);
    } else {
      EXPECT_EQ(slot->value, reinterpret_cast<void *>(at->second)) << i;
    }
    ASSERT_EQ(t.count, static_cast<int64_t>(model.size()));
    ASSERT_LE(2 * t.count, t.room);
    ASSERT_EQ(t.room & (t.room - 1), 0);
  }
  for (const auto &[k, v] : model) {
    hash0_slot *s = find(&t, k);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value, reinterpret_cast<void *>(v));
  }
  // Neither can have been inserted: generated keys have at most 11 characters, and z is not among
  // their letters.
  for (const char *k : {"abcabcabcabcabc", "zz"}) EXPECT_EQ(find(&t, k), nullptr) << k;
  hash0_clear(&t, nullptr);
  EXPECT_EQ(t.room, 0);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(find(&t, "a"), nullptr);
}

// A slot may be pointed at other bytes that are equal; the key is then
// found through them.
TEST(Hash0, SlotMayBeRepointedAtEqualBytes) {
  hash0 t{};
  std::string first = "name=int64", second = "name=flags";
  hash0_slot *slot;
  ASSERT_EQ(hash0_insert(&t, nullptr, first.data(), 4, &slot), 2);
  slot->key = second.data();
  // Overwrites the bytes first inserted, so the lookup below can succeed only through second.
  first = "xxxx";
  hash0_slot *found = find(&t, "name");
  ASSERT_EQ(found, slot);
  EXPECT_EQ(found->key, second.data());
  EXPECT_EQ(find(&t, "name="), nullptr);
  hash0_clear(&t, nullptr);
}

// Allocation is charged to the pool and refunded by clear; a refused
// doubling leaves the table as it was.
TEST(Hash0, RefusedGrowthLeavesTheTableUnchanged) {
  // Room for exactly 64 slots. At most half may be in use, so 32 keys fit and the 33rd, needing 2
  // * 33 = 66, asks for a doubling to 128 that the pool refuses.
  limitmalloc_pool pool{static_cast<int64_t>(64 * sizeof(hash0_slot)), nullptr, 0};
  hash0 t{};
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back(std::to_string(i) + "k");
  hash0_slot *slot;
  for (int i = 0; i < 32; ++i) ASSERT_EQ(insert(&t, keys[i], &slot, &pool), 2) << i;
  EXPECT_EQ(pool.used, static_cast<int64_t>(64 * sizeof(hash0_slot)));
  errno = 0;
  EXPECT_EQ(insert(&t, keys[32], &slot, &pool), 0);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(t.count, 32);
  EXPECT_EQ(t.room, 64);
  EXPECT_EQ(find(&t, keys[32]), nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_NE(find(&t, keys[i]), nullptr) << i;
  // 256 slots' worth covers the new 128 even while the old 64 are still charged.
  pool.max *= 4;
  EXPECT_EQ(insert(&t, keys[32], &slot, &pool), 2);
  EXPECT_EQ(pool.used, static_cast<int64_t>(128 * sizeof(hash0_slot)));
  hash0_clear(&t, &pool);
  EXPECT_EQ(pool.used, 0);
}

TEST(Hash0, OverlongKeysAreRefused) {
  hash0 t{};
  hash0_slot *slot = nullptr;
  // Only one byte stands behind the pointer, so the length must be refused before any key byte is
  // read.
  for (int64_t n : {int64_t{-1}, limitmalloc_cap}) {
    errno = 0;
    EXPECT_EQ(hash0_insert(&t, nullptr, "x", n, &slot), 0) << n;
    EXPECT_EQ(errno, EINVAL) << n;
    EXPECT_EQ(t.count, 0);
  }
}

// The probe wraps from the last slot to the first: keys whose home is the
// last slot, found by their hash, all stay reachable.
TEST(Hash0, ProbingWrapsAround) {
  hash0 t{};
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < 5; ++i) {
    std::string k = std::to_string(i) + "w";
    if ((hash0_hash(k.data(), static_cast<int64_t>(k.size())) & 63) == 63) keys.push_back(k);
  }
  hash0_slot *slot;
  for (const auto &k : keys) ASSERT_EQ(insert(&t, k, &slot), 2);
  ASSERT_EQ(t.room, 64);
  // The first key takes its home, slot 63; the next four wrap to slots 0 to 3 in insertion order.
  EXPECT_EQ(t.slots[63].key, keys[0].data());
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(t.slots[i - 1].key, keys[i].data()) << i;
  for (const auto &k : keys) EXPECT_NE(find(&t, k), nullptr) << k;
  hash0_clear(&t, nullptr);
}

}  // namespace
