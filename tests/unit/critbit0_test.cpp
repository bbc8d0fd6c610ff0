/*
 * Checks a set of strings kept as a binary tree: membership, byte order, prefix look-ups, memory
 * accounting, and building by append. Small wrappers turn std::string keys into temporary str0
 * copies and pass those to the library. Walks report through callbacks into file-wide variables,
 * which the tests then compare with the expected keys, often taken from a std::set fed the same
 * input. Because these variables outlive a test, one that sets a stop or an insertion point must
 * reset it before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "critbit0.h"

namespace {

// A null str0 and an empty one both become "", so a comparison through this cannot tell them
// apart.
std::string text(str0 s) { return s ? std::string(s) : std::string(); }

// Owns a str0 copy of a key for one scope, charged to no pool, so pool.used in the tests reflects
// just what the set itself takes.
struct Str {
  str0 s = nullptr;
  explicit Str(const std::string &t) { str0_copyc(&s, nullptr, t.c_str()); }
  ~Str() { str0_free(&s, nullptr); }
};

// Answers 2 for a new key, 1 for one already there and 0 on failure. The key copy is freed on
// return, so later look-ups succeed only if the set holds its own bytes.
int insert(critbit0 *set, const std::string &k, limitmalloc_pool *pool = nullptr) {
  Str key(k);
  return critbit0_insert(set, pool, &key.s);
}
int contains(critbit0 *set, const std::string &k) {
  Str key(k);
  return critbit0_contains(set, &key.s);
}
// Answers 1 when the key was removed and 0 when it was absent.
int erase(critbit0 *set, const std::string &k, limitmalloc_pool *pool = nullptr) {
  Str key(k);
  return critbit0_delete(set, pool, &key.s);
}

// Walk state shared with the callbacks.
critbit0 walked = nullptr;
// The walk puts the rest of the current key here before each call of visit, which takes no
// arguments and so must read it from a shared place.
str0 out = nullptr;
std::vector<std::string> seen;
// With -1 no walk is cut short, since the count of seen keys is never negative.
int stop_after = -1, stop_answer = 0;
std::vector<std::string> to_insert_at;  // key inserted while visiting seen.size()-th key
// 0 turns the insertion off: visit compares after adding a key, when the count is at least 1.
size_t insert_when = 0;

// Records the key before it inserts anything, so the recorded text is the one the walk delivered.
// An answer of 1 asks the walk to go on.
int visit() {
  seen.push_back(text(out));
  if (seen.size() == insert_when)
    for (auto &k : to_insert_at) insert(&walked, k);
  if (static_cast<int>(seen.size()) == stop_after) return stop_answer;
  return 1;
}

// Leaves in seen what follows the prefix in each visited key, not the whole key, and returns the
// walk's own result.
int walk(critbit0 *set, const std::string &prefix) {
  seen.clear();
  Str p(prefix);
  return critbit0_allprefixed(set, nullptr, &out, &p.s, visit);
}

// Fills out with a marker first, so that a look-up that finds nothing can be shown to leave the
// output alone; a found key equal to the prefix gives "" instead.
std::string first(critbit0 *set, const std::string &prefix, int *result) {
  Str p(prefix);
  str0_copyc(&out, nullptr, "untouched");
  *result = critbit0_firstprefixed(set, nullptr, &out, &p.s);
  return text(out);
}

TEST(Critbit0, InsertContains) {
  critbit0 set = nullptr;
  EXPECT_EQ(contains(&set, "x"), 0);
  EXPECT_EQ(insert(&set, "x"), 2);
  EXPECT_EQ(insert(&set, "x"), 1);
  EXPECT_EQ(contains(&set, "x"), 1);
  EXPECT_EQ(contains(&set, "y"), 0);
  // With one key in the set, a look-up ends at that leaf whatever is asked, so "" and "xx" show
  // that the whole key is compared.
  EXPECT_EQ(contains(&set, ""), 0);
  EXPECT_EQ(contains(&set, "xx"), 0);
  critbit0_clear(&set, nullptr);
  EXPECT_EQ(set, nullptr);
}

// The empty string is a key like the others: it can be stored, repeated, walked and deleted, and a
// set holding it differs from an empty set.
TEST(Critbit0, EmptyKeyComesFirst) {
  critbit0 set = nullptr;
  EXPECT_EQ(insert(&set, "b"), 2);
  EXPECT_EQ(insert(&set, ""), 2);
  EXPECT_EQ(insert(&set, ""), 1);
  EXPECT_EQ(contains(&set, ""), 1);
  EXPECT_EQ(walk(&set, ""), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "b"}));
  EXPECT_EQ(erase(&set, ""), 1);
  EXPECT_EQ(contains(&set, ""), 0);
  critbit0_clear(&set, nullptr);
}

TEST(Critbit0, WalkOrderIsUnsignedByteOrderKeyBeforeExtensions) {
  critbit0 set = nullptr;
  for (auto k : {"b", "ab", "a", "\xff", "a\x01", "B"}) insert(&set, k);
  EXPECT_EQ(walk(&set, ""), 1);
  // "\xff" comes last only if bytes compare as unsigned; as signed chars it would come first. "a"
  // precedes "a\x01" because a key sorts before its extensions.
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "a", "a\x01", "ab", "b", "\xff"}));
  critbit0_clear(&set, nullptr);
}

TEST(Critbit0, PrefixWalkAndFirst) {
  critbit0 set = nullptr;
  for (auto k : {"x:1", "x:10", "x:2", "x", "y:1"}) insert(&set, k);
  EXPECT_EQ(walk(&set, "x:"), 1);
  // "x" is left out because it lacks the colon, and "x:10" comes before "x:2" because the order is
  // by bytes, not by number.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "10", "2"}));
  int r = 0;
  EXPECT_EQ(first(&set, "x:", &r), "1");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(first(&set, "z", &r), "untouched");
  EXPECT_EQ(r, 0);
  // The key equals the prefix, so the rest is empty; the result 1 is what marks it as found.
  EXPECT_EQ(first(&set, "x:10", &r), "");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(first(&set, "x:100", &r), "untouched");
  EXPECT_EQ(r, 0);
  // A walk that matches nothing still ran to its end, so it answers 1 and not 0.
  EXPECT_EQ(walk(&set, "q"), 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(walk(&set, "x:10"), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{""}));
  critbit0 none = nullptr;
  EXPECT_EQ(walk(&none, ""), 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(first(&none, "", &r), "untouched");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(critbit0_findprefixed(&none, "", 0), nullptr);
  // Only the n bytes given make the prefix.
  const char *found = critbit0_findprefixed(&set, "x:10", 3);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "x:1");
  // All three bytes "y:2" match no key, while the first two, "y:", match "y:1" below.
  EXPECT_EQ(critbit0_findprefixed(&set, "y:2", 3), nullptr);
  found = critbit0_findprefixed(&set, "y:2", 2);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "y:1");
  critbit0_clear(&set, nullptr);
}

TEST(Critbit0, WalkStopsAndFails) {
  critbit0 set = nullptr;
  for (auto k : {"a", "b", "c"}) insert(&set, k);
  // The callback answers at the second of three keys. 0 and -1 come back from the walk as they
  // are, and an unexpected answer such as 5 comes back as -1.
  stop_after = 2;
  stop_answer = 0;
  EXPECT_EQ(walk(&set, ""), 0);
  EXPECT_EQ(seen.size(), 2u);
  stop_answer = -1;
  EXPECT_EQ(walk(&set, ""), -1);
  EXPECT_EQ(seen.size(), 2u);
  stop_answer = 5;
  EXPECT_EQ(walk(&set, ""), -1);
  // Later tests share this variable and would otherwise have their walks cut short.
  stop_after = -1;
  // No room for the rest of a key: -1, the callback not called.
  limitmalloc_pool pool{0, nullptr, 0};
  Str p("");
  seen.clear();
  EXPECT_EQ(critbit0_allprefixed(&set, &pool, &out, &p.s, visit), -1);
  EXPECT_EQ(critbit0_firstprefixed(&set, &pool, &out, &p.s), -1);
  EXPECT_TRUE(seen.empty());
  critbit0_clear(&set, nullptr);
}

TEST(Critbit0, Delete) {
  critbit0 set = nullptr;
  EXPECT_EQ(erase(&set, "a"), 0);
  insert(&set, "a");
  EXPECT_EQ(erase(&set, "b"), 0);
  EXPECT_EQ(erase(&set, "a"), 1);
  // Removing the last key brings the root back to null, the same state as a set never used.
  EXPECT_EQ(set, nullptr);
  insert(&set, "a");
  insert(&set, "b");
  EXPECT_EQ(erase(&set, "a"), 1);
  // A clear low bit marks a leaf. With "a" gone its parent node is gone too, and the root points
  // straight at the bytes of "b".
  EXPECT_EQ(reinterpret_cast<uintptr_t>(set) & 1, 0u);  // the other key is the root leaf
  EXPECT_EQ(text(static_cast<char *>(set)), "b");
  critbit0_clear(&set, nullptr);
}

TEST(Critbit0, KeyLengthCap) {
  critbit0 set = nullptr;
  // Longer than any library string can be, so the key is made by hand.
  const size_t n = 1073741825;
  str0 key = static_cast<char *>(malloc(n + 1));
  ASSERT_NE(key, nullptr);
  memset(key, 'k', n);
  key[n] = 0;
  errno = 0;
  EXPECT_EQ(critbit0_insert(&set, nullptr, &key), 0);
  free(key);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(set, nullptr);
}

TEST(Critbit0, AccountingAndFailureLeavesTheSetUnchanged) {
  limitmalloc_pool pool{1 << 20, nullptr, 0};
  critbit0 set = nullptr;
  EXPECT_EQ(insert(&set, "abc", &pool), 2);
  // Three letters and the terminating zero. The second key adds another 4 bytes and one branching
  // node.
  EXPECT_EQ(pool.used, 4);
  EXPECT_EQ(insert(&set, "abd", &pool), 2);
  EXPECT_EQ(pool.used, 8 + static_cast<int64_t>(sizeof(critbit0_node)));
  // Room for the node but not the leaf: the node is given back.
  pool.max = pool.used + static_cast<int64_t>(sizeof(critbit0_node)) + 2;
  int64_t before = pool.used;
  errno = 0;
  EXPECT_EQ(insert(&set, "abe", &pool), 0);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(pool.used, before);
  EXPECT_EQ(contains(&set, "abe"), 0);
  EXPECT_EQ(walk(&set, ""), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"abc", "abd"}));
  pool.max = 1 << 20;
  EXPECT_EQ(erase(&set, "abc", &pool), 1);
  // Deleting "abc" gives back its 4 bytes and the node that joined the two keys, which leaves the
  // 4 bytes of "abd".
  EXPECT_EQ(pool.used, 4);
  insert(&set, "x", &pool);
  insert(&set, "y", &pool);
  critbit0_clear(&set, &pool);
  EXPECT_EQ(pool.used, 0);
  EXPECT_EQ(set, nullptr);
}

TEST(Critbit0, InsertingDuringAWalk) {
  // Keys a0, a2 and c: while a2 is visited, insert a1 (its node lands on a
  // link already read: not visited) and b (lands on the child 1 link of the
  // root, not read yet: visited).
  critbit0 set = nullptr;
  for (auto k : {"a0", "a2", "c"}) insert(&set, k);
  // From here walked holds the tree and is the one to clear; visit inserts through it, so the walk
  // must start from the same variable.
  walked = set;
  to_insert_at = {"a1", "b"};
  insert_when = 2;
  seen.clear();
  Str p("");
  EXPECT_EQ(critbit0_allprefixed(&walked, nullptr, &out, &p.s, visit), 1);
  // 'a' and 'c' differ in bit 1, which the root tests; 'b' differs from 'c' in bit 0 alone and so
  // lands below child 1, still ahead of the walk.
  EXPECT_EQ(seen, (std::vector<std::string>{"a0", "a2", "b", "c"}));
  EXPECT_EQ(contains(&walked, "a1"), 1);
  to_insert_at.clear();
  insert_when = 0;
  critbit0_clear(&walked, nullptr);
}

TEST(Critbit0, MatchesAnOrderedSetOnRandomKeys) {
  std::mt19937 rng(7);
  critbit0 set = nullptr;
  std::set<std::string> ref;
  for (int i = 0; i < 4000; ++i) {
    std::string k;
    int len = rng() % 6;
    // Five possible bytes and at most five of them per key make repeats, prefixes of other keys
    // and successful deletions frequent.
    for (int j = 0; j < len; ++j) k += static_cast<char>("ab:\x01\xfe"[rng() % 5]);
    // Two rounds in three insert and the rest delete, so the set grows while nodes are also being
    // removed.
    if (rng() % 3) {
      EXPECT_EQ(insert(&set, k), ref.insert(k).second ? 2 : 1);
    } else {
      EXPECT_EQ(erase(&set, k), static_cast<int>(ref.erase(k)));
    }
  }
  for (std::string prefix : {"", "a", "a:", "\xfe", "b\x01", "ab:a", "zz"}) {
    walk(&set, prefix);
    // std::string compares its chars as unsigned bytes, so the reference set has the order the
    // walk must give.
    std::vector<std::string> want;
    for (auto &k : ref)
      if (k.compare(0, prefix.size(), prefix) == 0) want.push_back(k.substr(prefix.size()));
    EXPECT_EQ(seen, want) << prefix;
    // The smallest key with the prefix, in place, agrees with the copying look-up.
    const char *found = critbit0_findprefixed(&set, prefix.data(), prefix.size());
    int r = 0;
    std::string copied = first(&set, prefix, &r);
    EXPECT_EQ(found != nullptr, !want.empty()) << prefix;
    EXPECT_EQ(r, want.empty() ? 0 : 1) << prefix;
    if (found) {
      // The in-place look-up returns the whole key, the copying one just the part after the
      // prefix.
      EXPECT_EQ(std::string(found), prefix + want.front()) << prefix;
      EXPECT_EQ(copied, want.front()) << prefix;
    }
  }
  critbit0_clear(&set, nullptr);
}

// Keys that share long runs of 'a' make deep trees, so that new nodes land
// anywhere along ways down of well over a hundred nodes.
TEST(Critbit0, MatchesAnOrderedSetOnDeepTrees) {
  std::mt19937 rng(11);
  critbit0 set = nullptr;
  std::set<std::string> ref;
  for (int i = 0; i < 3000; ++i) {
    // Up to 199 times 'a' and then up to three bytes from "ab\x80", so two keys often first differ
    // far from their start.
    std::string k(rng() % 200, 'a');
    int len = rng() % 4;
    for (int j = 0; j < len; ++j) k += "ab\x80"[rng() % 3];
    EXPECT_EQ(insert(&set, k), ref.insert(k).second ? 2 : 1);
  }
  for (auto &k : ref) EXPECT_EQ(contains(&set, k), 1);
  walk(&set, "");
  EXPECT_EQ(seen, std::vector<std::string>(ref.begin(), ref.end()));
  critbit0_clear(&set, nullptr);
}

TEST(Critbit0, DeepChainsNeitherOverflowTheStackNorLeak) {
  // Keys a, aa, aaa, ... nest: the tree is a chain as deep as the set is big.
  critbit0 set = nullptr;
  std::string k;
  for (int i = 0; i < 6000; ++i) {
    k += 'a';
    ASSERT_EQ(insert(&set, k), 2);
  }
  EXPECT_EQ(walk(&set, "aaaa"), 1);
  // The keys have lengths 1 to 6000. Those of length 4 to 6000 match, which is 5997 keys, and the
  // longest has 6000 - 4 = 5996 bytes after the prefix.
  EXPECT_EQ(seen.size(), 5997u);
  EXPECT_EQ(seen.back().size(), 5996u);
  critbit0_clear(&set, nullptr);
  EXPECT_EQ(set, nullptr);
}

// Two trees are the same when their nodes and leaves are.
bool sametree(void *a, void *b) {
  // A set low bit marks a node, and 1 is subtracted below to get its real address. Leaves are
  // compared by text, since the two trees hold separate copies.
  bool anode = reinterpret_cast<uintptr_t>(a) & 1, bnode = reinterpret_cast<uintptr_t>(b) & 1;
  if (anode != bnode) return false;
  if (!anode) return std::string(static_cast<const char *>(a)) == static_cast<const char *>(b);
  auto *p = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(a) - 1);
  auto *q = reinterpret_cast<critbit0_node *>(reinterpret_cast<uintptr_t>(b) - 1);
  return p->byte == q->byte && p->otherbits == q->otherbits &&
         sametree(p->child[0], q->child[0]) && sametree(p->child[1], q->child[1]);
}

// Appending builds the tree that inserting the same keys builds, whatever
// their order, and answers as insert does.
TEST(Critbit0, AppendingBuildsTheTreeOfInserting) {
  std::mt19937 rng(5);
  std::vector<std::vector<std::string>> cases = {
      {"", "a", "b"},
      {"a", "a", "ab", "ab", "b"},                    // repeats
      {"ab", "a", "b", "abc", "c", "ba"},             // prefixes and keys out of order
      {"1:x", "10:y", "11:", "2:", "20:z", "9:"},     // line keys in byte order
      {"a\x7f", "a\x80", "a\xff", "b\x01", "\xfe"},  // high bytes
  };
  std::vector<std::string> nested;  // a, aa, ...: a right edge longer than its room
  for (int i = 1; i <= critbit0_edgeroom + 50; ++i) nested.push_back(std::string(i, 'a'));
  // After the long chain, "b" branches off at the first byte, and "ab" then arrives out of order,
  // behind the current greatest key.
  nested.push_back("b");
  nested.push_back("ab");
  cases.push_back(nested);
  std::vector<std::string> random;
  for (int i = 0; i < 3000; ++i) {
    std::string k = std::to_string(rng() % 5000) + (rng() % 2 ? ":<" : ":>") + "v" +
                    std::to_string(rng() % 7);
    random.push_back(k);
  }
  std::sort(random.begin(), random.end());
  // Undoes the sorting in a few places, so long runs of ascending keys are broken by some that
  // must go elsewhere than the right edge.
  for (int i = 0; i < 100; ++i) std::swap(random[rng() % random.size()], random[rng() % random.size()]);
  cases.push_back(random);
  for (size_t c = 0; c < cases.size(); ++c) {
    critbit0 inserted = nullptr, appended = nullptr;
    critbit0_appender a;
    // The appender gets the address of the root variable while the set is still empty, and the
    // same appender then serves for the whole case.
    critbit0_appendstart(&a, &appended);
    for (const std::string &k : cases[c]) {
      Str key(k);
      // Insert runs first to give the expected answer, 2 for a new key or 1 for a repeat.
      int want = critbit0_insert(&inserted, nullptr, &key.s);
      EXPECT_EQ(critbit0_append(&a, nullptr, &key.s), want) << c << " " << k;
    }
    EXPECT_TRUE(sametree(inserted, appended)) << c;
    critbit0_clear(&inserted, nullptr);
    critbit0_clear(&appended, nullptr);
  }
}

// Appending to a set that already has keys continues its right edge.
TEST(Critbit0, AppendingToAFilledSet) {
  critbit0 inserted = nullptr, appended = nullptr;
  for (std::string k : {"b", "d", "f"}) {
    insert(&inserted, k);
    insert(&appended, k);
  }
  critbit0_appender a;
  critbit0_appendstart(&a, &appended);
  // "g", "h" and "ha" each exceed the keys before them, while "c" and "a" fall inside or before
  // the existing range. All are new, hence the answer 2.
  for (std::string k : {"g", "c", "h", "ha", "a"}) {
    Str key(k);
    critbit0_insert(&inserted, nullptr, &key.s);
    EXPECT_EQ(critbit0_append(&a, nullptr, &key.s), 2) << k;
  }
  EXPECT_TRUE(sametree(inserted, appended));
  critbit0_clear(&inserted, nullptr);
  critbit0_clear(&appended, nullptr);
}

TEST(Critbit0, AppendingChargesAndFailsAsInserting) {
  limitmalloc_pool pool{16, nullptr, 0};
  critbit0 set = nullptr;
  critbit0_appender a;
  critbit0_appendstart(&a, &set);
  Str first("abc"), second("abd");
  EXPECT_EQ(critbit0_append(&a, &pool, &first.s), 2);
  EXPECT_EQ(pool.used, 4);
  // A node and a leaf do not fit in what is left: nothing is charged or kept.
  EXPECT_EQ(critbit0_append(&a, &pool, &second.s), 0);
  EXPECT_EQ(pool.used, 4);
  EXPECT_EQ(contains(&set, "abd"), 0);
  pool.max = 1024;
  // The same appender is used again after its failure, so a refused append must leave it fit to
  // continue.
  EXPECT_EQ(critbit0_append(&a, &pool, &second.s), 2);
  EXPECT_EQ(pool.used, 4 + 4 + static_cast<int64_t>(sizeof(critbit0_node)));
  critbit0_clear(&set, &pool);
  EXPECT_EQ(pool.used, 0);
}

std::vector<std::string> allkeys_seen;
int allkeys_stop = -1, allkeys_answer = 0;
// Gets the key as an argument, unlike visit, and copies it into a std::string for the comparison
// afterwards.
int allkeys_visit(const char *key) {
  allkeys_seen.push_back(key);
  return static_cast<int>(allkeys_seen.size()) == allkeys_stop ? allkeys_answer : 1;
}

TEST(Critbit0, AllKeysInPlace) {
  critbit0 set = nullptr;
  // An empty set counts as a finished walk: the answer is 1 and the callback is not called.
  EXPECT_EQ(critbit0_allkeys(&set, allkeys_visit), 1);
  EXPECT_TRUE(allkeys_seen.empty());
  std::set<std::string> ref;
  std::string chain;
  for (int i = 0; i < 300; ++i) {  // deeper than the walk's first stack
    chain += 'a';
    ref.insert(chain);
  }
  for (std::string k : {"", "b", "\xff", "ab", "a:"}) ref.insert(k);
  for (auto &k : ref) insert(&set, k);
  EXPECT_EQ(critbit0_allkeys(&set, allkeys_visit), 1);
  EXPECT_EQ(allkeys_seen, std::vector<std::string>(ref.begin(), ref.end()));
  // Stops at the third key each time: 0 is passed on, while -1 and the unexpected 7 both come back
  // as -1.
  for (int answer : {0, -1, 7}) {
    allkeys_seen.clear();
    allkeys_stop = 3;
    allkeys_answer = answer;
    EXPECT_EQ(critbit0_allkeys(&set, allkeys_visit), answer == 0 ? 0 : -1);
    EXPECT_EQ(allkeys_seen.size(), 3u);
  }
  allkeys_stop = -1;
  critbit0_clear(&set, nullptr);
}

}  // namespace
