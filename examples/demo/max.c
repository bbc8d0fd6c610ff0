/* Calls the assembled max on a few pairs and prints each result next to the
   larger number computed in C. */
#include <inttypes.h>
#include <stdio.h>

int64_t max(int64_t a, int64_t b);

int main(void) {
  static const int64_t pairs[][2] = {{1, 2}, {2, 1}, {-5, 3}, {INT64_MIN, INT64_MAX}, {INT64_MAX, -1}, {7, 7}};
  int bad = 0;
  for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) {
    int64_t a = pairs[i][0], b = pairs[i][1], want = a < b ? b : a, got = max(a, b);
    bad |= got != want;
    printf("max(%" PRId64 ", %" PRId64 ")  %" PRId64 "   C: %" PRId64 "  %s\n", a, b, got, want,
           got == want ? "same" : "DIFFERENT");
  }
  return bad;
}
