// Crit-bit string set: a trie over the bits of its keys that branches only
// where keys differ. Walks visit keys in ascending unsigned byte order, a key
// before its extensions. A link is null (empty set), a leaf pointer (even) or
// a node pointer plus one (odd).
#ifndef CORLA_CRITBIT0_H
#define CORLA_CRITBIT0_H

#include <cstdint>

#include "limitmalloc.h"
#include "str0.h"

typedef void *critbit0;

struct critbit0_node {
  void *child[2];
  uint32_t byte;
  uint8_t otherbits;
};

// 2: inserted; 1: already present; 0: failure (ENOMEM or EINVAL), set unchanged.
int critbit0_insert(critbit0 *set, limitmalloc_pool *pool, str0 *key);
int critbit0_contains(critbit0 *set, str0 *key);
int critbit0_delete(critbit0 *set, limitmalloc_pool *pool, str0 *key);
void critbit0_clear(critbit0 *set, limitmalloc_pool *pool);
// 1: out holds the rest of the smallest key with the prefix; 0: none; -1: copy failed.
int critbit0_firstprefixed(critbit0 *set, limitmalloc_pool *pool, str0 *out, str0 *prefix);
// 1: all visited; 0: the callback answered 0; -1: failure.
int critbit0_allprefixed(critbit0 *set, limitmalloc_pool *pool, str0 *out, str0 *prefix,
                         int (*callback)());

#endif
