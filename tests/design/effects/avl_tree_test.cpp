#include "design/avl_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The shape the level union uses: header, an ordinal, then the key.
struct test_node {
  avl_node hdr;
  uint32_t ordinal;
  char key[6];
};
constexpr size_t kOff = offsetof(test_node, key);
constexpr size_t kLen = 4;  // the last two key bytes lie beyond the key

test_node make(const char* text) {
  test_node n{};
  std::memset(n.key, ' ', sizeof n.key);
  std::memcpy(n.key, text, std::min(std::strlen(text), sizeof n.key));
  return n;
}
std::string key_of(const avl_node* n) {
  return std::string(reinterpret_cast<const test_node*>(n)->key, kLen);
}
bool thread(uintptr_t l) { return l & 1; }
avl_node* target(uintptr_t l) { return reinterpret_cast<avl_node*>(l & ~uintptr_t{1}); }

// Returns the height and checks order, balance fields, AVL balance and that
// every real link is distinct from a thread.
int check_subtree(avl_node* n, std::vector<avl_node*>& inorder) {
  int hl = 0, hr = 0;
  if (!thread(n->left)) {
    EXPECT_LT(key_of(target(n->left)), key_of(n));
    hl = check_subtree(target(n->left), inorder);
  }
  inorder.push_back(n);
  if (!thread(n->right)) {
    EXPECT_GT(key_of(target(n->right)), key_of(n));
    hr = check_subtree(target(n->right), inorder);
  }
  EXPECT_EQ(n->balance, hr - hl) << key_of(n);
  EXPECT_LE(std::abs(hr - hl), 1) << key_of(n);
  return 1 + std::max(hl, hr);
}

// Full check of the tree against the expected keys: structure, then the
// threads (each points to the in-order neighbour) and both walks.
void check_tree(avl_node* root, const std::map<std::string, test_node*>& expected) {
  std::vector<avl_node*> inorder;
  if (root != nullptr) check_subtree(root, inorder);
  ASSERT_EQ(inorder.size(), expected.size());
  size_t i = 0;
  for (const auto& [k, n] : expected) {
    ASSERT_EQ(inorder[i], &n->hdr) << k;
    ++i;
  }
  for (size_t j = 0; j < inorder.size(); ++j) {
    avl_node* n = inorder[j];
    if (thread(n->left)) {
      EXPECT_EQ(n->left, j == 0 ? 1u : reinterpret_cast<uintptr_t>(inorder[j - 1]) | 1);
    }
    if (thread(n->right)) {
      EXPECT_EQ(n->right, j + 1 == inorder.size() ? 1u : reinterpret_cast<uintptr_t>(inorder[j + 1]) | 1);
    }
    EXPECT_EQ(avl_next(n), j + 1 < inorder.size() ? inorder[j + 1] : nullptr);
    EXPECT_EQ(avl_prev(n), j > 0 ? inorder[j - 1] : nullptr);
    EXPECT_EQ(avl_first(n), inorder.front());
    EXPECT_EQ(avl_last(n), inorder.back());
  }
}

TEST(AvlTree, RandomInsertionsAndDeletionsMatchAnOrderedMap) {
  std::mt19937 rng(20261215);
  std::vector<test_node> nodes(400);
  std::map<std::string, test_node*> expected;
  avl_node* root = nullptr;
  for (int step = 0; step < 3000; ++step) {
    char text[8];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(rng() % 300));
    const std::string k(text, kLen);
    if (rng() % 3 != 0) {
      test_node* fresh = &nodes[step % nodes.size()];
      if (std::any_of(expected.begin(), expected.end(),
                                                [&](auto& e) { return e.second == fresh; })) {
        continue;  // that node is still in the tree
      }
      *fresh = make(text);
      avl_node* got = avl_insert(&root, &fresh->hdr, kOff, kLen);
      auto it = expected.find(k);
      if (it == expected.end()) {
        ASSERT_EQ(got, &fresh->hdr);
        expected[k] = fresh;
      } else {
        ASSERT_EQ(got, &it->second->hdr);
      }
    } else {
      avl_node* got = avl_delete(&root, text, kOff, kLen);
      auto it = expected.find(k);
      if (it == expected.end()) {
        ASSERT_EQ(got, nullptr);
      } else {
        ASSERT_EQ(got, &it->second->hdr);
        EXPECT_EQ(got->left, 0u);
        EXPECT_EQ(got->right, 0u);
        expected.erase(it);
      }
    }
    ASSERT_NO_FATAL_FAILURE(check_tree(root, expected)) << "step " << step;
    for (const auto& [key, n] : expected) ASSERT_EQ(avl_find(root, key.data(), kOff, kLen), &n->hdr);
  }
}

TEST(AvlTree, SortedInsertionsStayBalancedAndDrainToEmpty) {
  std::vector<test_node> nodes(1000);
  std::map<std::string, test_node*> expected;
  avl_node* root = nullptr;
  for (size_t i = 0; i < nodes.size(); ++i) {
    char text[24];
    std::snprintf(text, sizeof text, "%04zu", i);
    nodes[i] = make(text);
    avl_insert(&root, &nodes[i].hdr, kOff, kLen);
    expected[std::string(text, kLen)] = &nodes[i];
  }
  std::vector<avl_node*> inorder;
  EXPECT_LE(check_subtree(root, inorder), 15);  // 1.44 log2(1001)
  for (size_t i = nodes.size(); i-- > 0;) {
    ASSERT_EQ(avl_delete(&root, nodes[i].key, kOff, kLen), &nodes[i].hdr);
    expected.erase(std::string(nodes[i].key, kLen));
    if (i % 97 == 0) {
      ASSERT_NO_FATAL_FAILURE(check_tree(root, expected));
    }
  }
  EXPECT_EQ(root, nullptr);
}

TEST(AvlTree, EqualKeysAndKeyLength) {
  test_node a = make("AB"), a_again = make("AB"), a_blank = make("AB "), beyond = make("ABCDxx"),
            beyond2 = make("ABCDyy");
  avl_node* root = nullptr;
  ASSERT_EQ(avl_insert(&root, &a.hdr, kOff, kLen), &a.hdr);
  const test_node before = a;
  a_again.hdr.left = 12345;  // links of the rejected node stay as given
  EXPECT_EQ(avl_insert(&root, &a_again.hdr, kOff, kLen), &a.hdr);
  EXPECT_EQ(a_again.hdr.left, 12345u);
  EXPECT_EQ(std::memcmp(&before, &a, sizeof a), 0);
  EXPECT_EQ(root, &a.hdr);
  // Blank padding is the caller's: "AB" padded equals "AB " padded.
  EXPECT_EQ(avl_insert(&root, &a_blank.hdr, kOff, kLen), &a.hdr);
  // Bytes beyond the key length do not count; trailing blanks inside it do.
  ASSERT_EQ(avl_insert(&root, &beyond.hdr, kOff, kLen), &beyond.hdr);
  EXPECT_EQ(avl_insert(&root, &beyond2.hdr, kOff, kLen), &beyond.hdr);
  EXPECT_EQ(avl_find(root, "AB  ", kOff, kLen), &a.hdr);
  EXPECT_EQ(avl_find(root, "AB\0\0", kOff, kLen), nullptr);
  EXPECT_EQ(avl_find(root, "ABCDzz", kOff, kLen), &beyond.hdr);
}

TEST(AvlTree, DeletionReplacementAndEdgeCases) {
  avl_node* root = nullptr;
  test_node only = make("K");
  avl_insert(&root, &only.hdr, kOff, kLen);
  EXPECT_EQ(avl_delete(&root, "Q   ", kOff, kLen), nullptr);
  EXPECT_EQ(root, &only.hdr);
  EXPECT_EQ(avl_delete(&root, only.key, kOff, kLen), &only.hdr);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(only.hdr.left, 0u);
  EXPECT_EQ(only.hdr.right, 0u);
  EXPECT_EQ(avl_delete(&root, "K   ", kOff, kLen), nullptr);

  // Root "D" with balance +1: its successor "E" takes its place.
  std::vector<test_node> n;
  for (const char* t : {"D", "B", "F", "E", "G"}) n.push_back(make(t));
  root = nullptr;
  for (auto& x : n) avl_insert(&root, &x.hdr, kOff, kLen);
  ASSERT_EQ(root, &n[0].hdr);
  ASSERT_EQ(root->balance, 1);
  avl_delete(&root, "D   ", kOff, kLen);
  EXPECT_EQ(key_of(root), "E   ");
  // Root "D" with balance -1 or 0: its predecessor takes its place.
  for (auto order : {std::vector<const char*>{"D", "B", "F", "A", "C"},
                     std::vector<const char*>{"D", "B", "F", "A", "C", "E", "G"}}) {
    std::vector<test_node> m;
    for (const char* t : order) m.push_back(make(t));
    root = nullptr;
    for (auto& x : m) avl_insert(&root, &x.hdr, kOff, kLen);
    ASSERT_EQ(root, &m[0].hdr);
    avl_delete(&root, "D   ", kOff, kLen);
    EXPECT_EQ(key_of(root), "C   ");
  }

  EXPECT_EQ(avl_first(nullptr), nullptr);
  EXPECT_EQ(avl_last(nullptr), nullptr);
  EXPECT_EQ(avl_next(nullptr), nullptr);
  EXPECT_EQ(avl_prev(nullptr), nullptr);
  EXPECT_EQ(avl_flatten(nullptr), nullptr);
  EXPECT_EQ(avl_insert(nullptr, &only.hdr, kOff, kLen), nullptr);
  EXPECT_EQ(avl_find(nullptr, "K   ", kOff, kLen), nullptr);
}

TEST(AvlTree, FlattenLeavesAListInKeyOrder) {
  std::mt19937 rng(7);
  std::vector<test_node> nodes(200);
  std::vector<std::string> keys;
  avl_node* root = nullptr;
  for (auto& x : nodes) {
    char text[8];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(rng() % 10000));
    x = make(text);
    if (avl_insert(&root, &x.hdr, kOff, kLen) == &x.hdr) keys.emplace_back(text, kLen);
  }
  std::sort(keys.begin(), keys.end());
  avl_node* first = avl_flatten(root);
  avl_node* n = first;
  std::vector<avl_node*> seen;
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(key_of(n), keys[i]);
    EXPECT_TRUE(thread(n->left) && thread(n->right));
    seen.push_back(n);
    n = avl_next(n);
  }
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(avl_last(first), seen.back());
  EXPECT_EQ(avl_first(seen.back()), first);
  for (size_t i = seen.size(); i-- > 1;) EXPECT_EQ(avl_prev(seen[i]), seen[i - 1]);
  EXPECT_EQ(avl_prev(first), nullptr);
}

}  // namespace
