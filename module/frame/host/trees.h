// Keyed-tree services as the module calls them.
#pragma once
#include <cstdint>

#include "abi/trees.h"
#include "frame/host/call.h"

// Passes keyed-tree work to the host with the arguments unchanged. Insert takes the address of the
// root, so the host can replace the caller's root; find takes the root itself and cannot.
inline host_tree_node* host_tree_insert(host_tree_node** root, host_tree_node* node, int32_t key_length,
                                        int32_t key_offset) {
  return hostcall::routine<hostabi::fn_tree_insert>(hostabi::HV_TREES, hostabi::TREE_INSERT)(root, node, key_length,
                                                                                           key_offset);
}
inline host_tree_node* host_tree_find(host_tree_node* root, const void* probe, int32_t key_length,
                                      int32_t key_offset) {
  return hostcall::routine<hostabi::fn_tree_find>(hostabi::HV_TREES, hostabi::TREE_FIND)(root, probe, key_length,
                                                                                       key_offset);
}
// The root goes by value, so the caller's own root variable does not change; the result must be
// taken from the return value.
inline host_tree_node* host_tree_flatten(host_tree_node* root) {
  return hostcall::routine<hostabi::fn_tree_flatten>(hostabi::HV_TREES, hostabi::TREE_FLATTEN)(root);
}
