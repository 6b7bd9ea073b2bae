// Every tree interface of both sides driven by one sequence of insertions,
// repeats, deletions and lookups, at every key length from 1 to 33, against
// std::multimap: the holder of a key is the first node inserted with it, and
// a walk meets each held key once, in unsigned byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/host/trees.h"
#include "host/kernel/kernel_ext.h"
#include "support/module_host.h"
#include "util/ztre.h"

namespace {

constexpr int kKeyRoom = 40;

// The node header, then the key.
struct node {
  host_tree_node tree;
  char key[kKeyRoom];
};
constexpr int32_t kKeyOffset = offsetof(node, key);

node* as_node(void* header) { return reinterpret_cast<node*>(header); }

std::vector<node*> module_walk(host_tree_node* root) {
  std::vector<node*> out;
  for (host_tree_node* n = ZTREORD(root); n != nullptr; n = ZTREORD(root)) out.push_back(as_node(n));
  return out;
}

// One interface over records of one key length.
struct tree_under_test {
  virtual ~tree_under_test() = default;
  virtual node* insert(node* n) = 0;  // the holder of n's key
  virtual node* find(const node* probe) = 0;
  virtual bool can_delete() const { return false; }
  virtual node* erase(const node*) { return nullptr; }
  virtual std::vector<node*> walk() = 0;
  // The root, for the balance check, where the interface shows it.
  virtual const host_tree_node* root() const { return nullptr; }
};

struct ztre_tree : tree_under_test {
  int32_t length;
  ztre_compare_fn compare;
  bool deletes;
  host_tree_node* top = nullptr;
  ztre_tree(int32_t l, ztre_compare_fn c, bool d = false) : length(l), compare(c), deletes(d) {}
  node* insert(node* n) override { return as_node(ztrebld(&top, &n->tree, length, kKeyOffset, compare)); }
  node* find(const node* p) override { return as_node(ztre_find(&top, p, length, kKeyOffset, compare)); }
  bool can_delete() const override { return deletes; }
  node* erase(const node* p) override { return as_node(ztre_delete(&top, p, length, kKeyOffset, compare)); }
  std::vector<node*> walk() override { return module_walk(top); }
  const host_tree_node* root() const override { return top; }
};

// The host's keyed-tree service, walked by the module as the observation
// reader does.
struct keyed_tree : tree_under_test {
  int32_t length;
  host_tree_node* top = nullptr;
  explicit keyed_tree(int32_t l) : length(l) {}
  node* insert(node* n) override { return as_node(host_tree_insert(&top, &n->tree, length, kKeyOffset)); }
  node* find(const node* p) override { return as_node(host_tree_find(top, p, length, kKeyOffset)); }
  std::vector<node*> walk() override { return module_walk(top); }
  const host_tree_node* root() const override { return top; }
};

struct extension_tree : tree_under_test {
  host_tree_extension* trees;
  host_ext_tree* t;
  explicit extension_tree(int32_t l) {
    trees = reinterpret_cast<host_tree_extension*>(host::kernel::kernel_extension()->load_extension(u"qzeavl", 6));
    const host_tree_attributes bytes{l, kKeyOffset, 1, 1};
    t = trees->create(trees, &bytes);
  }
  ~extension_tree() override { trees->destroy(t); }
  node* insert(node* n) override { return as_node(trees->insert(t, &n->tree)); }
  node* find(const node* p) override { return as_node(trees->find(t, p->key)); }
  std::vector<node*> walk() override {
    std::vector<node*> out;
    for (host_tree_node* n = trees->first(t); n != nullptr; n = trees->next(t, n)) out.push_back(as_node(n));
    return out;
  }
};

// Height, with the balance field and the AVL bound checked on the way.
int checked_height(const host_tree_node* n, bool* ok) {
  if (n == nullptr) return 0;
  const int l = checked_height(n->left, ok);
  const int r = checked_height(n->right, ok);
  if (n->balance != r - l || r - l > 1 || l - r > 1) *ok = false;
  return 1 + std::max(l, r);
}

struct interface_case {
  const char* name;
  std::function<std::unique_ptr<tree_under_test>(int32_t)> make;
};

const interface_case kInterfaces[] = {
    {"ztre, byte keys", [](int32_t l) { return std::make_unique<ztre_tree>(l, nullptr); }},
    {"ztre, byte compare routine", [](int32_t l) { return std::make_unique<ztre_tree>(l, &ztre_byte_compare); }},
    {"keyed-tree service", [](int32_t l) { return std::make_unique<keyed_tree>(l); }},
    {"tree extension", [](int32_t l) { return std::make_unique<extension_tree>(l); }},
    {"ztre, with deletions", [](int32_t l) { return std::make_unique<ztre_tree>(l, nullptr, true); }},
};

enum class op { insert, find, erase };

// Keys from a small alphabet so that repeats are common, with bytes above
// 0x7f (an unsigned order) and keys that differ only in their last byte.
// Bytes past the key length are noise every interface must ignore.
void fill_key(node* n, int32_t length, std::mt19937& rng) {
  static const char alphabet[] = {'A', 'B', ' ', '\x80', '\xff'};
  for (int i = 0; i < kKeyRoom; ++i) n->key[i] = static_cast<char>(rng());
  for (int32_t i = 0; i < length; ++i) n->key[i] = i + 2 < length ? 'A' : alphabet[rng() % 5];
  if (rng() % 4 == 0) n->key[rng() % length] = alphabet[rng() % 5];
}

void run_sequence(const interface_case& c, int32_t length) {
  SCOPED_TRACE(std::string(c.name) + ", key length " + std::to_string(length));
  std::unique_ptr<tree_under_test> tree = c.make(length);
  std::mt19937 rng(static_cast<uint32_t>(1000 + length));
  std::vector<std::unique_ptr<node>> nodes;
  std::multimap<std::string, node*> ref;
  auto key_of = [length](const node* n) { return std::string(n->key, static_cast<size_t>(length)); };
  for (int step = 0; step < 600; ++step) {
    const uint32_t r = rng() % 10;
    const op o = r < 6 ? op::insert : r < 8 ? op::find : op::erase;
    auto probe = std::make_unique<node>();
    fill_key(probe.get(), length, rng);
    const std::string k = key_of(probe.get());
    auto held = ref.lower_bound(k);  // the first node inserted with the key
    node* expect = held == ref.end() || held->first != k ? nullptr : held->second;
    if (o == op::insert) {
      node* got = tree->insert(probe.get());
      ASSERT_EQ(got, expect != nullptr ? expect : probe.get()) << "insert at step " << step;
      ref.emplace(k, probe.get());
      nodes.push_back(std::move(probe));
    } else if (o == op::find) {
      ASSERT_EQ(tree->find(probe.get()), expect) << "find at step " << step;
    } else if (tree->can_delete()) {
      ASSERT_EQ(tree->erase(probe.get()), expect) << "delete at step " << step;
      ref.erase(k);
    }
  }
  if (tree->root() != nullptr) {
    bool balanced = true;
    checked_height(tree->root(), &balanced);
    EXPECT_TRUE(balanced);
  }
  std::vector<node*> expect_order;
  for (auto it = ref.begin(); it != ref.end(); it = ref.upper_bound(it->first)) expect_order.push_back(it->second);
  EXPECT_EQ(tree->walk(), expect_order);
}

TEST(TreeInterfaces, OneSequenceMatchesAMultimapAtEveryKeyLength) {
  testing_support::part_host host;
  for (const interface_case& c : kInterfaces)
    for (int32_t length = 1; length <= 33; ++length) ASSERT_NO_FATAL_FAILURE(run_sequence(c, length));
}

}  // namespace
