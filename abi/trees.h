// Keyed-tree vector (HV_TREES): balanced trees over caller-owned records whose
// header is host_tree_node; the module's ztre routines walk the same trees.
#pragma once
#include <cstddef>
#include <cstdint>

#include "abi/interface.h"

extern "C" {

struct host_tree_node {
  host_tree_node* left;   // 0 smaller keys; after a flatten, the next node in key order
  host_tree_node* right;  // 8 greater keys
  int16_t balance;        // 16 -1, 0, +1 (right minus left height); 17 while a walk is active
};

}  // extern "C"

static_assert(offsetof(host_tree_node, left) == 0);
static_assert(offsetof(host_tree_node, right) == 8);
static_assert(offsetof(host_tree_node, balance) == 16);

namespace hostabi {

// Balance value of a root whose in-order walk is active.
inline constexpr int16_t kTreeWalkActive = 17;

// Vector HV_TREES.
enum trees_entry : uint32_t {
  TREE_INSERT = 0,
  TREE_FIND = 1,
  TREE_FLATTEN = 2,
};

// Key codes: a positive key length is that many bytes compared unsigned; a
// negative one is a double (missing values lowest, by missing kind).
// (&root, node, key length, key offset) -> the node that holds the key: the
// node itself when inserted, the one already there otherwise; null for a bad request
typedef host_tree_node* (*fn_tree_insert)(host_tree_node** root, host_tree_node* node, int32_t key_length,
                                          int32_t key_offset);
// (root, probe, key length, key offset) -> the node with an equal key, or null
typedef host_tree_node* (*fn_tree_find)(host_tree_node* root, const void* probe, int32_t key_length,
                                        int32_t key_offset);
// (root) -> the first node in key order; each node's left field links the next
// (right fields cleared). The tree is used up.
typedef host_tree_node* (*fn_tree_flatten)(host_tree_node* root);

}  // namespace hostabi
