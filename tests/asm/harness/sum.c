/*
 * Checks arraysum against a plain C loop, for each length from 0 to 299 in turn and then for
 * random lengths below 300.
 */
#include "common.h"

uint64_t arraysum(const uint64_t *p, uint64_t len);

static uint64_t reference(const uint64_t *p, uint64_t len) {
  uint64_t s = 0;
  for (uint64_t i = 0; i < len; ++i) s += p[i];
  return s;
}

int main(void) {
  static uint64_t data[300];
  char what[100];
  for (int n = 0; n < 3000; ++n) {
    uint64_t len = n < 300 ? (uint64_t)n : rnd() % 300;
    for (uint64_t i = 0; i < len; ++i) data[i] = value();
    snprintf(what, sizeof what, "arraysum of %lu words", (unsigned long)len);
    check(arraysum(data, len) == reference(data, len), what);
  }
  return done();
}
