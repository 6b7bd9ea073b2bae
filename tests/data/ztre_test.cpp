// ztre trees against std::map, the walk's early end, and trees built by the
// host's keyed-tree service walked by the module.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "frame/host/trees.h"
#include "support/module_host.h"
#include "util/ztre.h"

namespace {

struct rec {
  host_tree_node node;
  double key;   // offset 24
  char text[8];  // offset 32
};
constexpr int32_t kKeyOffset = offsetof(rec, key);
constexpr int32_t kTextOffset = offsetof(rec, text);

int height(const host_tree_node* n) {
  if (n == nullptr) return 0;
  return 1 + std::max(height(n->left), height(n->right));
}

// Checks the AVL invariants and the balance fields; returns the height.
int check_avl(const host_tree_node* n) {
  if (n == nullptr) return 0;
  int l = check_avl(n->left), r = check_avl(n->right);
  EXPECT_LE(std::abs(r - l), 1);
  EXPECT_EQ(n->balance, r - l);
  return 1 + std::max(l, r);
}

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
    r.key = dist(gen);
    host_tree_node* got = ztrebld(&root, &r.node, -1, kKeyOffset, nullptr);
    auto [it, inserted] = ref.emplace(r.key, &r);
    ASSERT_EQ(got, &it->second->node) << "key " << r.key;
    EXPECT_EQ(inserted, got == &r.node);
  }
  check_avl(root);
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
    recs[i].key = (i * 7) % 20;
    ztrebld(&root, &recs[i].node, -1, kKeyOffset, nullptr);
  }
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
  EXPECT_EQ(walk(root).size(), 20u);
}

TEST(Ztre, NestedWalksOfDifferentTrees) {
  testing_support::part_host host;
  rec outer[3] = {}, inner[4] = {};
  host_tree_node *ro = nullptr, *ri = nullptr;
  for (int i = 0; i < 3; ++i) outer[i].key = 3 - i, ztrebld(&ro, &outer[i].node, -1, kKeyOffset, nullptr);
  for (int i = 0; i < 4; ++i) inner[i].key = i * 10, ztrebld(&ri, &inner[i].node, -1, kKeyOffset, nullptr);
  int pairs = 0;
  for (host_tree_node* o = ZTREORD(ro); o != nullptr; o = ZTREORD(ro)) pairs += static_cast<int>(walk(ri).size());
  EXPECT_EQ(pairs, 12);
}

TEST(Ztre, InconsistentCompareIsReported) {
  testing_support::part_host host;
  static int calls;
  calls = 0;
  // Says "greater" on the descent, then "equal" on the second pass.
  auto flaky = [](const void*, const void*, int32_t, int32_t) -> int { return ++calls <= 2 ? 1 : 0; };
  rec a{}, b{}, c{};
  host_tree_node* root = nullptr;
  ztrebld(&root, &a.node, 8, kTextOffset, nullptr);
  calls = 100;
  auto greater = [](const void*, const void*, int32_t, int32_t) -> int { return 1; };
  ztrebld(&root, &b.node, 8, kTextOffset, greater);
  calls = 0;
  EXPECT_EQ(ztrebld(&root, &c.node, 8, kTextOffset, flaky), nullptr);
  bool noted = false;
  for (const std::string& l : host.log_lines()) noted = noted || l.find("ztrebld: invalid compare") != std::string::npos;
  EXPECT_TRUE(noted);
}

TEST(HostTrees, InsertFindFlattenAndModuleWalkAgree) {
  testing_support::part_host host;
  std::mt19937 gen(7);
  std::vector<rec> recs(600);
  std::map<std::string, rec*> ref;
  host_tree_node* root = nullptr;
  for (rec& r : recs) {
    char t[9];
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
  for (host_tree_node* n = host_tree_flatten(root); n != nullptr; n = n->left)
    flat.emplace_back(reinterpret_cast<rec*>(n)->text, 8);
  EXPECT_EQ(flat, expect);
}

TEST(HostTrees, DoubleKeysOrderMissingValuesLowestByKind) {
  testing_support::part_host host;
  auto kind = [](unsigned char c) {
    uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(static_cast<unsigned char>(~c)) << 40);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };
  rec recs[5] = {};
  double keys[5] = {2.5, kind('B'), -1e300, kind('.'), kind(0x2D)};
  host_tree_node* root = nullptr;
  for (int i = 0; i < 5; ++i) {
    recs[i].key = keys[i];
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
