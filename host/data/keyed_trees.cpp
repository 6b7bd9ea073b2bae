// Keyed trees over caller-owned records (host_tree_node header): AVL insertion
// with the balance convention the module's ztre walk expects.
#include <cstring>
#include <vector>

#include "abi/trees.h"
#include "host/core/vectors.h"
#include "host/data/formats.h"

namespace host::data {
namespace {

using namespace hostabi;

int compare_key(const void* a, const void* b, int32_t length, int32_t offset) {
  const char* pa = static_cast<const char*>(a) + offset;
  const char* pb = static_cast<const char*>(b) + offset;
  if (length > 0) {
    // Keys are mostly short texts (a level, a group value) that differ early:
    // a byte loop answers before a library call would have started.
    if (length <= 32) {
      for (int32_t i = 0; i < length; ++i)
        if (pa[i] != pb[i]) return static_cast<unsigned char>(pa[i]) < static_cast<unsigned char>(pb[i]) ? -1 : 1;
      return 0;
    }
    return std::memcmp(pa, pb, static_cast<size_t>(length));
  }
  double x, y;
  std::memcpy(&x, pa, sizeof x);
  std::memcpy(&y, pb, sizeof y);
  return compare_doubles(x, y);
}

int height_sign(int c) { return c < 0 ? -1 : 1; }

host_tree_node* rotate(host_tree_node* n, int side) {
  // side -1: n leans left; +1: n leans right. Returns the new subtree root.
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

host_tree_node* tree_insert(host_tree_node** root, host_tree_node* node, int32_t key_length, int32_t key_offset) {
  if (root == nullptr || node == nullptr || key_length == 0 || key_offset < 0) return nullptr;
  if (*root != nullptr && (*root)->balance == kTreeWalkActive) return nullptr;  // not while walked
  if (*root == nullptr) {
    node->left = node->right = nullptr;
    node->balance = 0;
    *root = node;
    return node;
  }
  // Descend, remembering the deepest node that leans (it is where a rotation may be needed).
  host_tree_node** critical_link = root;
  host_tree_node** link = root;
  while (*link != nullptr) {
    int c = compare_key(node, *link, key_length, key_offset);
    if (c == 0) return *link;
    if ((*link)->balance != 0) critical_link = link;
    link = c < 0 ? &(*link)->left : &(*link)->right;
  }
  node->left = node->right = nullptr;
  node->balance = 0;
  *link = node;
  host_tree_node* critical = *critical_link;
  int side = height_sign(compare_key(node, critical, key_length, key_offset));
  for (host_tree_node* p = side < 0 ? critical->left : critical->right; p != node;) {
    int c = height_sign(compare_key(node, p, key_length, key_offset));
    p->balance = static_cast<int16_t>(c);
    p = c < 0 ? p->left : p->right;
  }
  if (critical->balance == 0)
    critical->balance = static_cast<int16_t>(side);
  else if (critical->balance == -side)
    critical->balance = 0;
  else
    *critical_link = rotate(critical, side);
  return node;
}

host_tree_node* tree_find(host_tree_node* root, const void* probe, int32_t key_length, int32_t key_offset) {
  if (probe == nullptr || key_length == 0 || key_offset < 0) return nullptr;
  if (root != nullptr && root->balance == kTreeWalkActive) return nullptr;
  for (host_tree_node* p = root; p != nullptr;) {
    int c = compare_key(probe, p, key_length, key_offset);
    if (c == 0) return p;
    p = c < 0 ? p->left : p->right;
  }
  return nullptr;
}

host_tree_node* tree_flatten(host_tree_node* root) {
  if (root == nullptr || root->balance == kTreeWalkActive) return nullptr;
  // In-order with an explicit stack; each visited node is linked behind the previous one.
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
    host_tree_node* next = p->right;
    p->left = nullptr;
    p->right = nullptr;
    p->balance = 0;
    if (tail != nullptr)
      tail->left = p;
    else
      head = p;
    tail = p;
    p = next;
  }
  return head;
}

HOST_ROUTINE(HV_TREES, TREE_INSERT, fn_tree_insert, tree_insert);
HOST_ROUTINE(HV_TREES, TREE_FIND, fn_tree_find, tree_find);
HOST_ROUTINE(HV_TREES, TREE_FLATTEN, fn_tree_flatten, tree_flatten);

}  // namespace
}  // namespace host::data
