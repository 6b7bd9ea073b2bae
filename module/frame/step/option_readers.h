// The option readers of the plot and ANALYZE statements, and the steps the two
// share. Each step returns 0, 1 after a message, or 2000 for a statement form
// the analysis does not support.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/statement.h"

int32_t read_plot_statement_options(proc_context* ctx);
int32_t read_analyze_statement_options(proc_context* ctx);

namespace option_steps {

inline constexpr double kSmallest = 1.110223024625157e-16;
inline constexpr double kExpLimit = 709.782712893384;
inline constexpr double kPercentMin = 1e-6;
inline constexpr double kPercentMax = 99.999999;

bool flag(const statement_node* node, int k);
bool given(const statement_node* node, int32_t id);
double value(const statement_node* node, int32_t id, double fallback);
// A whole-number option, with non-finite or absurd values clamped into int range.
int32_t int_value(const statement_node* node, int32_t id, int32_t fallback);

// Statement label (slot 25), confidence, alpha, PREDICT and TOLERANCE.
int32_t read_label_and_confidence(proc_context* ctx, const statement_node* node);
// The response variable of slot (1 or 2) and its descriptor; false when absent.
bool read_response_variable(proc_context* ctx, const statement_node* node, int index);
// Fit criteria shared by the plots and ANALYZE.
void read_fit_criteria(proc_context* ctx, const statement_node* node);
// Group variables of slot 5 (at most two).
int32_t read_group_variables(proc_context* ctx, const statement_node* node);
// Response form, its row layout and the censoring values.
int32_t read_response_form(proc_context* ctx, const statement_node* node);
// LOCATION=, SCALE=, SHAPE= with their INIT modifiers.
int32_t read_fixed_parameters(proc_context* ctx, const statement_node* node);
// FITTYPE= and the switch to every parameter fixed.
void read_fit_method(proc_context* ctx, const statement_node* node);
// The fit method's name and the WEIBAYES checks; the MODEL checks stay with the callers.
int32_t name_fit_method(proc_context* ctx);
// Callbacks, names, labels and parameter handling of the distribution.
void install_distribution(proc_context* ctx, const statement_node* node);
void read_plotting_position(proc_context* ctx, const statement_node* node, int32_t id);
void read_survival_times(proc_context* ctx, const statement_node* node);
void read_order_kinds(proc_context* ctx, const statement_node* node);
// The 30 default percents into a fresh list with the default indices.
int32_t default_percent_list(proc_context* ctx);
// A zeroed plot_layout from the statement pool; 1 after the no-memory report.
int32_t allocate_plot_layout(proc_context* ctx);
// Fits without a covariance (least squares, none, all fixed, WEIBAYES) draw no confidence curves.
void drop_confidence_curves_of_fit(proc_context* ctx);
// Each value below its successor (the last below end_value) and inside [low, high].
bool percents_increasing(const double* v, int32_t n, double end_value, double low, double high);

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
