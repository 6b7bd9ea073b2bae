// The shared levels of a multimember effect: the union of its CLASS members'
// formatted levels, in bytewise order of the blank-padded texts, with a map
// from each member's levels to the union's.
#pragma once
#include <cstdint>

#include "design/design_records.h"

struct lev_level_union {
  int32_t level_count;
  int32_t widest_level_name;
  int32_t* level_name_lengths;
  char** level_names;     // without trailing blanks, not terminated
  int32_t** member_maps;  // per member, per level: the union level
};

// 0; 1 when memory ran out (nothing of the union is then usable). The result
// lives in `pool`; the tree's nodes in a temporary pool of their own.
int32_t lev_union_member_levels(const lev_class_var* const* members, int32_t member_count, host_pool* pool,
                                lev_level_union* out);
