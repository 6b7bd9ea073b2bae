/*
 * Inserts, finds, deletes and walks nodes in height-balanced trees that are linked through headers
 * inside the callers' records. Every search goes through compare_keys, so a tree must be used with
 * the same key length, offset and compare routine throughout. Insertion and deletion change the
 * links first, then correct the balances, and both call restore where a node has become two levels
 * heavier on one side. A walk keeps its state in a pool block hung on the root's left link, so the
 * other routines must not touch the tree until the walk has ended.
 */
#include "util/ztre.h"

#include <cstring>

#include "frame/host/core.h"

namespace {

// At most this many nodes on one root-to-leaf path of a walk.
constexpr int kWalkSlots = 961;
constexpr uint32_t kWalkBlockFlags = 0x2004;

// The state of one walk. The root's left link holds its address until ztreord_end puts the real
// link back.
struct walk_block {
  host_tree_node copy;  // stands in for the root while the walk is active
  host_tree_node* slots[kWalkSlots];  // slot 0 stays null: the empty-stack sentinel
  // Points at the node returned last, or at slot 0 when the stack is empty.
  host_tree_node** top;
};

// A compare routine takes precedence over the key length. The double branch copies the values out
// because the offset need not be aligned for a double.
int compare_keys(const void* record, const host_tree_node* node, int32_t length, int32_t offset,
                 ztre_compare_fn compare) {
  if (compare != nullptr) return compare(record, node, length, offset);
  if (length > 0) return ztre_byte_compare(record, node, length, offset);
  double a, b;
  std::memcpy(&a, static_cast<const char*>(record) + offset, sizeof a);
  std::memcpy(&b, reinterpret_cast<const char*>(node) + offset, sizeof b);
  double d = a - b;
  if (d > 0) return 1;
  if (d == 0) return 0;
  return -1;  // smaller, or a difference that is not a number
}

// The child on a side: -1 left (smaller keys), +1 right.
host_tree_node*& child(host_tree_node* n, int side) { return side < 0 ? n->left : n->right; }

// Lifts the child on `side` above n, keeping key order. That child must exist. Balances and the
// link from above are left to the caller.
host_tree_node* rotate(host_tree_node* n, int side) {
  host_tree_node* c = child(n, side);
  child(n, side) = child(c, -side);
  child(c, -side) = n;
  return c;
}

// Restores a node two levels heavier on `side`; returns the subtree's new top
// and says whether the subtree kept its height (only after a deletion, when
// the heavy child was even).
host_tree_node* restore(host_tree_node* n, int side, bool* height_kept) {
  const auto lean = static_cast<int16_t>(side);
  host_tree_node* c = child(n, side);
  *height_kept = false;
  // The heavy child leans outward or is even, so one rotation is enough. With side 1 and child
  // balance 1, both nodes end at 0; with child balance 0, n ends at 1 and the child at -1.
  if (c->balance != -lean) {
    host_tree_node* top = rotate(n, side);
    if (c->balance == 0) {
      n->balance = lean;
      c->balance = static_cast<int16_t>(-lean);
      *height_kept = true;
    } else {
      n->balance = 0;
      c->balance = 0;
    }
    return top;
  }
  // The heavy child leans inward, so its inner child g rises two levels and its subtrees are split
  // between n and c. With side 1 and g at 1, n receives g's shorter left subtree and ends at -1,
  // while c ends at 0.
  host_tree_node* g = child(c, -side);
  child(n, side) = rotate(c, -side);
  host_tree_node* top = rotate(n, side);
  n->balance = static_cast<int16_t>(g->balance == lean ? -lean : 0);
  c->balance = static_cast<int16_t>(g->balance == -lean ? lean : 0);
  g->balance = 0;
  return top;
}

// A deletion's way down: each node passed and the side taken from it. An AVL
// tree deeper than this cannot fit in memory.
constexpr int kPathSlots = 91;
struct path_step {
  host_tree_node* node;
  int side;
};

// Puts `n` where the node below path[depth - 1] (the root at depth 0) was.
void link_below(host_tree_node** root, const path_step* path, int depth, host_tree_node* n) {
  // Depth counts the recorded steps above the place, so depth 0 has no parent and the root pointer
  // itself changes.
  if (depth == 0)
    *root = n;
  else
    child(path[depth - 1].node, path[depth - 1].side) = n;
}

void replace_child(host_tree_node** root, host_tree_node* parent, host_tree_node* old_child,
                   host_tree_node* new_child) {
  if (parent == nullptr)
    *root = new_child;
  else if (parent->left == old_child)
    parent->left = new_child;
  else
    parent->right = new_child;
}

}  // namespace

int ztre_byte_compare(const void* record, const void* node, int32_t length, int32_t offset) {
  if (length <= 0) return 0;
  return std::memcmp(static_cast<const char*>(record) + offset, static_cast<const char*>(node) + offset,
                     static_cast<size_t>(length));
}

// Here the offset locates a pointer in each record, and length counts the bytes of the texts
// pointed to, so both texts must have at least that many.
int ztre_pointed_compare(const void* record, const void* node, int32_t length, int32_t offset) {
  if (length <= 0) return 0;
  const char *a, *b;
  std::memcpy(&a, static_cast<const char*>(record) + offset, sizeof a);
  std::memcpy(&b, static_cast<const char*>(node) + offset, sizeof b);
  return std::memcmp(a, b, static_cast<size_t>(length));
}

host_tree_node* ztrebld(host_tree_node** root, host_tree_node* node, int32_t key_length, int32_t key_offset,
                        ztre_compare_fn compare) {
  if (root == nullptr || node == nullptr || (compare == nullptr && key_length == 0)) return nullptr;
  host_tree_node* t = *root;
  if (t == nullptr) {
    node->left = node->right = nullptr;
    node->balance = 0;
    *root = node;
    return node;
  }
  // The critical node is the last one on the path with a nonzero balance, or the root if there is
  // none. Nodes above it keep their balance, because its subtree ends up no taller than before.
  host_tree_node* critical = t;
  host_tree_node* critical_parent = nullptr;
  host_tree_node* parent = nullptr;
  int c = 0;
  for (host_tree_node* p = t; p != nullptr;) {
    c = compare_keys(node, p, key_length, key_offset, compare);
    if (c == 0) return p;
    if (p->balance != 0) {
      critical = p;
      critical_parent = parent;
    }
    parent = p;
    p = c < 0 ? p->left : p->right;
  }
  node->left = node->right = nullptr;
  node->balance = 0;
  if (c < 0)
    parent->left = node;
  else
    parent->right = node;

  // Second pass: the nodes below the critical one lean towards the new key.
  int side = compare_keys(node, critical, key_length, key_offset, compare);
  for (host_tree_node* p = critical;;) {
    // Every node below the critical one was even, so the new leaf makes it lean one way. The
    // critical node's own balance is settled after the loop, once the side is known.
    int cc = p == critical ? side : compare_keys(node, p, key_length, key_offset, compare);
    if (cc == 0) {
      if (p == node) break;
      host_internal_error("ztrebld: invalid compare");
      return nullptr;
    }
    if (p != critical) p->balance = static_cast<int16_t>(cc < 0 ? -1 : 1);
    p = cc < 0 ? p->left : p->right;
    if (p == node) break;
    if (p == nullptr) {
      host_internal_error("ztrebld: invalid compare");
      return nullptr;
    }
  }

  const int16_t s = static_cast<int16_t>(side < 0 ? -1 : 1);
  // A zero here means the whole path was even, so the critical node is the root and the tree grows
  // by one level.
  if (critical->balance == 0) {
    critical->balance = s;
  } else if (critical->balance == -s) {
    critical->balance = 0;
  } else {
    // The flag is ignored: after an insertion the heavy child always leans, so the subtree returns
    // to its former height.
    bool height_kept;
    host_tree_node* top = restore(critical, s, &height_kept);
    replace_child(root, critical_parent, critical, top);
  }
  return node;
}

host_tree_node* ztre_find(host_tree_node** root, const void* probe, int32_t key_length, int32_t key_offset,
                          ztre_compare_fn compare) {
  if (root == nullptr || probe == nullptr || (compare == nullptr && key_length == 0)) return nullptr;
  for (host_tree_node* p = *root; p != nullptr;) {
    int c = compare_keys(probe, p, key_length, key_offset, compare);
    if (c == 0) return p;
    p = c < 0 ? p->left : p->right;
  }
  return nullptr;
}

host_tree_node* ztre_delete(host_tree_node** root, const void* probe, int32_t key_length, int32_t key_offset,
                            ztre_compare_fn compare) {
  if (root == nullptr || probe == nullptr || (compare == nullptr && key_length == 0)) return nullptr;
  path_step path[kPathSlots];
  int depth = 0;
  host_tree_node* p = *root;
  for (;;) {
    if (p == nullptr) return nullptr;
    const int c = compare_keys(probe, p, key_length, key_offset, compare);
    if (c == 0) break;
    path[depth] = {p, c < 0 ? -1 : 1};
    p = child(p, path[depth++].side);
  }

  const int at = depth;
  if (p->left != nullptr && p->right != nullptr) {
    // The neighbour on the taller side takes the node's place, which keeps
    // the rebalancing short.
    const int side = p->balance > 0 ? 1 : -1;
    // The path must also cover the descent to the replacement, since the level is lost where that
    // node is taken out.
    path[depth++] = {p, side};
    host_tree_node* r = child(p, side);
    while (child(r, -side) != nullptr) {
      path[depth++] = {r, -side};
      r = child(r, -side);
    }
    // This comes before p's links are copied. When r is p's direct child it changes p's own link,
    // and copying first would make r its own child.
    link_below(root, path, depth, child(r, side));
    r->left = p->left;
    r->right = p->right;
    r->balance = p->balance;
    // The recorded step must name r, because rebalancing goes on through this place and p is no
    // longer in the tree.
    path[at].node = r;
    link_below(root, path, at, r);
  } else {
    link_below(root, path, at, p->left != nullptr ? p->left : p->right);
  }

  // Up the path: each step's side has lost a level.
  while (depth > 0) {
    const path_step& st = path[--depth];
    host_tree_node* a = st.node;
    // An even node now leans the other way but keeps its height, so nothing above changes.
    if (a->balance == 0) {
      a->balance = static_cast<int16_t>(-st.side);
      break;
    }
    // The taller side shrank, so the node is even but one level lower, and its parent must be
    // looked at too.
    if (a->balance == st.side) {
      a->balance = 0;
      continue;
    }
    bool kept;
    link_below(root, path, depth, restore(a, -st.side, &kept));
    if (kept) break;
  }
  p->left = p->right = nullptr;
  return p;
}

host_tree_node* ztre_flatten(host_tree_node* root) {
  // Right rotations turn the tree into a chain along the right links, without
  // a stack; one more pass links it both ways.
  host_tree_node head{};
  head.right = root;
  // Tail is the last node already in order. A root 2 with children 1 and 3 is first turned to put
  // 1 on top, then the loop follows 1, 2, 3 along the right links.
  for (host_tree_node *tail = &head, *rest = root; rest != nullptr;) {
    if (rest->left == nullptr) {
      tail = rest;
      rest = rest->right;
    } else {
      host_tree_node* up = rest->left;
      rest->left = up->right;
      up->right = rest;
      rest = up;
      tail->right = up;
    }
  }
  host_tree_node* previous = nullptr;
  for (host_tree_node* n = head.right; n != nullptr;) {
    host_tree_node* next = n->right;
    n->left = next;
    n->right = previous;
    previous = n;
    n = next;
  }
  return head.right;
}

host_tree_node* ZTREORD(host_tree_node* root) {
  if (root == nullptr) return nullptr;
  walk_block* b;
  host_tree_node* start;
  // The special balance value marks an active walk, which tells a first call from a later one.
  if (root->balance != hostabi::kTreeWalkActive) {
    host_pool* pool = g_module.host->pool;
    b = static_cast<walk_block*>(pool_allocate(pool, sizeof(walk_block), kWalkBlockFlags));
    if (b == nullptr) return nullptr;
    b->copy.left = root->left;
    b->copy.right = root->right;
    b->copy.balance = root->balance;
    root->balance = hostabi::kTreeWalkActive;
    root->left = reinterpret_cast<host_tree_node*>(b);
    b->slots[0] = nullptr;
    b->top = &b->slots[0];
    start = &b->copy;
  } else {
    b = reinterpret_cast<walk_block*>(root->left);
    // The node returned last is read again here for its right link, so the caller must keep it
    // intact until the next call.
    host_tree_node* popped = *b->top;
    if (b->top != &b->slots[0]) --b->top;
    start = popped != nullptr ? popped->right : nullptr;
  }
  // Stacks the left edge of the subtree, leaving its smallest key on top. For a root 2 with
  // children 1 and 3, the first call stacks 2 and 1 and returns 1; the next pops 1 and returns 2.
  for (host_tree_node* p = start; p != nullptr; p = p->left) {
    if (b->top == &b->slots[kWalkSlots - 1]) {
      host_internal_error("ZTREORD: overflow stack");
      b->top = &b->slots[0];
      break;
    }
    *++b->top = p;
  }
  if (b->top == &b->slots[0]) {
    ztreord_end(root);
    return nullptr;
  }
  host_tree_node* t = *b->top;
  // The stack holds the copy in the root's place, so the caller is given the real root instead.
  return t == &b->copy ? root : t;
}

void ztreord_end(host_tree_node* root) {
  if (root == nullptr || root->balance != hostabi::kTreeWalkActive) return;
  walk_block* b = reinterpret_cast<walk_block*>(root->left);
  // Only the left link and the balance were overwritten, so the right link needs no restoring.
  // Both are read before the block is released.
  root->left = b->copy.left;
  root->balance = b->copy.balance;
  host_pool* pool = g_module.host->pool;
  pool->release(pool, b, 0, 4);
}
