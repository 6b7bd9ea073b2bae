// The options of an ANALYZE statement: the plot reader's steps without the
// drawing, the counts given as options, and the Poisson and binomial codes.
#include <cmath>
#include <cstring>

#include "frame/host/core.h"
#include "frame/step/option_readers.h"
#include "frame/statement.h"
#include "frame/plot_layout.h"
#include "util/text.h"

using namespace option_steps;

namespace {

// Infinities count as missing here, so an infinite count is refused by the same test as an absent
// one.
bool is_missing(double v) { return std::isnan(v) || std::isinf(v); }

// Counts as options: the analysis divides by the exposure and the trials, so
// values it cannot use are refused here.
int32_t read_counts_as_options(proc_context* ctx, const statement_node* node) {
  count_options& c = ctx->counts;
  const double missing = host_missing_value();
  ctx->counts_from_options = 1;
  c.count = value(node, 24, missing);
  c.trials = value(node, 21, missing);
  // The exposure defaults to 1, so a statement that leaves it out passes the test for a positive
  // exposure below.
  c.exposure = value(node, 22, 1);
  if (ctx->dist_code == 9) {
    if (is_missing(c.count)) {
      host_log_message(510, 92);
      return 1;
    }
    // A Poisson count has no use for trials, so a value given for them draws a message and the
    // reading goes on.
    if (!is_missing(c.trials)) host_log_message(510, 91);
  } else if (ctx->dist_code == 10) {
    if (is_missing(c.count) || is_missing(c.trials)) {
      host_log_message(510, 93);
      return 1;
    }
  }
  // A count of 0 is accepted and -1 is refused. The comparison needs no test that the count is
  // whole, so 2.5 passes.
  if (!is_missing(c.count) && !(c.count >= 0)) {
    host_log_message(510, 921, c.count);
    return 1;
  }
  // For the binomial, 5 events in 3 trials are refused and 0 in 10 pass. The separate test for
  // trials above 0 is what stops 0 in 0, which the second comparison alone would let through.
  if (ctx->dist_code == 10 && !(c.trials > 0 && c.trials >= c.count)) {
    host_log_message(510, 922, c.count, c.trials);
    return 1;
  }
  // Written as a negated comparison so that a NaN exposure is refused along with zero and negative
  // ones.
  if (!(c.exposure > 0)) {
    host_log_message(510, 920, c.exposure);
    return 1;
  }
  std::memset(ctx->distribution_name, 0, sizeof ctx->distribution_name);
  if (ctx->dist_code == 9 || ctx->dist_code == 10)
    host_format_message(ctx->distribution_name, kParameterLabelWidth, 510, ctx->dist_code == 9 ? 154 : 153);
  ctx->layout = LAYOUT_ALL_DATA;
  return 0;
}

void read_analyze_flags(proc_context* ctx, const statement_node* node) {
  plot_flags& f = ctx->flags;
  // The whole record is reset first, so a flag set before this call is lost. The caller therefore
  // runs it ahead of read_response_form, read_fit_method and name_fit_method, which test or change
  // these flags.
  f = plot_flags{};
  f.no_fit_line = f.no_confidence_curves = 0;
  f.itprint = flag(node, 32);
  f.percentile_output = !flag(node, 40);
  f.lrcl = flag(node, 33);
  // Likelihood ratio limits for percentiles need the percentile output, so flag 40 switches both
  // off.
  f.lrclper = flag(node, 36) && f.percentile_output;
  f.readout = flag(node, 41);
  f.ppout = flag(node, 49);
  f.corrb = flag(node, 50);
  f.covb = flag(node, 51);
  f.polishing = !flag(node, 13);
  f.itprintem = flag(node, 60);
  f.printprobs = flag(node, 61);
}

// PCTLIST= is the list of percentiles itself: no end entries.
int32_t read_analyze_percents(proc_context* ctx, const statement_node* node) {
  axis_settings& a = ctx->axes;
  a.percent_lower_given = a.percent_upper_given = 0;
  const option_slot* s = statement_slot(node, 11);
  if (s == nullptr || !s->given) return default_percent_list(ctx);
  const int32_t n = s->value.count;
  const auto* values = static_cast<const double*>(s->list);
  // The end value of 100 makes the last percentile lie strictly below 100. A list of 10, 50, 90
  // passes this order test, while 10, 10, 90 fails it because equal neighbours are not increasing.
  if (n < 1 || !percents_increasing(values, n, 100, kPercentMin, kPercentMax)) {
    refuse_option(node, 11, 160, 8, "PCTLIST=", kPercentMin, kPercentMax);
    return 1;
  }
  // The axes point straight at the statement's own list; nothing is copied, so the list has to
  // live as long as the axes use it.
  a.percents = const_cast<double*>(values);
  a.percent_count = n;
  plot_layout* l = ctx->plot_layout_record;
  // Both index ranges span the whole list: three percentiles give first 0 and last 2.
  l->first_shown_percent = l->first_estimate_percent = 0;
  l->last_shown_percent = l->last_estimate_percent = n - 1;
  return 0;
}

}  // namespace

// Returns 0 when the options are usable, otherwise a nonzero status: 1 from the checks made here,
// or the status of the step that failed. The steps communicate through ctx, so their order
// matters: later ones read the layout, flags, parameter statuses and distribution code that
// earlier ones leave there.
int32_t read_analyze_statement_options(proc_context* ctx) {
  statement_node* node = ctx->current_statement;
  if (node == nullptr) return 1;
  if (ctx->dist_code == 8) {
    host_log_message(510, 156);
    return 1;
  }
  ctx->counts_from_options = 0;
  ctx->plot_kind = PLOT_KIND_ANALYZE;
  std::memset(ctx->distribution_name, ' ', kParameterLabelWidth);
  int32_t st = read_label_and_confidence(ctx, node);
  if (st != 0) return st;
  // Without a first response variable the function leaves through the counts route, before the
  // layout record is allocated or the flags are reset.
  if (!read_response_variable(ctx, node, 0)) {
    // Without data a lifetime distribution has nothing to fit: counts given
    // as options describe only Poisson events and binomial trials.
    if (ctx->dist_code != 9 && ctx->dist_code != 10) {
      host_log_message(510, 9100);
      return 1;
    }
    return read_counts_as_options(ctx, node);
  }

  if (allocate_plot_layout(ctx) != 0) return 1;
  read_analyze_flags(ctx, node);
  plot_flags& f = ctx->flags;
  read_fit_criteria(ctx, node);
  // Without CONF= after WEIBAYES the level is the statement's usual 0.95.
  ctx->weibayes_confidence = value(node, 27, 0.95);
  ctx->relation.plotfit = 0;
  ctx->relation.show_data_points = ctx->relation.show_boxes = ctx->relation.show_medians = 0;
  if (read_response_variable(ctx, node, 1)) ctx->variables.response_count = 2;
  if ((st = read_group_variables(ctx, node)) != 0) return st;
  if ((st = read_response_form(ctx, node)) != 0) return st;
  // This step writes into the plot layout record, so it relies on the allocation above having
  // succeeded.
  if ((st = read_analyze_percents(ctx, node)) != 0) return st;
  if ((st = read_fixed_parameters(ctx, node)) != 0) return st;
  ctx->parameters.count = 2;
  std::memset(ctx->distribution.parameter_label, ' ', sizeof ctx->distribution.parameter_label);
  // A plot statement's label texts are not this statement's.
  ctx->distribution.parameter_texts = nullptr;
  ctx->log_natural = 0;
  // The method depends on the statuses set by read_fixed_parameters. name_fit_method can then
  // change dist_code to 2, so both calls must come before install_distribution looks the code up.
  read_fit_method(ctx, node);
  if ((st = name_fit_method(ctx)) != 0) return st;
  const int32_t fit = ctx->fit_method_code;
  if (fit == FIT_MODEL) {
    // The layout equals the number of group variables, so a MODEL fit needs exactly one.
    if (ctx->layout != 1) {
      host_log_message(510, 697);
      return 1;
    }
    // The MODEL fit of this BY group is the regression analysis's to check.
    if (!ctx->model_set_up_in_group) {
      host_log_message(510, 162);
      return 1;
    }
  }
  if (fit != FIT_MLE && fit != FIT_MODEL) f.covb = f.corrb = 0;
  install_distribution(ctx, node);
  // install_distribution has no row for these two codes and returns without a name, so the name
  // and the fit method are set here.
  if (ctx->dist_code == 9 || ctx->dist_code == 10) {
    std::memset(ctx->distribution_name, 0, sizeof ctx->distribution_name);
    host_format_message(ctx->distribution_name, kParameterLabelWidth, 510, ctx->dist_code == 9 ? 154 : 153);
    ctx->fit_method_code = FIT_COUNTS;
    if (given(node, 20)) {
      int32_t n = trimmed_length(ctx->distribution_name, kParameterLabelWidth);
      host_log_message(510, 166, n, ctx->distribution_name);
    }
  }
  drop_confidence_curves_of_fit(ctx);
  read_plotting_position(ctx, node, 28);
  // Both this flag and the check in read_survival_times depend on the log_natural that
  // install_distribution sets. A base 10 distribution leaves it 0 and so gets linear ticks.
  f.linear_ticks = !ctx->log_natural;
  read_survival_times(ctx, node);
  read_order_kinds(ctx, node);
  return 0;
}
