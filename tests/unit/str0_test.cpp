/*
 * Checks a string type that is a bare char pointer, where null and an allocated "" both mean empty
 * and each block is charged to an optional pool at length plus one. Exact pool limits make chosen
 * allocations fail, which shows what each operation leaves behind. The splitting tests receive
 * parts through callbacks that share file-level variables, so those must be reset between uses.
 * The line tests swap the process's standard input or output for temporary files or a failing
 * stream and restore output afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "str0.h"

namespace {

// Maps null to an empty string, so a caller that must tell null from "" has to test the pointer
// itself.
std::string text(str0 s) { return s ? std::string(s) : std::string(); }

// A string whose block is accounted in a pool, freed at the end of the test.
struct Pooled {
  limitmalloc_pool pool{1 << 20, nullptr, 0};
  str0 s = nullptr;
  // Runs also when a failed ASSERT leaves the test early. The block goes back to the same pool
  // that was charged for it.
  ~Pooled() { str0_free(&s, &pool); }
};

TEST(Str0, LengthAndEqualityOfEmptyForms) {
  str0 null = nullptr;
  str0 nul = nullptr;
  ASSERT_EQ(str0_copyc(&nul, nullptr, ""), 1);
  ASSERT_NE(nul, nullptr);
  // Both forms must behave alike, and a null C string counts as "" too.
  for (str0 *s : {&null, &nul}) {
    EXPECT_EQ(str0_length(s), 0);
    EXPECT_EQ(str0_equalc(s, nullptr), 1);
    EXPECT_EQ(str0_equalc(s, ""), 1);
    EXPECT_EQ(str0_equalc(s, "a"), 0);
  }
  EXPECT_EQ(str0_equal(&null, &nul), 1);
  str0_free(&nul, nullptr);
  EXPECT_EQ(nul, nullptr);
}

TEST(Str0, Equality) {
  str0 a = nullptr, b = nullptr;
  str0_copyc(&a, nullptr, "ab");
  str0_copyc(&b, nullptr, "abc");
  EXPECT_EQ(str0_equalc(&a, "abc"), 0);
  EXPECT_EQ(str0_equalc(&a, "ab"), 1);
  EXPECT_EQ(str0_equalc(&a, "ac"), 0);
  EXPECT_EQ(str0_equalc(&a, "b"), 0);
  EXPECT_EQ(str0_equal(&a, &b), 0);
  str0_free(&a, nullptr);
  str0_free(&b, nullptr);
}

// Strings around the first bytes that are compared one by one: equal ones,
// ones that differ just before, at and after that point, and prefixes.
TEST(Str0, EqualityOfLongerStrings) {
  // The literals with high bytes are split in two because a hex escape would otherwise swallow the
  // letters a to f that follow it.
  const struct {
    const char *a, *b;
    int equal;
  } cases[] = {
      {"abcdefg", "abcdefg", 1},       {"abcdefgh", "abcdefgh", 1},
      {"abcdefghi", "abcdefghi", 1},   {"abcdefghijklmnopq", "abcdefghijklmnopq", 1},
      {"abcdefgh", "abcdefgX", 0},     {"abcdefghi", "abcdefghX", 0},
      {"abcdefghij", "abcdefghiX", 0}, {"abcdefgh", "abcdefghi", 0},
      {"abcdefghi", "abcdefgh", 0},    {"abcdefg", "abcdefgh", 0},
      {"abcdefghij", "abcdefghi", 0},  {"\xff\xfe\x80" "abcdefgh", "\xff\xfe\x80" "abcdefgh", 1},
  };
  for (const auto &c : cases) {
    str0 a = nullptr;
    ASSERT_EQ(str0_copyc(&a, nullptr, c.a), 1);
    EXPECT_EQ(str0_equalc(&a, c.b), c.equal) << c.a << " " << c.b;
    str0_free(&a, nullptr);
  }
}

TEST(Str0, EveryChangeTakesABlockOfExactlyLengthPlusOne) {
  Pooled p;
  ASSERT_EQ(str0_copyc(&p.s, &p.pool, "abc"), 1);
  EXPECT_EQ(p.pool.used, 4);
  char *old = p.s;
  ASSERT_EQ(str0_concatc(&p.s, &p.pool, "de"), 1);
  EXPECT_EQ(p.pool.used, 6);
  EXPECT_EQ(text(p.s), "abcde");
  ASSERT_EQ(str0_concatc(&p.s, &p.pool, nullptr), 1);  // same content, new block
  EXPECT_EQ(text(p.s), "abcde");
  EXPECT_EQ(p.pool.used, 6);
  str0 t = nullptr;
  ASSERT_EQ(str0_copyc(&t, &p.pool, "xy"), 1);
  ASSERT_EQ(str0_copy(&p.s, &p.pool, &t), 1);
  EXPECT_EQ(text(p.s), "xy");
  // "xy" is now held twice, by p.s and by t, at 3 bytes each. The number below then takes 6 in
  // place of 3, giving 9.
  EXPECT_EQ(p.pool.used, 6);
  ASSERT_EQ(str0_uint64(&p.s, &p.pool, 12345), 1);
  EXPECT_EQ(p.pool.used, 9);
  str0_free(&t, &p.pool);
  str0_free(&p.s, &p.pool);
  EXPECT_EQ(p.pool.used, 0);
  (void)old;
}

TEST(Str0, CopyclTakesAtMostN) {
  struct Case { const char *text; int64_t n; const char *want; };
  // A count of zero or less gives an empty string, and a NUL ends the text before the count does.
  for (Case c : std::vector<Case>{{"abc", 2, "ab"}, {"abc", 10, "abc"}, {"abc", 0, ""},
                                  {"abc", -3, ""}, {nullptr, 5, ""}, {"a\0b", 3, "a"},
                                  // Short and long parts are measured differently.
                                  {"0123456789abcdefghij", 16, "0123456789abcdef"},
                                  {"0123456789abcdefghij", 17, "0123456789abcdefg"},
                                  {"0123456789abcde\0gh", 16, "0123456789abcde"},
                                  {"0123456789abcdef\0gh", 19, "0123456789abcdef"}}) {
    Pooled p;
    ASSERT_EQ(str0_copycl(&p.s, &p.pool, c.text, c.n), 1);
    EXPECT_EQ(text(p.s), c.want) << c.n;
    // The charge follows the resulting text, not n: "abc" with n = 10 costs 4.
    EXPECT_EQ(p.pool.used, static_cast<int64_t>(std::string(c.want).size()) + 1) << c.n;
  }
}

TEST(Str0, ConcatOfItselfDoublesAndTextInsideTheBlockIsSafe) {
  str0 s = nullptr;
  str0_copyc(&s, nullptr, "ab");
  // Source and target are the same block, so it must stay alive until both halves are copied.
  ASSERT_EQ(str0_concat(&s, nullptr, &s), 1);
  EXPECT_EQ(text(s), "abab");
  // s + 2 points into the block being replaced: "abab" gains its own tail "ab".
  ASSERT_EQ(str0_concatc(&s, nullptr, s + 2), 1);
  EXPECT_EQ(text(s), "ababab");
  str0_free(&s, nullptr);
}

TEST(Str0, CopyOntoItselfKeepsTheContent) {
  Pooled p;
  str0_copyc(&p.s, &p.pool, "abc");
  // str0_copy otherwise releases the target before allocating, as the failure test shows; doing so
  // here would destroy the source.
  ASSERT_EQ(str0_copy(&p.s, &p.pool, &p.s), 1);
  EXPECT_EQ(text(p.s), "abc");
  EXPECT_EQ(p.pool.used, 4);
}

TEST(Str0, Increment) {
  struct Case { const char *from, *to; };
  // Works from the last character back. In these cases a 9 or a non-digit becomes 0 and carries,
  // so "1x" gives "20", and a carry out of the front adds a leading 1, so "a" gives "10".
  for (Case c : std::vector<Case>{{"", "1"}, {"0", "1"}, {"8", "9"}, {"9", "10"}, {"199", "200"},
                                  {"999", "1000"}, {"a", "10"}, {"1x", "20"}, {"09", "10"}}) {
    str0 s = nullptr;
    // The empty case is left as null, so incrementing must cope with having no block.
    if (*c.from) str0_copyc(&s, nullptr, c.from);
    ASSERT_EQ(str0_increment(&s, nullptr), 1) << c.from;
    EXPECT_EQ(text(s), c.to) << c.from;
    str0_free(&s, nullptr);
  }
}

TEST(Str0, IncrementInPlaceUnlessItGrows) {
  Pooled p;
  str0_copyc(&p.s, &p.pool, "18");
  char *block = p.s;
  ASSERT_EQ(str0_increment(&p.s, &p.pool), 1);
  EXPECT_EQ(p.s, block);
  EXPECT_EQ(text(p.s), "19");
  ASSERT_EQ(str0_increment(&p.s, &p.pool), 1);
  EXPECT_EQ(text(p.s), "20");
  // The carry from "19" to "20" keeps the length, so the charge stays at 2 + 1.
  EXPECT_EQ(p.pool.used, 3);
}

TEST(Str0, Uint64) {
  struct Case { uint64_t n; const char *want; };
  for (Case c : std::vector<Case>{{0, "0"}, {7, "7"}, {10, "10"}, {18446744073709551615u,
                                                                    "18446744073709551615"}}) {
    str0 s = nullptr;
    str0_copyc(&s, nullptr, "junk");
    ASSERT_EQ(str0_uint64(&s, nullptr, c.n), 1);
    EXPECT_EQ(text(s), c.want);
    str0_free(&s, nullptr);
  }
}

TEST(Str0, FailuresLeaveTheStatesTheyPromise) {
  limitmalloc_pool pool{1 << 20, nullptr, 0};
  str0 s = nullptr, t = nullptr;
  ASSERT_EQ(str0_copyc(&s, &pool, "keep"), 1);
  ASSERT_EQ(str0_copyc(&t, &pool, "other"), 1);
  // The limit is now 5 + 6 = 11, all of it used, so even the two bytes for "x" are refused.
  pool.max = pool.used;  // no room for anything more
  char *block = s;
  EXPECT_EQ(str0_copyc(&s, &pool, "x"), 0);
  EXPECT_EQ(str0_copycl(&s, &pool, "x", 1), 0);
  EXPECT_EQ(str0_concat(&s, &pool, &t), 0);
  EXPECT_EQ(str0_concatc(&s, &pool, "x"), 0);
  // These four allocate before they release anything, so a refusal leaves both pointer and content
  // as they were.
  EXPECT_EQ(s, block);
  EXPECT_EQ(text(s), "keep");
  // copy and uint64 release the old content first: s ends empty.
  EXPECT_EQ(str0_copy(&s, &pool, &t), 0);  // "keep" freed, "other" does not fit
  // Freeing "keep" lowers used from 11 to 6; "other" needs 6 more, and 12 is over the limit of 11.
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(str0_copyc(&s, &pool, "1"), 1);
  pool.max = pool.used;
  EXPECT_EQ(str0_uint64(&s, &pool, 123456), 0);
  EXPECT_EQ(s, nullptr);
  // increment leaves the positions already carried as zeros.
  pool.max = 1 << 20;
  ASSERT_EQ(str0_copyc(&s, &pool, "99"), 1);
  pool.max = pool.used;
  EXPECT_EQ(str0_increment(&s, &pool), 0);
  // Both nines were turned to 0 before the longer block for "100" was refused.
  EXPECT_EQ(text(s), "00");
  str0_free(&s, &pool);
  str0_free(&t, &pool);
  EXPECT_EQ(pool.used, 0);
}

// Splitting: each part with its kind (colon fields get kind 2).
std::vector<std::pair<std::string, int>> parts;
// The callbacks get no context argument, so the current part and the stop settings live at file
// level.
str0 out = nullptr;
// Zero-based index of the part whose callback returns answer_at_stop; -1 matches none. A test that
// sets it must put -1 back, or later splits would end early.
int stop_at = -1;
int answer_at_stop = 0;

int collect_field() {
  // Recorded before the answer is chosen, so the part that stops a split is counted in parts as
  // well.
  parts.emplace_back(text(out), 2);
  return static_cast<int>(parts.size()) - 1 == stop_at ? answer_at_stop : 1;
}
int collect_word(int kind) {
  parts.emplace_back(text(out), kind);
  return static_cast<int>(parts.size()) - 1 == stop_at ? answer_at_stop : 1;
}

// Splits line at colons and returns the fields; result receives what str0_colon answered.
std::vector<std::string> fields_of(const char *line, int *result) {
  parts.clear();
  str0 s = nullptr;
  str0_copyc(&s, nullptr, line);
  *result = str0_colon(&out, nullptr, &s, collect_field);
  str0_free(&s, nullptr);
  std::vector<std::string> f;
  for (auto &p : parts) f.push_back(p.first);
  return f;
}

// A line with n colons has n + 1 fields, so even an empty line yields one empty field. A carriage
// return is ordinary content.
TEST(Str0Colon, Fields) {
  struct Case { const char *line; std::vector<std::string> want; };
  for (Case c : std::vector<Case>{{"", {""}},
                                  {"a::b:", {"a", "", "b", ""}},
                                  {":", {"", ""}},
                                  {"abc", {"abc"}},
                                  {"x\r", {"x\r"}},
                                  {":a", {"", "a"}}}) {
    int result = 0;
    EXPECT_EQ(fields_of(c.line, &result), c.want) << c.line;
    EXPECT_EQ(result, 1);
    EXPECT_NE(out, nullptr) << "an empty field is a one-byte block";
  }
}

TEST(Str0Colon, StopAndFailure) {
  int result = 0;
  stop_at = 0;
  // An answer of 0 ends the split with result 0, and any other answer tried here besides 1 ends it
  // with -1.
  answer_at_stop = 0;
  EXPECT_EQ(fields_of("a:b:c", &result).size(), 1u);
  EXPECT_EQ(result, 0);
  answer_at_stop = 2;
  EXPECT_EQ(fields_of("a:b:c", &result).size(), 1u);
  EXPECT_EQ(result, -1);
  stop_at = 2;
  answer_at_stop = 0;
  EXPECT_EQ(fields_of("a:b:c", &result).size(), 3u);
  EXPECT_EQ(result, 0);
  answer_at_stop = -1;
  // An empty line has only field 0, so the stop at index 2 is never reached and the split
  // completes with 1.
  EXPECT_EQ(fields_of("", &result).size(), 1u);
  EXPECT_EQ(result, 1);
  stop_at = 0;
  EXPECT_EQ(fields_of("", &result).size(), 1u);
  EXPECT_EQ(result, -1);
  stop_at = -1;
}

TEST(Str0Word, Parts) {
  using P = std::vector<std::pair<std::string, int>>;
  struct Case { std::string line; P want; };
  // Kind 1 is a run of letters, digits and underscores, -1 a single whitespace character and 0 any
  // other single byte. Runs of blanks are not merged, so two spaces give two parts. Unlike the
  // colon split, an empty line gives no part at all.
  for (const Case &c : std::vector<Case>{
           {"mov r1,  r2", {{"mov", 1}, {" ", -1}, {"r1", 1}, {",", 0}, {" ", -1}, {" ", -1},
                            {"r2", 1}}},
           {"", {}},
           {"__x9", {{"__x9", 1}}},
           {"a.b", {{"a", 1}, {".", 0}, {"b", 1}}},
           {"\xc8", {{"\xc8", 0}}},
           {"a\t\r\nb", {{"a", 1}, {"\t", -1}, {"\r", -1}, {"\n", -1}, {"b", 1}}},
           {"<?x:", {{"<", 0}, {"?", 0}, {"x", 1}, {":", 0}}}}) {
    parts.clear();
    str0 s = nullptr;
    str0_copyc(&s, nullptr, c.line.c_str());
    EXPECT_EQ(str0_word(&out, nullptr, &s, collect_word), 1);
    EXPECT_EQ(parts, c.want) << c.line;
    str0_free(&s, nullptr);
  }
}

TEST(Str0Word, StopFailureAndMemory) {
  str0 s = nullptr;
  str0_copyc(&s, nullptr, "ab cd");
  parts.clear();
  stop_at = 1;
  answer_at_stop = 0;
  EXPECT_EQ(str0_word(&out, nullptr, &s, collect_word), 0);
  // The word "ab" and the blank after it; "cd" is never delivered.
  EXPECT_EQ(parts.size(), 2u);
  parts.clear();
  answer_at_stop = 7;
  EXPECT_EQ(str0_word(&out, nullptr, &s, collect_word), -1);
  EXPECT_EQ(parts.size(), 2u);
  stop_at = -1;
  // No room for the part: -1 without calling the callback.
  limitmalloc_pool pool{0, nullptr, 0};
  parts.clear();
  EXPECT_EQ(str0_word(&out, &pool, &s, collect_word), -1);
  EXPECT_EQ(str0_colon(&out, &pool, &s, collect_field), -1);
  EXPECT_TRUE(parts.empty());
  str0_free(&s, nullptr);
}

// Runs f with standard input reading the given bytes.
void with_stdin(const std::string &bytes) {
  // mkstemp writes the chosen name into this array, so it cannot be a string literal.
  char name[] = "/tmp/corla-stdin-XXXXXX";
  int fd = mkstemp(name);
  // A fatal assertion returns only from this helper; the calling test goes on.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  ASSERT_NE(freopen(name, "rb", stdin), nullptr);
  // The open stream keeps the file readable after its name is gone, so nothing is left to delete
  // later.
  unlink(name);
}

std::vector<std::pair<int, std::string>> read_all() {
  std::vector<std::pair<int, std::string>> got;
  str0 s = nullptr;
  // Bounded so that a reader which never reports the end cannot hang the test. The final answer,
  // zero or negative, is recorded too.
  for (int i = 0; i < 10; ++i) {
    int r = str0_getline(&s, nullptr);
    got.emplace_back(r, text(s));
    if (r <= 0) break;
  }
  str0_free(&s, nullptr);
  return got;
}

TEST(Str0Getline, Lines) {
  using R = std::vector<std::pair<int, std::string>>;
  struct Case { std::string input; R want; };
  std::string long_line(300, 'q');
  // The answers are 2 for a line ended by a newline, 1 for a last line without one and 0 at the
  // end of input. A NUL byte in the input arrives as a newline, which cannot otherwise occur
  // inside a line, so the string is not cut short there.
  for (const Case &c : std::vector<Case>{
           {"", {{0, ""}}},
           {"a\nb", {{2, "a"}, {1, "b"}, {0, ""}}},
           {"\n", {{2, ""}, {0, ""}}},
           {long_line + "\n", {{2, long_line}, {0, ""}}},
           {std::string("a\0b\n", 4), {{2, "a\nb"}, {0, ""}}},
           {"x\r\n\r", {{2, "x\r"}, {1, "\r"}, {0, ""}}},
           {std::string(128, 'z'), {{1, std::string(128, 'z')}, {0, ""}}}}) {
    with_stdin(c.input);
    EXPECT_EQ(read_all(), c.want);
  }
}

TEST(Str0Getline, ReadErrorAndMemory) {
  ASSERT_NE(freopen("/", "r", stdin), nullptr);  // reading a directory fails
  str0 s = nullptr;
  EXPECT_EQ(str0_getline(&s, nullptr), -2);
  with_stdin("abc\n");
  limitmalloc_pool pool{0, nullptr, 0};
  EXPECT_EQ(str0_getline(&s, &pool), -1);
  with_stdin(std::string(200, 'y') + "\n");
  // One byte for the empty line and 129 for the first 128 characters fit together, 130 of 131. The
  // whole line would need 201.
  pool.max = 129 + 2;  // the empty line, then one stage: not the second copy
  EXPECT_EQ(str0_getline(&s, &pool), -1);
  str0_free(&s, &pool);
}

// A stream that yields 200 bytes and then fails.
ssize_t failing_read(void *cookie, char *to, size_t size) {
  // The cookie counts the bytes still to be delivered. They go out first, perhaps as a short read,
  // and only the next call reports the error.
  size_t *left = static_cast<size_t *>(cookie);
  if (*left == 0) {
    errno = EIO;
    return -1;
  }
  size_t n = size < *left ? size : *left;
  memset(to, 'y', n);
  *left -= n;
  return static_cast<ssize_t>(n);
}

TEST(Str0Getline, ReadErrorKeepsTheCompleteStages) {
  size_t left = 200;
  cookie_io_functions_t io{failing_read, nullptr, nullptr, nullptr};
  FILE *f = fopencookie(&left, "r", io);
  ASSERT_NE(f, nullptr);
  FILE *saved = stdin;
  stdin = f;
  str0 s = nullptr;
  EXPECT_EQ(str0_getline(&s, nullptr), -2);
  // Of the 200 bytes, 128 fill a stage and are kept; the 72 read after them are dropped with the
  // error.
  EXPECT_EQ(text(s), std::string(128, 'y'));
  // Put back before fclose, so that stdin never refers to a closed stream.
  stdin = saved;
  fclose(f);
  str0_free(&s, nullptr);
}

TEST(Str0Putline, NewlineBytesGoOutAsNul) {
  char name[] = "/tmp/corla-stdout-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // Pushes out earlier buffered output, which would otherwise land in the temporary file.
  fflush(stdout);
  int saved = dup(1);
  dup2(fd, 1);
  str0 s = nullptr, e = nullptr;
  str0_copyc(&s, nullptr, "a\nb\r");
  str0_putline(&s);
  // Null and "" must each print just a newline.
  str0_putline(&e);
  str0_copyc(&e, nullptr, "");
  str0_putline(&e);
  str0_copyc(&s, nullptr, "\n\nab\n");
  str0_putline(&s);
  // Has to happen while descriptor 1 still refers to the file, or the buffered lines would go to
  // the real output.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string got(64, 0);
  // Reads from offset 0 explicitly, because the duplicated descriptor shares its offset and the
  // writes left it at the end. The buffer exceeds the 13 bytes expected, so surplus output would
  // show up as a mismatch.
  ssize_t n = pread(fd, got.data(), got.size(), 0);
  close(fd);
  unlink(name);
  got.resize(n > 0 ? n : 0);
  EXPECT_EQ(got, std::string("a\0b\r\n\n\n\0\0ab\0\n", 13));
  str0_free(&s, nullptr);
  str0_free(&e, nullptr);
}

}  // namespace
