// The keyed-tree service (HV_TREES): the host's tree core with the key codes
// of the service's requests.
#include <cstring>

#include "abi/trees.h"
#include "host/core/vectors.h"
#include "host/data/formats.h"
#include "host/data/tree_core.h"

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

// The records' keys at one offset and of one length or code.
struct record_compare {
  int32_t length;
  int32_t offset;
  int operator()(const void* record, const host_tree_node* node) const {
    return compare_key(record, node, length, offset);
  }
};

bool walked(const host_tree_node* root) { return root != nullptr && root->balance == kTreeWalkActive; }

host_tree_node* tree_insert(host_tree_node** root, host_tree_node* node, int32_t key_length, int32_t key_offset) {
  if (root == nullptr || node == nullptr || key_length == 0 || key_offset < 0) return nullptr;
  if (walked(*root)) return nullptr;  // the root's left field holds the walk's block
  return tree_core::insert(root, node, record_compare{key_length, key_offset});
}

host_tree_node* tree_find(host_tree_node* root, const void* probe, int32_t key_length, int32_t key_offset) {
  if (probe == nullptr || key_length == 0 || key_offset < 0) return nullptr;
  if (walked(root)) return nullptr;
  return tree_core::find(root, probe, record_compare{key_length, key_offset});
}

host_tree_node* tree_flatten(host_tree_node* root) {
  if (root == nullptr || walked(root)) return nullptr;
  return tree_core::flatten(root);
}

HOST_ROUTINE(HV_TREES, TREE_INSERT, fn_tree_insert, tree_insert);
HOST_ROUTINE(HV_TREES, TREE_FIND, fn_tree_find, tree_find);
HOST_ROUTINE(HV_TREES, TREE_FLATTEN, fn_tree_flatten, tree_flatten);

}  // namespace
}  // namespace host::data
