// The parts of the trace nodes by rank (regs/tracetables.h): whichever
// width they are held in, each reads back as line << 32 | var << 2 | code.
// The sets of bits of the graph and the traces: a number is in the set
// exactly when it was set and not cleared since, next to the ends of the
// words of 64 too.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../regs/tracetables.h"

namespace {

struct partscase {
  size_t lines, vars;
  bool narrow;  // the parts fit in 32 bits
};

TEST(TraceParts, ReadBackAsWritten) {
  const partscase cases[] = {
      {1, 1, true},
      {130702, 18, true},
      {147714, 58, true},
      {(size_t(1) << 20) - 1, 1023, true},  // 20 + 10 + 2 bits
      {size_t(1) << 20, 1023, false},       // 21 + 10 + 2
      {(size_t(1) << 29) - 1, 1, true},     // 29 + 1 + 2
      {size_t(1) << 29, 1, false},          // 30 + 1 + 2
      {1, (size_t(1) << 29) - 1, true},     // 1 + 29 + 2
      {3, (size_t(1) << 29) - 1, false},    // 2 + 29 + 2
  };
  for (const partscase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, " << c.vars << " vars");
    traceparts parts;
    std::vector<uint64_t> lines = {0, c.lines / 2, c.lines - 1};
    std::vector<uint64_t> vars = {0, c.vars / 3, c.vars - 1};
    size_t count = lines.size() * vars.size() * 3;
    traceparts_size(&parts, count, c.lines, c.vars);
    EXPECT_EQ(parts.shift != 0, c.narrow);
    EXPECT_FALSE(traceparts_empty(parts));
    size_t at = 0;
    for (uint64_t line : lines)
      for (uint64_t var : vars)
        for (uint64_t code = 0; code < 3; ++code) traceparts_set(&parts, at++, line, var, code);
    at = 0;
    for (uint64_t line : lines)
      for (uint64_t var : vars)
        for (uint64_t code = 0; code < 3; ++code)
          EXPECT_EQ(traceparts_get(parts, at++), line << 32 | var << 2 | code)
              << "line " << line << " var " << var << " code " << code;
    traceparts_forget(&parts);
    EXPECT_TRUE(traceparts_empty(parts));
  }
}

struct bitsetcase {
  size_t bound;
  std::vector<uint64_t> keys;  // set in this order, some twice
  std::vector<uint64_t> cleared;
};

TEST(TraceBitSet, HoldsWhatWasSetAndNotCleared) {
  const bitsetcase cases[] = {
      {1, {0}, {}},
      {1, {0, 0}, {0}},
      {64, {0, 63, 63, 1}, {1}},
      {65, {64, 63, 0}, {63}},
      {130, {127, 128, 129, 64, 128}, {128, 5}},
      {1000, {999, 500, 511, 512, 513, 0}, {512, 999}},
  };
  for (const bitsetcase &c : cases) {
    SCOPED_TRACE(testing::Message() << "bound " << c.bound);
    tracebitset set;
    tracebitset_size(&set, c.bound);
    EXPECT_EQ(set.words.size(), (c.bound + 63) / 64);
    std::vector<bool> want(c.bound, false);
    for (uint64_t k : c.keys) {
      EXPECT_EQ(tracebitset_add(&set, k), want[k] ? 0 : 1) << "key " << k;
      want[k] = true;
    }
    for (uint64_t k : c.cleared) {
      tracebitset_clear(&set, k);
      want[k] = false;
    }
    for (uint64_t k = 0; k < c.bound; ++k)
      EXPECT_EQ(tracebitset_has(set, k), want[k] ? 1 : 0) << "key " << k;
    // Set again what was cleared: set() and add() agree.
    for (uint64_t k : c.cleared) {
      tracebitset_set(&set, k);
      EXPECT_EQ(tracebitset_has(set, k), 1) << "key " << k;
      EXPECT_EQ(tracebitset_add(&set, k), 0) << "key " << k;
    }
    // Sized anew, it is empty.
    tracebitset_size(&set, c.bound);
    for (uint64_t k = 0; k < c.bound; ++k) EXPECT_EQ(tracebitset_has(set, k), 0) << "key " << k;
    tracebitset_forget(&set);
    EXPECT_TRUE(set.words.empty());
  }
}

}  // namespace
