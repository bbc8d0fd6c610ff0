/*
 * Compares contents through str0_equalc, so null equals an empty block.
 */
#include "str0.h"

int str0_equal(str0 *s, str0 *t) { return str0_equalc(s, *t); }
