// The walk of the line numbers in the byte order of their keys {i}: that
// the front passes of corla-regs take (regs.h), against a sort of the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "regs.h"

// The walk reads the line count of the line store.
uint64_t inputlinesnum;

namespace {

std::vector<std::string> sortedkeys(uint64_t count) {
  std::vector<std::string> keys;
  for (uint64_t i = 0; i < count; ++i) keys.push_back(std::to_string(i) + ":");
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(LineOrder, WalksEveryLineOnceInKeyOrder) {
  // Counts at and around the powers of ten, where the walk climbs back
  // from the longest numbers, and a few in between.
  for (uint64_t count : {0u, 1u, 2u, 9u, 10u, 11u, 19u, 20u, 99u, 100u, 101u, 109u, 110u, 999u,
                         1000u, 1001u, 1234u, 10000u, 12345u, 100001u}) {
    inputlinesnum = count;
    std::vector<std::string> walked;
    for (uint64_t i : lineorder) {
      ASSERT_LT(i, count) << "count " << count;
      walked.push_back(std::to_string(i) + ":");
    }
    EXPECT_EQ(walked, sortedkeys(count)) << "count " << count;
  }
  inputlinesnum = 0;
}

TEST(LineOrder, DigitCountsOfLineNumbers) {
  for (uint64_t n : {0ull, 1ull, 9ull, 10ull, 99ull, 100ull, 999999ull, 1000000ull,
                     9999999999999999999ull, 10000000000000000000ull, 18446744073709551615ull})
    EXPECT_EQ(linenumberdigits(n), std::to_string(n).size()) << n;
}

}  // namespace
