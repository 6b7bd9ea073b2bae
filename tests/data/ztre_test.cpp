// ztre trees against std::map (insertions, deletions, the flattened list),
// the walk's early end, and trees built by the host's keyed-tree service
// walked by the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/host/trees.h"
#include "support/module_host.h"
#include "util/ztre.h"

namespace {

// The header comes first so that a node pointer and its record share one address. The casts from
// node back to record in the tests depend on that.
struct rec {
  host_tree_node node;
  double key;   // offset 24
  char text[8];  // offset 32
};
// Key offsets count from the start of the record, header included, so the node pointers and the
// probe records passed to the tree routines use the same value. Double keys go with key length -1,
// text keys with their byte length.
constexpr int32_t kKeyOffset = offsetof(rec, key);
constexpr int32_t kTextOffset = offsetof(rec, text);

int height(const host_tree_node* n) {
  if (n == nullptr) return 0;
  return 1 + std::max(height(n->left), height(n->right));
}

// Checks the AVL invariants and the balance fields; returns the height.
int check_avl(const host_tree_node* n) {
  // An empty subtree has height 0. The balance is right height minus left height, so a leaf holds
  // 0 and a node with just a right leaf holds 1.
  if (n == nullptr) return 0;
  int l = check_avl(n->left), r = check_avl(n->right);
  EXPECT_LE(std::abs(r - l), 1);
  EXPECT_EQ(n->balance, r - l);
  return 1 + std::max(l, r);
}

// Collects the double keys in walk order. Each call gets the same root because the position is
// kept in the tree itself, with the root's balance marking a running walk. The loop therefore runs
// until null, which ends the walk and puts the header back.
std::vector<double> walk(host_tree_node* root) {
  std::vector<double> out;
  for (host_tree_node* n = ZTREORD(root); n != nullptr; n = ZTREORD(root))
    out.push_back(reinterpret_cast<rec*>(n)->key);
  return out;
}

TEST(Ztre, RandomKeysMatchStdMapForInsertFindAndWalk) {
  testing_support::part_host host;
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> dist(0, 4000);
  std::vector<rec> recs(5000);
  std::map<double, rec*> ref;
  host_tree_node* root = nullptr;
  for (rec& r : recs) {
    // 5000 records draw from 4001 possible keys, so at least 999 insertions meet a key that is
    // already present.
    r.key = dist(gen);
    host_tree_node* got = ztrebld(&root, &r.node, -1, kKeyOffset, nullptr);
    // emplace leaves an existing entry alone, so the iterator names the first record stored under
    // the key. That is the node the tree must return for a new key and for a duplicate alike.
    auto [it, inserted] = ref.emplace(r.key, &r);
    ASSERT_EQ(got, &it->second->node) << "key " << r.key;
    EXPECT_EQ(inserted, got == &r.node);
  }
  check_avl(root);
  // The probes run from -5 to 4006, so they include keys below the smallest and above the largest
  // possible one as well as gaps between them.
  for (int probe = -5; probe < 4010; probe += 7) {
    rec p{};
    p.key = probe;
    auto it = ref.find(p.key);
    EXPECT_EQ(ztre_find(&root, &p, -1, kKeyOffset, nullptr), it == ref.end() ? nullptr : &it->second->node);
  }
  std::vector<double> expect;
  for (auto& [k, r] : ref) expect.push_back(k);
  EXPECT_EQ(walk(root), expect);
  EXPECT_NE(root->balance, hostabi::kTreeWalkActive);
  EXPECT_EQ(walk(root), expect) << "a finished walk can start again";
}

TEST(Ztre, AscendingInsertsGiveAPerfectTree) {
  testing_support::part_host host;
  rec recs[7] = {};
  host_tree_node* root = nullptr;
  // Without rotations these keys would form a chain of height 7. With them, 1, 2, 3 turn to root
  // 2, inserting 6 moves 4 to the root, and inserting 7 lifts 6 over 5, which leaves three full
  // levels.
  for (int i = 0; i < 7; ++i) {
    recs[i].key = i + 1;
    ASSERT_EQ(ztrebld(&root, &recs[i].node, -1, kKeyOffset, nullptr), &recs[i].node);
  }
  EXPECT_EQ(height(root), 3);
  EXPECT_EQ(reinterpret_cast<rec*>(root)->key, 4);
  check_avl(root);
}

TEST(Ztre, DuplicateKeyLeavesTreeAndNewNodeAlone) {
  testing_support::part_host host;
  rec a{}, b{}, dup{};
  std::memcpy(a.text, "ALPHA   ", 8);
  std::memcpy(b.text, "BETA    ", 8);
  std::memcpy(dup.text, "ALPHA   ", 8);
  dup.node.left = reinterpret_cast<host_tree_node*>(0x1);  // marks that the header is not touched
  dup.node.balance = 5;
  host_tree_node* root = nullptr;
  // The two insertions mix a null routine with the explicit byte comparison in one tree, so both
  // have to give the same order for the duplicate to be found later.
  ztrebld(&root, &a.node, 8, kTextOffset, nullptr);
  ztrebld(&root, &b.node, 8, kTextOffset, ztre_byte_compare);
  host_tree_node before = *root;
  EXPECT_EQ(ztrebld(&root, &dup.node, 8, kTextOffset, nullptr), &a.node);
  EXPECT_EQ(root->left, before.left);
  EXPECT_EQ(root->right, before.right);
  EXPECT_EQ(dup.node.left, reinterpret_cast<host_tree_node*>(0x1));
  EXPECT_EQ(dup.node.balance, 5);
  EXPECT_EQ(ztrebld(&root, &dup.node, 0, 0, nullptr), nullptr) << "key length 0 without a routine";
}

TEST(Ztre, SingleNodeWalkRestoresHeader) {
  testing_support::part_host host;
  rec r{};
  r.key = 3;
  host_tree_node* root = nullptr;
  ztrebld(&root, &r.node, -1, kKeyOffset, nullptr);
  // The first call returns the root itself, as it is the lowest node, and leaves the walk mark in
  // its balance. The second call finds no further node, returns null and restores links and
  // balance.
  EXPECT_EQ(ZTREORD(root), root);
  EXPECT_EQ(root->balance, hostabi::kTreeWalkActive);
  EXPECT_EQ(ZTREORD(root), nullptr);
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(root->right, nullptr);
  EXPECT_EQ(root->balance, 0);
  EXPECT_EQ(ZTREORD(nullptr), nullptr);
}

TEST(Ztre, EarlyEndRestoresRootAndWalkStartsOver) {
  testing_support::part_host host;
  rec recs[20] = {};
  host_tree_node* root = nullptr;
  for (int i = 0; i < 20; ++i) {
    // 7 and 20 share no factor, so the keys 0, 7, 14, 1, 8 and so on take each value from 0 to 19
    // once, in mixed order.
    recs[i].key = (i * 7) % 20;
    ztrebld(&root, &recs[i].node, -1, kKeyOffset, nullptr);
  }
  // A copy of the root header taken before any walk. It is the reference for both calls of
  // ztreord_end, the one with no walk running and the one after two steps.
  host_tree_node saved = *root;
  ztreord_end(root);  // not walked: nothing happens
  EXPECT_EQ(root->left, saved.left);
  EXPECT_EQ(root->balance, saved.balance);
  EXPECT_EQ(reinterpret_cast<rec*>(ZTREORD(root))->key, 0);
  EXPECT_EQ(reinterpret_cast<rec*>(ZTREORD(root))->key, 1);
  ztreord_end(root);
  EXPECT_EQ(root->left, saved.left);
  EXPECT_EQ(root->right, saved.right);
  EXPECT_EQ(root->balance, saved.balance);
  check_avl(root);
  // All 20 nodes must come back, not the 18 left over from the interrupted walk.
  EXPECT_EQ(walk(root).size(), 20u);
}

TEST(Ztre, NestedWalksOfDifferentTrees) {
  testing_support::part_host host;
  rec outer[3] = {}, inner[4] = {};
  host_tree_node *ro = nullptr, *ri = nullptr;
  for (int i = 0; i < 3; ++i) outer[i].key = 3 - i, ztrebld(&ro, &outer[i].node, -1, kKeyOffset, nullptr);
  for (int i = 0; i < 4; ++i) inner[i].key = i * 10, ztrebld(&ri, &inner[i].node, -1, kKeyOffset, nullptr);
  int pairs = 0;
  // The inner tree is walked to its end three times while the outer walk is paused, giving 3 * 4 =
  // 12. This works only if each walk's position belongs to its own tree and not to a shared
  // variable.
  for (host_tree_node* o = ZTREORD(ro); o != nullptr; o = ZTREORD(ro)) pairs += static_cast<int>(walk(ri).size());
  EXPECT_EQ(pairs, 12);
}

TEST(Ztre, InconsistentCompareIsReported) {
  testing_support::part_host host;
  // Static, so the lambda can count its calls without a capture and still convert to a plain
  // function pointer.
  static int calls;
  calls = 0;
  // Says "greater" on the descent, then "equal" on the second pass.
  auto flaky = [](const void*, const void*, int32_t, int32_t) -> int { return ++calls <= 2 ? 1 : 0; };
  rec a{}, b{}, c{};
  host_tree_node* root = nullptr;
  ztrebld(&root, &a.node, 8, kTextOffset, nullptr);
  calls = 100;
  // A constant "greater" puts b below a whatever their keys hold. The next descent with the same
  // answer then passes a and b in two calls, and the third call is the first to say "equal".
  auto greater = [](const void*, const void*, int32_t, int32_t) -> int { return 1; };
  ztrebld(&root, &b.node, 8, kTextOffset, greater);
  calls = 0;
  EXPECT_EQ(ztrebld(&root, &c.node, 8, kTextOffset, flaky), nullptr);
  bool noted = false;
  for (const std::string& l : host.log_lines()) noted = noted || l.find("ztrebld: invalid compare") != std::string::npos;
  EXPECT_TRUE(noted);
}

// Text keys as the level union keeps them: header, an ordinal, then the key.
struct text_node {
  host_tree_node hdr;
  uint32_t ordinal;
  char key[6];
};
constexpr int32_t kOff = offsetof(text_node, key);
constexpr int32_t kLen = 4;  // the last two key bytes lie beyond the key

// Builds a record with a zeroed header and a blank-padded key without a terminator. Longer text is
// cut at six bytes, so "AB" fills the key as "AB" and four blanks, and "ABCDxx" fits exactly.
text_node make(const char* text) {
  text_node n{};
  std::memset(n.key, ' ', sizeof n.key);
  std::memcpy(n.key, text, std::min(std::strlen(text), sizeof n.key));
  return n;
}
// Takes exactly kLen bytes, since the key has no terminator. A key made from "D" therefore reads
// back as "D" and three blanks.
std::string key_of(const host_tree_node* n) { return std::string(reinterpret_cast<const text_node*>(n)->key, kLen); }
// The probe of a search or a deletion: a record with the key at its offset.
host_tree_node* find_text(host_tree_node** root, const char* text) {
  text_node probe = make(text);
  return ztre_find(root, &probe, kLen, kOff, nullptr);
}
// Returns the node that was unlinked, or null if the key is absent. The root goes in by address
// because a deletion can change it, down to null for the last node. The node's storage stays with
// the caller.
host_tree_node* delete_text(host_tree_node** root, const char* text) {
  text_node probe = make(text);
  return ztre_delete(root, &probe, kLen, kOff, nullptr);
}

// Returns the height and checks the order, the balance fields and the AVL
// balance of the subtree, collecting its nodes in order.
int check_subtree(host_tree_node* n, std::vector<host_tree_node*>& inorder) {
  int hl = 0, hr = 0;
  if (n->left != nullptr) {
    EXPECT_LT(key_of(n->left), key_of(n));
    hl = check_subtree(n->left, inorder);
  }
  inorder.push_back(n);
  if (n->right != nullptr) {
    EXPECT_GT(key_of(n->right), key_of(n));
    hr = check_subtree(n->right, inorder);
  }
  EXPECT_EQ(n->balance, hr - hl) << key_of(n);
  EXPECT_LE(std::abs(hr - hl), 1) << key_of(n);
  return 1 + std::max(hl, hr);
}

// Full check of the tree against the expected keys: its structure, then the
// walk, which must visit the same nodes in order.
void check_tree(host_tree_node* root, const std::map<std::string, text_node*>& expected) {
  std::vector<host_tree_node*> inorder;
  if (root != nullptr) check_subtree(root, inorder);
  // Fatal if the sizes differ, because the loop below indexes the list by the map's count. A fatal
  // failure leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(inorder.size(), expected.size());
  size_t i = 0;
  for (const auto& [k, n] : expected) {
    ASSERT_EQ(inorder[i], &n->hdr) << k;
    ++i;
  }
  std::vector<host_tree_node*> walked;
  for (host_tree_node* n = ZTREORD(root); n != nullptr; n = ZTREORD(root)) walked.push_back(n);
  EXPECT_EQ(walked, inorder);
}

TEST(ZtreDelete, RandomInsertionsAndDeletionsMatchAnOrderedMap) {
  testing_support::part_host host;
  std::mt19937 rng(20261215);
  // The nodes are linked by address, so this vector keeps its size for the whole test.
  std::vector<text_node> nodes(400);
  std::map<std::string, text_node*> expected;
  host_tree_node* root = nullptr;
  for (int step = 0; step < 3000; ++step) {
    char text[8];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(rng() % 300));
    const std::string k(text, kLen);
    if (rng() % 3 != 0) {
      // Nodes are reused in turn every 400 steps. Filling one that is still linked would zero its
      // links and cut the tree, hence the search by address through the map's values.
      text_node* fresh = &nodes[step % nodes.size()];
      if (std::any_of(expected.begin(), expected.end(), [&](auto& e) { return e.second == fresh; })) {
        continue;  // that node is still in the tree
      }
      *fresh = make(text);
      host_tree_node* got = ztrebld(&root, &fresh->hdr, kLen, kOff, nullptr);
      auto it = expected.find(k);
      if (it == expected.end()) {
        ASSERT_EQ(got, &fresh->hdr);
        expected[k] = fresh;
      } else {
        ASSERT_EQ(got, &it->second->hdr);
      }
    } else {
      host_tree_node* got = delete_text(&root, text);
      auto it = expected.find(k);
      if (it == expected.end()) {
        ASSERT_EQ(got, nullptr);
      } else {
        ASSERT_EQ(got, &it->second->hdr);
        // A deleted node comes back with both links cleared, not pointing into the tree it left.
        EXPECT_EQ(got->left, nullptr);
        EXPECT_EQ(got->right, nullptr);
        expected.erase(it);
      }
    }
    ASSERT_NO_FATAL_FAILURE(check_tree(root, expected)) << "step " << step;
    // Searching for each remaining key after the walk in check_tree also shows that the walk left
    // the links usable for a descent.
    for (const auto& [key, n] : expected) ASSERT_EQ(find_text(&root, key.c_str()), &n->hdr);
  }
}

TEST(ZtreDelete, SortedInsertionsStayBalancedAndDrainToEmpty) {
  testing_support::part_host host;
  std::vector<text_node> nodes(1000);
  std::map<std::string, text_node*> expected;
  host_tree_node* root = nullptr;
  for (size_t i = 0; i < nodes.size(); ++i) {
    char text[24];
    std::snprintf(text, sizeof text, "%04zu", i);
    nodes[i] = make(text);
    ztrebld(&root, &nodes[i].hdr, kLen, kOff, nullptr);
    expected[std::string(text, kLen)] = &nodes[i];
  }
  std::vector<host_tree_node*> inorder;
  // The AVL bound for 1000 nodes is about 1.44 * 9.97 = 14.4, so 15 allows for rounding. Sorted
  // insertions without rebalancing would give a height of 1000.
  EXPECT_LE(check_subtree(root, inorder), 15);  // 1.44 log2(1001)
  // The test comes before the decrement, so the unsigned index runs from 999 down to 0 without
  // wrapping. The largest key goes first each time, which drains the tree from its right side.
  for (size_t i = nodes.size(); i-- > 0;) {
    ASSERT_EQ(delete_text(&root, std::string(nodes[i].key, kLen).c_str()), &nodes[i].hdr);
    expected.erase(std::string(nodes[i].key, kLen));
    // The full check runs at 970, 873 and so on down to 0, where the tree is already empty.
    if (i % 97 == 0) {
      ASSERT_NO_FATAL_FAILURE(check_tree(root, expected));
    }
  }
  EXPECT_EQ(root, nullptr);
}

TEST(ZtreDelete, EqualKeysAndKeyLength) {
  testing_support::part_host host;
  text_node a = make("AB"), a_again = make("AB"), a_blank = make("AB "), beyond = make("ABCDxx"),
            beyond2 = make("ABCDyy");
  host_tree_node* root = nullptr;
  ASSERT_EQ(ztrebld(&root, &a.hdr, kLen, kOff, nullptr), &a.hdr);
  const text_node before = a;
  a_again.hdr.left = reinterpret_cast<host_tree_node*>(12345);  // links of the rejected node stay as given
  EXPECT_EQ(ztrebld(&root, &a_again.hdr, kLen, kOff, nullptr), &a.hdr);
  EXPECT_EQ(a_again.hdr.left, reinterpret_cast<host_tree_node*>(12345));
  EXPECT_EQ(std::memcmp(&before, &a, sizeof a), 0);
  EXPECT_EQ(root, &a.hdr);
  // Blank padding is the caller's: "AB" padded equals "AB " padded.
  EXPECT_EQ(ztrebld(&root, &a_blank.hdr, kLen, kOff, nullptr), &a.hdr);
  // Bytes beyond the key length do not count; trailing blanks inside it do.
  ASSERT_EQ(ztrebld(&root, &beyond.hdr, kLen, kOff, nullptr), &beyond.hdr);
  EXPECT_EQ(ztrebld(&root, &beyond2.hdr, kLen, kOff, nullptr), &beyond.hdr);
  EXPECT_EQ(find_text(&root, "AB  "), &a.hdr);
  text_node zeros = make("");
  // Zero bytes inside the key length are compared as they are. They neither end the key nor count
  // as blanks, so this probe misses the blank-padded "AB".
  std::memcpy(zeros.key, "AB\0\0", 4);
  EXPECT_EQ(ztre_find(&root, &zeros, kLen, kOff, nullptr), nullptr);
  EXPECT_EQ(find_text(&root, "ABCDzz"), &beyond.hdr);
}

TEST(ZtreDelete, ReplacementAndEdgeCases) {
  testing_support::part_host host;
  host_tree_node* root = nullptr;
  text_node only = make("K");
  ztrebld(&root, &only.hdr, kLen, kOff, nullptr);
  EXPECT_EQ(delete_text(&root, "Q"), nullptr);
  EXPECT_EQ(root, &only.hdr);
  EXPECT_EQ(delete_text(&root, "K"), &only.hdr);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(only.hdr.left, nullptr);
  EXPECT_EQ(only.hdr.right, nullptr);
  EXPECT_EQ(delete_text(&root, "K"), nullptr);

  // Root "D" with balance +1: its successor "E" takes its place.
  std::vector<text_node> n;
  // All nodes are made before the first insertion, since push_back may move the elements and links
  // into the old storage would dangle.
  for (const char* t : {"D", "B", "F", "E", "G"}) n.push_back(make(t));
  root = nullptr;
  for (auto& x : n) ztrebld(&root, &x.hdr, kLen, kOff, nullptr);
  ASSERT_EQ(root, &n[0].hdr);
  ASSERT_EQ(root->balance, 1);
  delete_text(&root, "D");
  EXPECT_EQ(key_of(root), "E   ");
  // Root "D" with balance -1 or 0: its predecessor takes its place.
  for (auto order : {std::vector<const char*>{"D", "B", "F", "A", "C"},
                     std::vector<const char*>{"D", "B", "F", "A", "C", "E", "G"}}) {
    std::vector<text_node> m;
    for (const char* t : order) m.push_back(make(t));
    root = nullptr;
    for (auto& x : m) ztrebld(&root, &x.hdr, kLen, kOff, nullptr);
    ASSERT_EQ(root, &m[0].hdr);
    delete_text(&root, "D");
    EXPECT_EQ(key_of(root), "C   ");
  }

  EXPECT_EQ(ztre_flatten(nullptr), nullptr);
  EXPECT_EQ(ztrebld(nullptr, &only.hdr, kLen, kOff, nullptr), nullptr);
  EXPECT_EQ(find_text(nullptr, "K"), nullptr);
  EXPECT_EQ(delete_text(nullptr, "K"), nullptr);
  EXPECT_EQ(ztre_delete(&root, nullptr, kLen, kOff, nullptr), nullptr);
  EXPECT_EQ(ztre_delete(&root, &only, 0, kOff, nullptr), nullptr) << "key length 0 without a routine";
}

TEST(ZtreFlatten, LeavesAListInKeyOrderBothWays) {
  std::mt19937 rng(7);
  std::vector<text_node> nodes(200);
  std::vector<std::string> keys;
  host_tree_node* root = nullptr;
  for (auto& x : nodes) {
    char text[8];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(rng() % 10000));
    x = make(text);
    // A rejected duplicate returns another node's address, so its key is not recorded and the
    // expected list holds each key once.
    if (ztrebld(&root, &x.hdr, kLen, kOff, nullptr) == &x.hdr) keys.emplace_back(text, kLen);
  }
  std::sort(keys.begin(), keys.end());
  // Flattening reuses the tree links: left leads to the next higher key and right to the one
  // before, with null at both ends. The nodes no longer form a tree afterwards, so the list is
  // followed from the returned head.
  host_tree_node* first = ztre_flatten(root);
  host_tree_node* n = first;
  std::vector<host_tree_node*> seen;
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(key_of(n), keys[i]);
    EXPECT_EQ(n->right, i > 0 ? seen.back() : nullptr);
    seen.push_back(n);
    n = n->left;
  }
  EXPECT_EQ(n, nullptr);
}

TEST(HostTrees, InsertFindFlattenAndModuleWalkAgree) {
  testing_support::part_host host;
  std::mt19937 gen(7);
  std::vector<rec> recs(600);
  std::map<std::string, rec*> ref;
  host_tree_node* root = nullptr;
  for (rec& r : recs) {
    char t[9];
    // The text is one letter, five digits and two blanks, eight bytes plus the terminator that
    // memcpy leaves out. 600 draws from 400 keys give at least 200 duplicates.
    std::snprintf(t, sizeof t, "K%05u  ", static_cast<unsigned>(gen() % 400));
    std::memcpy(r.text, t, 8);
    host_tree_node* got = host_tree_insert(&root, &r.node, 8, kTextOffset);
    auto [it, inserted] = ref.emplace(std::string(r.text, 8), &r);
    ASSERT_EQ(got, &it->second->node);
  }
  check_avl(root);
  rec probe{};
  std::memcpy(probe.text, ref.begin()->first.data(), 8);
  EXPECT_EQ(host_tree_find(root, &probe, 8, kTextOffset), &ref.begin()->second->node);
  std::vector<std::string> walked, expect;
  for (auto& [k, r] : ref) expect.push_back(k);
  for (host_tree_node* n = ZTREORD(root); n != nullptr; n = ZTREORD(root))
    walked.emplace_back(reinterpret_cast<rec*>(n)->text, 8);
  EXPECT_EQ(walked, expect);
  std::vector<std::string> flat;
  // Flattening comes last because it overwrites the links that the balance check, the search and
  // the module's walk need.
  for (host_tree_node* n = host_tree_flatten(root); n != nullptr; n = n->left)
    flat.emplace_back(reinterpret_cast<rec*>(n)->text, 8);
  EXPECT_EQ(flat, expect);
}

TEST(HostTrees, DoubleKeysOrderMissingValuesLowestByKind) {
  testing_support::part_host host;
  // Builds a NaN that carries the complement of the given byte in bits 40 to 47: 'B' is 0x42, its
  // complement 0xBD, giving 0xFFFFBD0000000000. Copying the bits with memcpy keeps the pattern
  // exact.
  auto kind = [](unsigned char c) {
    uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(static_cast<unsigned char>(~c)) << 40);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };
  rec recs[5] = {};
  // A plain "less than" is false for any NaN, so these keys need an order of their own. The
  // expected one is ascending by kind byte, 0x2D, 0x2E, 0x42, and then the numbers, with even
  // -1e300 above all three.
  double keys[5] = {2.5, kind('B'), -1e300, kind('.'), kind(0x2D)};
  host_tree_node* root = nullptr;
  for (int i = 0; i < 5; ++i) {
    recs[i].key = keys[i];
    // Each insertion must return its own node, so the three NaN keys count as different from one
    // another and not as duplicates.
    ASSERT_EQ(host_tree_insert(&root, &recs[i].node, -1, kKeyOffset), &recs[i].node);
  }
  std::vector<rec*> order;
  for (host_tree_node* n = host_tree_flatten(root); n != nullptr; n = n->left) order.push_back(reinterpret_cast<rec*>(n));
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], &recs[4]);  // ._
  EXPECT_EQ(order[1], &recs[3]);  // .
  EXPECT_EQ(order[2], &recs[1]);  // .B
  EXPECT_EQ(order[3], &recs[2]);
  EXPECT_EQ(order[4], &recs[0]);
}

}  // namespace
