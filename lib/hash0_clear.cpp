/*
 * Gives the slot array back at its full size; the values are left alone.
 */
#include "hash0.h"

void hash0_clear(hash0 *t, limitmalloc_pool *pool) {
  if (t->slots)
    limitmalloc_close(pool, t->room * static_cast<int64_t>(sizeof(hash0_slot)), t->slots);
  *t = {nullptr, 0, 0};
}
