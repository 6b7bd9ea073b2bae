// The statement accessors every layer's option reading shares.
#include "frame/option_steps.h"

#include <cstring>

#include "frame/context.h"

namespace option_steps {

// A null node reads as a flag that is not set.
bool flag(const statement_node* node, int k) { return node != nullptr && hostabi::statement_flag(node, k); }

bool given(const statement_node* node, int32_t id) {
  const option_slot* s = statement_slot(node, id);
  return s != nullptr && s->given != 0;
}

double value(const statement_node* node, int32_t id, double fallback) { return get_option_value(node, id, fallback); }

int32_t int_value(const statement_node* node, int32_t id, int32_t fallback) {
  double v = get_option_value(node, id, fallback);
  // NaN is the one value unequal to itself. It would pass both range tests below and reach the
  // cast, which is undefined for it.
  if (!(v == v)) return fallback;
  // Infinities are clamped here too; 1e12 gives 2147483647, while 3.9 passes and is truncated to
  // 3.
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483647.0) return -2147483647;
  return static_cast<int32_t>(v);
}

int32_t allocate_plot_layout(proc_context* ctx) {
  auto* layout = static_cast<plot_layout*>(pool_allocate(ctx->statement_pool, sizeof(plot_layout), 0x2006));
  if (layout == nullptr) {
    host_report_no_memory(sizeof(plot_layout));
    return 1;
  }
  std::memset(layout, 0, sizeof *layout);
  // Stored only on success, so a failed allocation leaves the context's record as it was.
  ctx->plot_layout_record = layout;
  return 0;
}

}  // namespace option_steps
