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
// As critbit0_firstprefixed, for a prefix of n bytes without a NUL given by
// its bytes, and without a copy: the smallest key with the prefix, where the
// set holds it (good until that key is deleted), or null when there is none.
const char *critbit0_findprefixed(critbit0 *set, const char *prefix, int64_t n);
// 1: all visited; 0: the callback answered 0; -1: failure.
int critbit0_allprefixed(critbit0 *set, limitmalloc_pool *pool, str0 *out, str0 *prefix,
                         int (*callback)());


// Filling a set with keys that mostly come in ascending byte order. The
// appender holds the right edge of the tree (the nodes on the path of child 1
// links from the root, which ends at the largest key), so that a key larger
// than every key of the set is placed where critbit0_insert would place it
// without a descent from the root. Any other key goes through
// critbit0_insert. The set must not change other than through the appender
// between critbit0_appendstart and the last critbit0_append.
constexpr int critbit0_edgeroom = 256;
struct critbit0_appender {
  critbit0 *set;
  const char *largest;  // the largest key; null while the set is empty
  int depth;            // nodes in edge; -1: the edge is longer than the room
  critbit0_node *edge[critbit0_edgeroom];
};
void critbit0_appendstart(critbit0_appender *a, critbit0 *set);
// As critbit0_insert: 2 inserted, 1 already present, 0 failure.
int critbit0_append(critbit0_appender *a, limitmalloc_pool *pool, str0 *key);

// Visits every key in ascending order, handing the callback the key where
// the set holds it (it must not delete keys). 1: all visited; 0: the
// callback answered 0; -1: failure. The walk keeps its own stack of nodes
// whose child 1 is still to be visited instead of recursing, so a deep tree
// cannot exhaust the call stack; it reads each link only when it goes down
// it, and a node's child 1 link only after child 0's subtree is done, so a
// key that the callback inserts is visited exactly when its new node lands
// on a link not read yet. A link inside the tree (a node's child) may stand
// for the set: the walk then covers that subtree.
int critbit0_allkeys(critbit0 *set, int (*callback)(const char *key));

#endif
