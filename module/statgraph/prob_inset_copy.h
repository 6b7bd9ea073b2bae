// One group's device inset (its lines, header and placement) copied into a
// record of its own, so that the template graphs can read it without the
// device drawing records.
#pragma once
#include <cstdint>

struct proc_context;
struct group_record;

inline constexpr int32_t kProbInsetLines = 20;

struct prob_inset_copy {
  int32_t header_length;
  char header[40];
  uint8_t no_frame;
  uint8_t position_kind;
  char position[8];
  int32_t line_count;
  struct line {
    int32_t value_length, label_length;
    char value[24], label[24];
  } lines[kProbInsetLines];
};

// The inset of group g (null for an empty cell: no lines); 0, or the status
// of building it.
int32_t copy_probability_inset(proc_context* ctx, group_record* g, prob_inset_copy* out);
