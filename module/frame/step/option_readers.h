// The option readers of the plot and ANALYZE statements, and the steps the two
// share. Each step returns 0, 1 after a message, or 2000 for a statement form
// the analysis does not support.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/option_steps.h"
#include "frame/statement.h"

int32_t read_plot_statement_options(proc_context* ctx);
int32_t read_analyze_statement_options(proc_context* ctx);

namespace option_steps {

inline constexpr double kSmallest = 1.110223024625157e-16;
inline constexpr double kExpLimit = 709.782712893384;
inline constexpr double kPercentMin = 1e-6;
inline constexpr double kPercentMax = 99.999999;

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
// Fits without a covariance (least squares, none, all fixed, WEIBAYES) draw no confidence curves.
void drop_confidence_curves_of_fit(proc_context* ctx);
// Each value below its successor (the last below end_value) and inside [low, high].
bool percents_increasing(const double* v, int32_t n, double end_value, double low, double high);

}  // namespace option_steps
