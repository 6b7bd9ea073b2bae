// The host's one balanced-tree core: AVL trees over caller-owned records whose
// header is host_tree_node, with the balance convention (-1, 0, +1) that the
// module's ztre walk expects. The keyed-tree service and the kernel's tree
// extension differ only in how they compare keys, so the compare is a
// template argument and inlines into the descent.
//
// A compare is called as compare(probe, node) and answers <0, 0, >0 as the
// probe's key is smaller than, equal to or greater than the node's. Insertion
// passes the new node as the probe.
//
// Not std::map: the records are the caller's (pool memory, module structs),
// and the module walks and flattens the very links built here.
#pragma once
#include <vector>

#include "abi/trees.h"

namespace host::data::tree_core {

namespace detail {

// Restores the critical node that the insertion made lean two levels to one
// side (-1 left, +1 right); returns the subtree's new top.
inline host_tree_node* rotate(host_tree_node* n, int side) {
  host_tree_node* child = side < 0 ? n->left : n->right;
  if (child->balance == side) {
    if (side < 0) {
      n->left = child->right;
      child->right = n;
    } else {
      n->right = child->left;
      child->left = n;
    }
    n->balance = 0;
    child->balance = 0;
    return child;
  }
  host_tree_node* g = side < 0 ? child->right : child->left;
  if (side < 0) {
    child->right = g->left;
    g->left = child;
    n->left = g->right;
    g->right = n;
  } else {
    child->left = g->right;
    g->right = child;
    n->right = g->left;
    g->left = n;
  }
  n->balance = static_cast<int16_t>(g->balance == side ? -side : 0);
  child->balance = static_cast<int16_t>(g->balance == -side ? side : 0);
  g->balance = 0;
  return g;
}

inline int side_of(int c) { return c < 0 ? -1 : 1; }

}  // namespace detail

// Links the node in and returns it, or returns the node already holding an
// equal key (the tree and the new node's header are then unchanged).
template <class Compare>
host_tree_node* insert(host_tree_node** root, host_tree_node* node, Compare compare) {
  if (*root == nullptr) {
    node->left = node->right = nullptr;
    node->balance = 0;
    *root = node;
    return node;
  }
  // Descend, remembering the deepest node that leans: only there can the
  // new leaf unbalance the tree.
  host_tree_node** critical_link = root;
  host_tree_node** link = root;
  while (*link != nullptr) {
    const int c = compare(node, *link);
    if (c == 0) return *link;
    if ((*link)->balance != 0) critical_link = link;
    link = c < 0 ? &(*link)->left : &(*link)->right;
  }
  node->left = node->right = nullptr;
  node->balance = 0;
  *link = node;
  host_tree_node* critical = *critical_link;
  const int side = detail::side_of(compare(node, critical));
  for (host_tree_node* p = side < 0 ? critical->left : critical->right; p != node;) {
    const int c = detail::side_of(compare(node, p));
    p->balance = static_cast<int16_t>(c);
    p = c < 0 ? p->left : p->right;
  }
  if (critical->balance == 0)
    critical->balance = static_cast<int16_t>(side);
  else if (critical->balance == -side)
    critical->balance = 0;
  else
    *critical_link = detail::rotate(critical, side);
  return node;
}

template <class Probe, class Compare>
host_tree_node* find(host_tree_node* root, const Probe* probe, Compare compare) {
  for (host_tree_node* p = root; p != nullptr;) {
    const int c = compare(probe, p);
    if (c == 0) return p;
    p = c < 0 ? p->left : p->right;
  }
  return nullptr;
}

inline host_tree_node* first(host_tree_node* root) {
  if (root == nullptr) return nullptr;
  while (root->left != nullptr) root = root->left;
  return root;
}

// The in-order successor; without parent links, a search from the root
// finds the nearest ancestor the node lies left of.
template <class Compare>
host_tree_node* next(host_tree_node* root, host_tree_node* node, Compare compare) {
  if (node->right != nullptr) return first(node->right);
  host_tree_node* successor = nullptr;
  for (host_tree_node* p = root; p != nullptr && p != node;) {
    if (compare(node, p) < 0) {
      successor = p;
      p = p->left;
    } else {
      p = p->right;
    }
  }
  return successor;
}

// Relinks the nodes into a list in key order through their left fields
// (right fields and balances cleared) and returns its head; the tree is used up.
inline host_tree_node* flatten(host_tree_node* root) {
  std::vector<host_tree_node*> stack;
  host_tree_node* head = nullptr;
  host_tree_node* tail = nullptr;
  host_tree_node* p = root;
  while (p != nullptr || !stack.empty()) {
    while (p != nullptr) {
      stack.push_back(p);
      p = p->left;
    }
    p = stack.back();
    stack.pop_back();
    host_tree_node* following = p->right;
    p->left = nullptr;
    p->right = nullptr;
    p->balance = 0;
    if (tail != nullptr)
      tail->left = p;
    else
      head = p;
    tail = p;
    p = following;
  }
  return head;
}

}  // namespace host::data::tree_core
