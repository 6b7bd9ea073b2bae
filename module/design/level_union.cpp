/*
 * Merges the level texts of several class variables into one ordered list without repeats, and
 * maps each member's levels to places in it. Padded texts first go into a tree, an ordered walk
 * then numbers them and copies the names, and a last pass looks each text up again to fill the
 * maps. The tree has a pool of its own, freed on return; the results come from the caller's pool.
 */
#include "design/level_union.h"

#include <cstddef>
#include <cstring>

#include "frame/host/core.h"
#include "util/text.h"
#include "util/ztre.h"

namespace {

// The header stays first, because tree pointers are cast straight back to this type.
struct union_node {
  host_tree_node header;
  uint32_t ordinal;
  char key[4];  // runs on to the widest formatted width
};
constexpr int32_t kKeyOffset = offsetof(union_node, key);

// Blank padding to one common width makes equal texts from members of different widths compare
// equal. The text must hold formatted_width bytes, and a null text becomes all blanks.
void pad_level(const lev_class_var* member, int32_t level, char* key, int32_t width) {
  std::memset(key, ' ', width);
  const char* text = member->level_texts[level];
  if (text != nullptr) std::memcpy(key, text, member->formatted_width);
}

}  // namespace

int32_t lev_union_member_levels(const lev_class_var* const* members, int32_t member_count, host_pool* pool,
                                lev_level_union* out) {
  std::memset(out, 0, sizeof *out);
  int32_t width = 1;
  for (int32_t m = 0; m < member_count; ++m) width = width > members[m]->formatted_width ? width : members[m]->formatted_width;
  // Rounded up to a multiple of 8: a sum of 41 gives 48.
  const uint64_t node_size = (kKeyOffset + width + 7) / 8 * 8;

  host_pool* nodes = host_pool_create(0, 1024, 4098);
  if (nodes == nullptr) return 1;
  int32_t status = 1;
  host_tree_node* root = nullptr;
  int32_t count = 0;
  union_node* spare = nullptr;
  for (int32_t m = 0; m < member_count; ++m) {
    for (int32_t l = 0; l < members[m]->level_count; ++l) {
      if (spare == nullptr) {
        spare = static_cast<union_node*>(pool_allocate(nodes, node_size, 0));
        if (spare == nullptr) goto done;
      }
      pad_level(members[m], l, spare->key, width);
      if (ztrebld(&root, &spare->header, width, kKeyOffset, nullptr) == &spare->header) {
        ++count;
        spare = nullptr;  // the tree keeps it; a repeat reuses the node
      }
    }
  }
  {
    out->level_count = count;
    // The extra entry keeps the request above zero bytes when there are no levels.
    out->level_names = static_cast<char**>(pool_allocate(pool, sizeof(char*) * (count + 1), 0));
    out->level_name_lengths = static_cast<int32_t*>(pool_allocate(pool, sizeof(int32_t) * (count + 1), 0));
    out->member_maps = static_cast<int32_t**>(pool_allocate(pool, sizeof(int32_t*) * (member_count + 1), 0));
    if (out->level_names == nullptr || out->level_name_lengths == nullptr || out->member_maps == nullptr) goto done;
    // A walk that cannot have its stack block ends before the last level.
    uint32_t ordinal = 0;
    for (host_tree_node* n = ZTREORD(root); n != nullptr; n = ZTREORD(root), ++ordinal) {
      union_node* u = reinterpret_cast<union_node*>(n);
      u->ordinal = ordinal;
      const int32_t length = trimmed_length(u->key, width);
      char* name = static_cast<char*>(pool_allocate(pool, length + 1, 0));
      if (name == nullptr) {
        // A walk left early has to be ended explicitly.
        ztreord_end(root);
        goto done;
      }
      std::memcpy(name, u->key, length);
      out->level_names[ordinal] = name;
      out->level_name_lengths[ordinal] = length;
      if (length > out->widest_level_name) out->widest_level_name = length;
    }
    if (ordinal != static_cast<uint32_t>(count)) goto done;
    auto* probe = static_cast<union_node*>(pool_allocate(nodes, node_size, 0));
    if (probe == nullptr) goto done;
    for (int32_t m = 0; m < member_count; ++m) {
      const int32_t levels = members[m]->level_count;
      int32_t* map = static_cast<int32_t*>(pool_allocate(pool, sizeof(int32_t) * (levels + 1), 0));
      if (map == nullptr) goto done;
      for (int32_t l = 0; l < levels; ++l) {
        pad_level(members[m], l, probe->key, width);
        // The lookup finds a node because the first pass inserted this same padded key. Members
        // with levels A, C and B, C give names A, B, C and maps 0, 2 and 1, 2.
        map[l] = static_cast<int32_t>(
            reinterpret_cast<union_node*>(ztre_find(&root, probe, width, kKeyOffset, nullptr))->ordinal);
      }
      out->member_maps[m] = map;
    }
    status = 0;
  }
done:
  host_pool_free(nodes);
  // On failure the caller sees an empty result; blocks already taken from its pool stay there.
  if (status != 0) std::memset(out, 0, sizeof *out);
  return status;
}
