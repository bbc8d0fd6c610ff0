/*
 * Checks the assembled max against a C model on every ordered pair of edge values, then on 20000
 * drawn pairs, each call going through the trampoline that checks preserved registers.
 */
#include "common.h"

int64_t max(int64_t a, int64_t b);

static int64_t reference(int64_t a, int64_t b) { return a < b ? b : a; }

static void one(int64_t a, int64_t b) {
  char what[100];
  uint64_t args[10] = {(uint64_t)a, (uint64_t)b};
  snprintf(what, sizeof what, "max(%lld, %lld)", (long long)a, (long long)b);
  check((int64_t)call((void *)max, args, 0) == reference(a, b), what);
}

int main(void) {
  for (size_t i = 0; i < NEDGES; ++i)
    for (size_t j = 0; j < NEDGES; ++j) one((int64_t)edges[i], (int64_t)edges[j]);
  for (int n = 0; n < 20000; ++n) one((int64_t)value(), (int64_t)value());
  return done();
}
