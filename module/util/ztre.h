// ztre: balanced (AVL) trees over caller-owned records whose header is the
// host's host_tree_node, and their in-order walk: the module's one tree. The
// routines never allocate nodes; only a walk allocates its stack block.
#pragma once
#include <cstdint>

#include "abi/trees.h"

// (record, tree node, key length, key offset) -> <0, 0, >0 as the record's key
// is smaller than, equal to or greater than the node's.
typedef int (*ztre_compare_fn)(const void* record, const void* node, int32_t key_length, int32_t key_offset);

// Inserts node: the node itself when linked in, the node already holding an
// equal key (the tree is then unchanged), null after an inconsistent compare
// or for a request without a compare routine and with key length 0. Without a
// routine, key length > 0 compares that many unsigned bytes at the offset and
// key length < 0 one double there.
host_tree_node* ztrebld(host_tree_node** root, host_tree_node* node, int32_t key_length, int32_t key_offset,
                        ztre_compare_fn compare);
// The node whose key equals the probe's (the probe is a record with its key at
// the same offset), or null.
host_tree_node* ztre_find(host_tree_node** root, const void* probe, int32_t key_length, int32_t key_offset,
                          ztre_compare_fn compare);
// Unlinks and returns the node whose key equals the probe's, its links set to
// null; null when none has it (the tree is then unchanged). A node with two
// children gives its place to its neighbour on the taller side (the
// predecessor when even).
host_tree_node* ztre_delete(host_tree_node** root, const void* probe, int32_t key_length, int32_t key_offset,
                            ztre_compare_fn compare);
// Turns the tree into a list in key order and returns its first node: each
// node's left links the next, as after the host's flatten, and its right the
// previous. The tree is used up; null for an empty tree.
host_tree_node* ztre_flatten(host_tree_node* root);
// The next node in ascending key order; the first call starts the walk. Null
// at the end (the walk is then over), for a null root, and when the walk's
// stack block cannot be had.
host_tree_node* ZTREORD(host_tree_node* root);
// Ends an active walk early and restores the root; nothing when none is active.
void ztreord_end(host_tree_node* root);
// Unsigned byte compare of length bytes at the offset of both records.
int ztre_byte_compare(const void* record, const void* node, int32_t length, int32_t offset);
// The same compare of the texts that the pointers at the offset point to: keys
// as wide as the data's values, held beside the records.
int ztre_pointed_compare(const void* record, const void* node, int32_t length, int32_t offset);
