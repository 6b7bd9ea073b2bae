/*
 * Builds one group's inset and flattens the linked lines left in the context into a fixed-size
 * record. When nothing was built, the record stays empty: zero lines and a blank position.
 */
#include "statgraph/prob_inset_copy.h"

#include <cstring>

#include "frame/context.h"
#include "plots/draw/inset.h"

int32_t copy_probability_inset(proc_context* ctx, group_record* g, prob_inset_copy* out) {
  std::memset(out, 0, sizeof *out);
  std::memset(out->position, ' ', sizeof out->position);
  if (g == nullptr) return 0;
  const int32_t st = build_inset_contents(ctx, g);
  const inset_contents* c = ctx->plot.inset;
  if (st != 0 || c == nullptr) return st;
  out->header_length = c->header_length < 0 ? 0 : (c->header_length > 40 ? 40 : c->header_length);
  std::memcpy(out->header, c->header, sizeof out->header);
  out->no_frame = c->no_frame;
  out->position_kind = c->position_kind;
  std::memcpy(out->position, c->position, sizeof out->position);
  int32_t n = 0;
  // Takes lines in list order and stops at 20. Each length is clamped to 0..24, so a reader can
  // use it directly as a count into the arrays.
  for (const inset_line* l = c->lines; l != nullptr && n < kProbInsetLines; l = l->next, ++n) {
    prob_inset_copy::line& d = out->lines[n];
    d.value_length = l->value_length < 0 ? 0 : (l->value_length > 24 ? 24 : l->value_length);
    d.label_length = l->label_length < 0 ? 0 : (l->label_length > 24 ? 24 : l->label_length);
    std::memcpy(d.value, l->value, sizeof d.value);
    std::memcpy(d.label, l->label, sizeof d.label);
  }
  out->line_count = n;
  return 0;
}
