// What every layer reads of a statement's options beyond its slots: flags,
// given options, whole numbers, the refusal of a value, and the plot layout
// record that the plot statements' readers allocate.
#pragma once
#include <cstdint>

#include "frame/host/core.h"
#include "frame/statement.h"

struct proc_context;

namespace option_steps {

bool flag(const statement_node* node, int k);
bool given(const statement_node* node, int32_t id);
double value(const statement_node* node, int32_t id, double fallback);
// A whole-number option, with non-finite or absurd values clamped into int range.
int32_t int_value(const statement_node* node, int32_t id, int32_t fallback);

// A zeroed plot_layout from the statement pool; 1 after the no-memory report.
int32_t allocate_plot_layout(proc_context* ctx);

// The refusal of an option's value (an ERROR of group 510), led by the line and
// column where the option was written when the parser kept them.
inline constexpr uint32_t kMsgAtPlace = 9600;
template <class... A>
int32_t refuse_option(const statement_node* node, int32_t id, uint32_t number, A... args) {
  const option_slot* s = statement_slot(node, id);
  if (s == nullptr || s->given == 0 || s->line == 0) return host_log_message(510, number, args...);
  char text[512];
  const int32_t n = host_format_message(text, -static_cast<int32_t>(sizeof text), 510, number, args...);
  return host_log_message(510, kMsgAtPlace, static_cast<int32_t>(s->line), static_cast<int32_t>(s->column),
                          n > 0 ? n : 0, text);
}

}  // namespace option_steps
