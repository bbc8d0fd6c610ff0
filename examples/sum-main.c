/* Calls the routine arraysum of sum.corla:
     corla -c sum.corla && cc -o sum sum-main.c sum.o && ./sum */
#include <stdint.h>
#include <stdio.h>

int64_t arraysum(const int64_t *p, int64_t len);

int main(void) {
  int64_t digits[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  int64_t big[] = {INT64_MAX, 1};
  printf("arraysum of the first 10 digits of pi: %lld\n", (long long)arraysum(digits, 10));
  printf("arraysum of no numbers: %lld\n", (long long)arraysum(digits, 0));
  printf("arraysum wraps like C's unsigned sum: %lld\n", (long long)arraysum(big, 2));
  return 0;
}
