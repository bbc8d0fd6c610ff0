// The parts of the trace nodes by rank (regs/tracetables.h): whichever
// width they are held in, each reads back as line << 32 | var << 2 | code.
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

}  // namespace
