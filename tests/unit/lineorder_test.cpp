// The walks of the numbers in the byte order of their digits that the front
// passes of corla-regs take (regs.h): the line numbers as keys {i}:, and
// numbers as bare keys {i}, each against a sort of the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "regs.h"

// The walk reads the line count of the line store.
uint64_t inputlinesnum;

namespace {

std::vector<std::string> sortedkeys(uint64_t count, const char *after = ":") {
  std::vector<std::string> keys;
  for (uint64_t i = 0; i < count; ++i) keys.push_back(std::to_string(i) + after);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Counts at and around the powers of ten, where the walks climb back from
// the longest numbers, and a few in between.
const uint64_t counts[] = {0u,   1u,   2u,    9u,     10u,    11u,   19u,     20u,
                           99u,  100u, 101u,  109u,   110u,   999u,  1000u,   1001u,
                           1234u, 10000u, 12345u, 100001u};

TEST(LineOrder, WalksEveryLineOnceInKeyOrder) {
  for (uint64_t count : counts) {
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

// The same tree walked with each number before its extensions, as bare keys
// sort, and after them, as the keys {i}: sort.
template <int bare>
std::vector<std::string> walkednumbers(uint64_t count) {
  std::vector<std::string> walked;
  for (uint64_t n : numberorder<bare>{count}) {
    EXPECT_LT(n, count) << "count " << count;
    walked.push_back(std::to_string(n) + (bare ? "" : ":"));
    if (walked.size() > count) break;  // a walk that does not end
  }
  return walked;
}

TEST(LineOrder, WalksNumbersInBothOrders) {
  for (uint64_t count : counts) {
    EXPECT_EQ(walkednumbers<1>(count), sortedkeys(count, "")) << "count " << count;
    EXPECT_EQ(walkednumbers<0>(count), sortedkeys(count)) << "count " << count;
  }
}

TEST(LineOrder, DigitCountsOfLineNumbers) {
  for (uint64_t n : {0ull, 1ull, 9ull, 10ull, 99ull, 100ull, 999999ull, 1000000ull,
                     9999999999999999999ull, 10000000000000000000ull, 18446744073709551615ull})
    EXPECT_EQ(linenumberdigits(n), std::to_string(n).size()) << n;
}

// The text of every number below 10^6 and of those at and around the
// powers of ten up to the largest, each as std::to_string makes it, with
// nothing written past the room it may take.
TEST(LineOrder, ValueNumberTextAsDecimal) {
  std::vector<uint32_t> numbers;
  for (uint32_t n = 0; n < 1000000; ++n) numbers.push_back(n);
  for (uint64_t ten = 1000000; ten <= 1000000000; ten *= 10)
    for (uint64_t n = ten - 2; n <= ten + 2; ++n) numbers.push_back(uint32_t(n));
  for (uint32_t n : {12345678u, 87654321u, 99999999u, 100000000u, 123456789u, 4294967295u})
    numbers.push_back(n);
  for (uint32_t n : numbers) {
    char buf[24];
    std::memset(buf, '#', sizeof buf);
    std::string want = std::to_string(n);
    char *end = valuenumbertext(n, buf);
    ASSERT_EQ(std::string(buf, size_t(end - buf)), want) << n;
    size_t room = n < 100000000 ? 8 : 10;
    for (size_t i = room; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << n << " at " << i;
  }
}

}  // namespace
