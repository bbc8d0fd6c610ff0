/*
 * Checks the assembled max against a C model, called directly as a C function, on every ordered
 * pair of edge values and then on 100000 drawn pairs.
 */
#include "common.h"

long max(long a, long b);

static long reference(long a, long b) { return a < b ? b : a; }

int main(void) {
  char what[100];
  for (size_t i = 0; i < NEDGES; ++i)
    for (size_t j = 0; j < NEDGES; ++j) {
      long a = (long)edges[i], b = (long)edges[j];
      snprintf(what, sizeof what, "max(%ld, %ld)", a, b);
      check(max(a, b) == reference(a, b), what);
    }
  for (int n = 0; n < 100000; ++n) {
    long a = (long)value(), b = (long)value();
    snprintf(what, sizeof what, "max(%ld, %ld)", a, b);
    check(max(a, b) == reference(a, b), what);
  }
  return done();
}
