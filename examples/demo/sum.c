/* Calls the assembled arraysum on a few arrays and prints each sum next to
   the sum computed in C. */
#include <inttypes.h>
#include <stdio.h>

uint64_t arraysum(const uint64_t *p, uint64_t len);

int main(void) {
  static const uint64_t data[] = {1, 2, 3, 0xffffffffffffffff, 0x8000000000000000, 42, 7, 1000000007};
  int bad = 0;
  for (uint64_t len = 0; len <= 8; len += 2) {
    uint64_t want = 0;
    for (uint64_t i = 0; i < len; ++i) want += data[i];
    uint64_t got = arraysum(data, len);
    bad |= got != want;
    printf("arraysum of %" PRIu64 " words  %20" PRIu64 "   C: %20" PRIu64 "  %s\n", len, got, want,
           got == want ? "same" : "DIFFERENT");
  }
  return bad;
}
