/*
 * Keeps caller-owned nodes in key order in a height-balanced tree whose unused child links point
 * to in-order neighbours. Insert and delete walk down from the root, recording each node passed
 * with the side taken in bit 0, then relink and climb that path to correct the balances, handing a
 * two-level lean to the shared rebalancing. The stepping functions read only links, so they work
 * on a flattened list as well. Keyed calls on one tree must all use the same key offset and
 * length, and nodes must lie at even addresses because bit 0 of a link is a tag.
 */
#include "design/avl_tree.h"

#include <cstring>

#include "util/ztre_balance.h"

namespace {

// Far above the height of any AVL tree that fits in memory.
constexpr int kAvlMaxDepth = 91;
// A null address with the thread bit set, so link_node turns it into null.
constexpr uintptr_t kEmptyThread = 1;

bool is_thread(uintptr_t link) { return (link & 1) != 0; }
avl_node* link_node(uintptr_t link) { return reinterpret_cast<avl_node*>(link & ~uintptr_t{1}); }
uintptr_t real_link(avl_node* n) { return reinterpret_cast<uintptr_t>(n); }
uintptr_t thread_to(avl_node* n) { return reinterpret_cast<uintptr_t>(n) | 1; }

// memcmp orders by unsigned bytes, not by numeric value: on a little-endian machine an integer key
// of 256 (00 01) sorts before 1 (01 00).
int compare_key(const void* key, const avl_node* n, size_t off, size_t len) {
  return std::memcmp(key, reinterpret_cast<const char*>(n) + off, len);
}

// Threaded links for the shared rebalancing: a link left without a child by
// a rotation becomes a thread to the node just moved.
struct threaded_links {
  static avl_node* child(avl_node* n, int side) { return link_node(side < 0 ? n->left : n->right); }
  static void set_child(avl_node* n, int side, avl_node* c) { (side < 0 ? n->left : n->right) = real_link(c); }
  static void take_inner(avl_node* n, int side, avl_node* c) {
    // When c has no inner child, its link there is a thread to n itself. Copying it would make n
    // its own neighbour, so n gets a thread to c, which becomes its parent.
    const uintptr_t inner = side < 0 ? c->right : c->left;
    (side < 0 ? n->left : n->right) = is_thread(inner) ? thread_to(c) : inner;
  }
};

// Restores a node that has become two levels heavier on one side; returns the
// subtree's new top and whether the subtree kept its height.
avl_node* rebalance(avl_node* a, bool right_heavy, bool* height_kept) {
  return ztre_balance::restore<threaded_links>(a, right_heavy ? 1 : -1, height_kept);
}

// Puts `value` where the path entry's link (or the root) was.
void set_parent_link(avl_node** root, const uintptr_t* path, int depth, uintptr_t value) {
  // At depth 0 there is no parent link to write. The empty thread arrives here when the last node
  // is deleted, and the root then becomes null, as avl_insert and avl_find expect of an empty
  // tree.
  if (depth == 0) {
    *root = value == kEmptyThread ? nullptr : link_node(value);
    return;
  }
  // The entry's low bit tells which link of the parent led down. The value may itself be a thread,
  // as when a leaf is removed.
  avl_node* parent = link_node(path[depth - 1]);
  if (path[depth - 1] & 1) {
    parent->right = value;
  } else {
    parent->left = value;
  }
}

// Stops at the first thread and so stays within n's subtree, unlike avl_first, which follows
// threads as well.
avl_node* leftmost(avl_node* n) {
  while (!is_thread(n->left)) n = link_node(n->left);
  return n;
}

avl_node* rightmost(avl_node* n) {
  while (!is_thread(n->right)) n = link_node(n->right);
  return n;
}

}  // namespace

avl_node* avl_insert(avl_node** root, avl_node* node, size_t key_offset, size_t key_length) {
  if (root == nullptr || node == nullptr) return nullptr;
  const void* key = reinterpret_cast<const char*>(node) + key_offset;
  if (*root == nullptr) {
    node->left = kEmptyThread;
    node->right = kEmptyThread;
    node->balance = 0;
    *root = node;
    return node;
  }
  uintptr_t path[kAvlMaxDepth];
  int depth = 0;
  avl_node* p = *root;
  int c;
  for (;;) {
    c = compare_key(key, p, key_offset, key_length);
    if (c == 0) return p;
    // The side goes into bit 0 of the entry, so the climb needs no second key comparison.
    path[depth++] = real_link(p) | (c > 0 ? 1 : 0);
    const uintptr_t link = c < 0 ? p->left : p->right;
    if (is_thread(link)) break;
    p = link_node(link);
  }
  node->balance = 0;
  // The new leaf takes over p's old thread on the outer side and threads back to p on the inner
  // one. Inserting 5 under 8, whose left thread leads to 3, gives 5 threads to 3 and 8. The old
  // thread must be copied before p's link is overwritten.
  if (c < 0) {
    node->left = p->left;
    node->right = thread_to(p);
    p->left = real_link(node);
  } else {
    node->right = p->right;
    node->left = thread_to(p);
    p->right = real_link(node);
  }
  // An even ancestor now leans and its subtree has grown, so the climb goes on. One that leaned
  // the other way becomes even at unchanged height, which ends it. One already leaning this way is
  // rebalanced back to its height before the insert, so `kept` need not be looked at.
  while (depth > 0) {
    avl_node* a = link_node(path[--depth]);
    const bool right = (path[depth] & 1) != 0;
    if (a->balance == 0) {
      a->balance = right ? 1 : -1;
      continue;
    }
    if ((a->balance < 0) == right) {
      a->balance = 0;
      break;
    }
    bool kept;
    avl_node* top = rebalance(a, right, &kept);
    set_parent_link(root, path, depth, real_link(top));
    break;
  }
  return node;
}

avl_node* avl_find(avl_node* root, const void* key, size_t key_offset, size_t key_length) {
  if (key == nullptr) return nullptr;
  avl_node* p = root;
  while (p != nullptr) {
    const int c = compare_key(key, p, key_offset, key_length);
    if (c == 0) return p;
    // A thread means there is no child on that side; following it would lead back to a node
    // already passed.
    const uintptr_t link = c < 0 ? p->left : p->right;
    p = is_thread(link) ? nullptr : link_node(link);
  }
  return nullptr;
}

avl_node* avl_delete(avl_node** root, const void* key, size_t key_offset, size_t key_length) {
  if (root == nullptr || *root == nullptr || key == nullptr) return nullptr;
  uintptr_t path[kAvlMaxDepth];
  int depth = 0;
  avl_node* p = *root;
  for (;;) {
    const int c = compare_key(key, p, key_offset, key_length);
    if (c == 0) break;
    path[depth++] = real_link(p) | (c > 0 ? 1 : 0);
    const uintptr_t link = c < 0 ? p->left : p->right;
    if (is_thread(link)) return nullptr;
    p = link_node(link);
  }

  const bool left_real = !is_thread(p->left);
  const bool right_real = !is_thread(p->right);
  if (!left_real && !right_real) {
    // A leaf: the parent inherits the thread on the leaf's side.
    const bool from_right = depth > 0 && (path[depth - 1] & 1);
    // A right leaf passes on its right thread, a left leaf its left one, since that neighbour is
    // now the parent's. A lone root passes on the empty thread.
    set_parent_link(root, path, depth, from_right ? p->right : p->left);
  } else if (left_real && !right_real) {
    // The predecessor, the rightmost node on the left, was threaded to p and must now lead to p's
    // successor.
    rightmost(link_node(p->left))->right = p->right;
    set_parent_link(root, path, depth, p->left);
  } else if (!left_real && right_real) {
    leftmost(link_node(p->right))->left = p->left;
    set_parent_link(root, path, depth, p->right);
  } else {
    // Two children: the neighbour on the taller (or, when even, the left)
    // side takes the node's place, which keeps the rebalancing short.
    const int slot = depth;
    const bool use_successor = p->balance > 0;
    path[depth++] = real_link(p) | (use_successor ? 1 : 0);
    avl_node* r;
    if (!use_successor) {
      r = link_node(p->left);
      while (!is_thread(r->right)) {
        path[depth++] = real_link(r) | 1;
        r = link_node(r->right);
      }
      // Only a replacement deeper than p's own child has to be detached: its parent takes its left
      // subtree or, if there is none, a thread to it. A direct child keeps its left link.
      if (depth - 1 != slot) {
        link_node(path[depth - 1])->right = is_thread(r->left) ? thread_to(r) : r->left;
        r->left = p->left;
      }
      r->right = p->right;
      // The old successor's left thread still names p and must name the replacement.
      leftmost(link_node(p->right))->left = thread_to(r);
    } else {
      r = link_node(p->right);
      while (!is_thread(r->left)) {
        path[depth++] = real_link(r);
        r = link_node(r->left);
      }
      if (depth - 1 != slot) {
        link_node(path[depth - 1])->left = is_thread(r->right) ? thread_to(r) : r->right;
        r->right = p->right;
      }
      r->left = p->left;
      rightmost(link_node(p->left))->right = thread_to(r);
    }
    // The replacement starts with p's balance, and its path entry must name it while keeping the
    // side bit, or the climb below would adjust the removed node.
    r->balance = p->balance;
    set_parent_link(root, path, slot, real_link(r));
    path[slot] = real_link(r) | (path[slot] & 1);
  }

  // The reverse of the insert climb: an even node starts to lean but keeps its height, so work
  // ends; one that leaned to the shortened side becomes even and lower, so its parent must be
  // looked at too. Otherwise the opposite side is too heavy, and the climb ends only if
  // rebalancing kept the height.
  while (depth > 0) {
    avl_node* a = link_node(path[--depth]);
    const bool right_shortened = (path[depth] & 1) != 0;
    if (a->balance == 0) {
      a->balance = right_shortened ? -1 : 1;
      break;
    }
    if ((a->balance > 0) == right_shortened) {
      a->balance = 0;
      continue;
    }
    bool kept;
    avl_node* top = rebalance(a, !right_shortened, &kept);
    set_parent_link(root, path, depth, real_link(top));
    if (kept) break;
  }
  p->left = 0;
  p->right = 0;
  return p;
}

// Follows left links and threads alike until the empty thread, so it reaches the first node of the
// whole tree or flattened list from any node in it.
avl_node* avl_first(avl_node* node) {
  if (node == nullptr) return nullptr;
  while (node->left != kEmptyThread) node = link_node(node->left);
  return node;
}

avl_node* avl_last(avl_node* node) {
  if (node == nullptr) return nullptr;
  while (node->right != kEmptyThread) node = link_node(node->right);
  return node;
}

avl_node* avl_next(avl_node* node) {
  if (node == nullptr) return nullptr;
  // A right thread leads straight to the successor; a real right link leads to the subtree whose
  // leftmost node is the successor.
  if (is_thread(node->right)) return node->right == kEmptyThread ? nullptr : link_node(node->right);
  return leftmost(link_node(node->right));
}

avl_node* avl_prev(avl_node* node) {
  if (node == nullptr) return nullptr;
  if (is_thread(node->left)) return node->left == kEmptyThread ? nullptr : link_node(node->left);
  return rightmost(link_node(node->left));
}

avl_node* avl_flatten(avl_node* root) {
  avl_node* first = avl_first(root);
  avl_node* prev = nullptr;
  for (avl_node* n = first; n != nullptr;) {
    // The successor must be found before n's links are overwritten. Rewriting visited nodes does
    // no harm, since later steps read only nodes still to come.
    avl_node* next = avl_next(n);
    n->left = prev != nullptr ? thread_to(prev) : kEmptyThread;
    n->right = next != nullptr ? thread_to(next) : kEmptyThread;
    prev = n;
    n = next;
  }
  return first;
}
