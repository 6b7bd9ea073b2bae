// A threaded AVL tree over caller-owned nodes keyed by a run of bytes inside
// each node. It never allocates and never recurses: links double as in-order
// threads, so walks need no stack, and updates keep their path on the stack.
#pragma once
#include <cstddef>
#include <cstdint>

// The header at the start of every node; the caller's fields and the key
// follow it. A link's lowest bit marks a thread (to the in-order predecessor
// on the left, successor on the right); the value 1 alone is the empty thread.
struct avl_node {
  uintptr_t left;
  uintptr_t right;
  int16_t balance;  // height of the right subtree minus that of the left
};

// Links the node in, or returns the existing node with an equal key (the tree
// and the new node are then unchanged).
avl_node* avl_insert(avl_node** root, avl_node* node, size_t key_offset, size_t key_length);
avl_node* avl_find(avl_node* root, const void* key, size_t key_offset, size_t key_length);
// Unlinks and returns the node with that key, its links set to 0; null when
// none has it.
avl_node* avl_delete(avl_node** root, const void* key, size_t key_offset, size_t key_length);

avl_node* avl_first(avl_node* node);
avl_node* avl_last(avl_node* node);
avl_node* avl_next(avl_node* node);
avl_node* avl_prev(avl_node* node);

// Rewrites every link as a thread, leaving a list in key order that the walks
// above follow; no keyed operation may be used on it afterwards.
avl_node* avl_flatten(avl_node* root);
