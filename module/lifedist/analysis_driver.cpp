// The road of a distribution analysis from a statement to its tables: read
// the groups, estimate each nonparametrically, gather the plot ranges, define
// the tables once, then fit and report group by group.
#include "lifedist/analysis_driver.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/option_steps.h"
#include "frame/read_loop.h"
#include "frame/output_writer.h"
#include "lifedist/nonparametric.h"
#include "lifedist/analysis_tables.h"
#include "lifedist/count_data.h"
#include "lifedist/dist_fit.h"
#include "lifedist/std_quantiles.h"
#include "lifedist/turnbull.h"
#include "plots/draw/axis_scale.h"
#include "frame/plot_layout.h"
#include "util/text.h"

namespace {

// Gets the label buffer ready for new text. The length drops to zero before the buffer is asked
// for, so a caller that gets false is left with an empty label, never the previous group's length.
bool blank_label(proc_context* ctx) {
  ctx->analysis.group_label_length = 0;
  if (analysis_group_label(ctx) == nullptr) return false;
  std::memset(ctx->analysis.group_label, ' ', static_cast<size_t>(ctx->analysis.group_label_size));
  return true;
}

void label_from_group(proc_context* ctx, const group_record* g) {
  if (!blank_label(ctx)) return;
  // The cut keeps the text within the label field. With nothing to copy the field stays blank and
  // the length is 0.
  const int32_t n = utf8_cut_length(g->formatted_value, g->label_length, ctx->analysis.group_label_size);
  if (n > 0) std::memcpy(ctx->analysis.group_label, g->formatted_value, static_cast<size_t>(n));
  ctx->analysis.group_label_length = n;
}

// The label of cell (i, j): both level labels joined by a blank.
void label_from_cell(proc_context* ctx, int32_t i, int32_t j) {
  if (!blank_label(ctx)) return;
  const int32_t la = ctx->row_level_lengths[i], lb = ctx->column_level_lengths[j];
  // A joined label that does not fit is dropped whole, not cut: the field stays blank with length
  // 0. Levels of 5 and 4 bytes need 10, the blank between them included.
  if (la + lb + 1 > ctx->analysis.group_label_size) return;
  gather_into_field(ctx->analysis.group_label, ctx->analysis.group_label_size, ' ', 2, ctx->row_level_names[i],
                    la, ctx->column_level_names[j], lb);
  ctx->analysis.group_label_length = la + lb + 1;
}

// Running ranges over the groups. Each pair starts inverted, so the first group added replaces
// both ends, and a range nothing was added to can still be told by its starting values.
struct range_fold {
  double life[2] = {DBL_MAX, -DBL_MAX};
  double plotted[2] = {DBL_MAX, -DBL_MAX};
  double p_lo = 1, p_hi = 0;
  double freq[2] = {DBL_MAX, -DBL_MAX};
  void add(const group_record* g) {
    life[0] = std::fmin(life[0], g->data_range[0]);
    life[1] = std::fmax(life[1], g->data_range[1]);
    plotted[0] = std::fmin(plotted[0], g->plotted_range[0]);
    plotted[1] = std::fmax(plotted[1], g->plotted_range[1]);
    // Probabilities of exactly 0 or 1 are passed over, since their quantiles may be infinite. If
    // no group has a usable end, p_lo stays 1 and p_hi stays 0, which estimate_all_groups reads as
    // "none found".
    if (g->probability_range[0] > 0) p_lo = std::fmin(p_lo, g->probability_range[0]);
    if (g->probability_range[1] < 1) p_hi = std::fmax(p_hi, g->probability_range[1]);
    freq[0] = std::fmin(freq[0], g->failure_frequency);
    freq[1] = std::fmax(freq[1], g->failure_frequency);
  }
};

// The scaled lifetime axis into the layout: horizontal, or vertical with
// ROTATE; a log axis holds decimal logarithms.
void set_lifetime_axis(proc_context* ctx, double lo, double hi) {
  plot_layout* l = ctx->plot_layout_record;
  lifetime_axis_run& run = ctx->plot.lifetime;
  const bool log_axis = ctx->log_natural || ctx->log_base10;
  // The factor is log10(e), turning natural logarithms into decimal ones: ln 100 = 4.60517 becomes
  // 2. Base-10 data is already in decimal logarithms and keeps the factor 1.
  const double to_axis = ctx->log_natural ? 0.4342944819032518 : 1.0;
  // The layout's fields come in by reference, so one body fills either axis. It copies the scale
  // held in the lifetime run, so plot_scale_lifetime_axis has to come first.
  auto put = [&](double& data_max, double& data_min, double& axis_min, double& axis_max, double& step,
                 int32_t& divisions, double*& ticks, int32_t& tick_count, uint8_t& log_flag) {
    // Only the data ends are converted here; the scale's minimum, maximum and step are copied as
    // they stand.
    data_max = hi * to_axis;
    data_min = lo * to_axis;
    axis_min = run.scale.minimum;
    axis_max = run.scale.maximum;
    step = run.scale.increment;
    divisions = run.division_count;
    ticks = run.ticks;
    tick_count = run.tick_count;
    log_flag = log_axis;
  };
  if (ctx->flags.rotate)
    put(l->vertical_data_max, l->vertical_data_min, l->vertical_axis_min, l->vertical_axis_max, l->vertical_tick_step,
        l->vertical_division_count, l->vertical_ticks, l->vertical_tick_count, run.vertical_log);
  else
    put(l->horizontal_data_max, l->horizontal_data_min, l->horizontal_axis_min, l->horizontal_axis_max,
        l->horizontal_tick_step, l->horizontal_division_count, l->horizontal_ticks, l->horizontal_tick_count,
        run.horizontal_log);
}

// The probability axis: the listed percents that cover the plotted
// probabilities, unless the statement fixed the ends. 0, or 1 after an
// allocation failure.
int32_t set_probability_axis(proc_context* ctx, double p_lo, double p_hi) {
  // Absorbs the rounding of 100 * p when it is compared with a listed percent: 0.07 * 100 gives
  // 7.000000000000001 in doubles and must still count as 7.
  constexpr double kPercentTolerance = 1.110223024625157e-13;
  plot_layout* l = ctx->plot_layout_record;
  const double* percent = ctx->axes.percents;
  const int32_t u = ctx->axes.percent_count;
  // Without a percent list the layout is left untouched, and that is no failure.
  if (percent == nullptr || u < 1) return 0;
  const statement_node* node = ctx->current_statement;
  // With either option given, the ends already in the layout are kept and only clamped below.
  const bool listed = node != nullptr && (option_steps::given(node, 11) || option_steps::given(node, 99));
  int32_t first = l->first_shown_percent, last = l->last_shown_percent;
  if (!listed) {
    // An outer point on a listed percent would lie on the frame, half hidden
    // (two failures of five at 10 and 30 %): the axis goes one entry further.
    if (!ctx->axes.percent_lower_given && ctx->fit_method_code != FIT_WEIBAYES) {
      // Searches down from the top for the largest listed percent not above the lowest
      // probability. With 1, 5, 10, 20, 30, 50 listed and p_lo = 0.10 it stops at 10, and the
      // equality test then moves it on to 5; p_lo = 0.12 stays at 10.
      first = u - 1;
      while (first > 0 && !(percent[first] <= 100 * p_lo + kPercentTolerance)) --first;
      if (first > 0 && percent[first] >= 100 * p_lo - kPercentTolerance) --first;
    }
    if (!ctx->axes.percent_upper_given && ctx->fit_method_code != FIT_WEIBAYES) {
      // The mirror search upward: in the same list p_hi = 0.30 stops at 30 and moves on to 50,
      // while 0.25 stays at 30. At the end of the list there is no further entry to move to.
      last = 0;
      while (last < u - 1 && !(percent[last] >= 100 * p_hi - kPercentTolerance)) ++last;
      if (last < u - 1 && percent[last] <= 100 * p_hi + kPercentTolerance) ++last;
    }
  }
  if (first < 0) first = 0;
  if (last > u - 1) last = u - 1;
  // Crossed ends shrink to a single entry, so the count below is at least 1.
  if (last < first) last = first;
  l->first_shown_percent = first;
  l->last_shown_percent = last;
  const int32_t count = last - first + 1;
  const uint64_t bytes = sizeof(double) * static_cast<uint64_t>(count);
  // Taken from the statement pool because the layout and the driver state both keep the pointer
  // after this call returns.
  auto* ticks = static_cast<double*>(pool_allocate(ctx->statement_pool, bytes, 0));
  if (ticks == nullptr) {
    host_report_no_memory(bytes);
    return 1;
  }
  std::memcpy(ticks, percent + first, bytes);
  std_quantile_fn quantile = ctx->distribution.std_quantile != nullptr ? ctx->distribution.std_quantile : normal_std_quantile;
  // The axis ends are standard quantiles while the ticks stay in percent. Under the normal
  // quantile, ends of 10 and 90 % give about -1.2816 and 1.2816. The division by 100 turns a
  // percent into the probability the function takes.
  const double q_lo = quantile(percent[first] / 100), q_hi = quantile(percent[last] / 100);
  analysis_driver_state& d = ctx->driver;
  d.probability_ticks = ticks;
  d.probability_tick_count = count;
  // With ROTATE the lifetimes hold the vertical axis (see set_lifetime_axis), so the probabilities
  // take the horizontal one.
  if (ctx->flags.rotate) {
    l->horizontal_division_count = 1;
    l->horizontal_ticks = ticks;
    l->horizontal_tick_count = count;
    l->horizontal_axis_min = q_lo;
    l->horizontal_axis_max = q_hi;
  } else {
    l->vertical_division_count = 1;
    l->vertical_ticks = ticks;
    l->vertical_tick_count = count;
    l->vertical_axis_min = q_lo;
    l->vertical_axis_max = q_hi;
  }
  return 0;
}

// Picks the estimator by response form and reduces its status to 0 or 1; the caller gives up the
// whole analysis on 1.
int32_t estimate_group(proc_context* ctx, group_record* g) {
  // A failed Turnbull build made no interval block: the group has no estimate.
  if (ctx->response_form == RESPONSE_INTERVAL) return turnbull_estimate_group(ctx, g) != 0 ? 1 : 0;
  return sort_and_estimate_group(ctx, g) != 0 ? 1 : 0;
}

void release_output_group(proc_context* ctx) {
  if (ctx->output_group == nullptr) return;
  const int32_t st = out_release(ctx->output_group);
  // Cleared before the status is looked at, so a failed release cannot be tried again on the same
  // object.
  ctx->output_group = nullptr;
  if (st < 0) {
    host_log_status(nullptr, st);
    host_end_step(st, 0);
  }
}

// One group of layouts 1 and 2: its probability-estimate rows, fit and tables.
void report_group(proc_context* ctx, group_record* g, int32_t row, int32_t column, int32_t* method, uint8_t* no_line) {
  ctx->current_group = g;
  // The method goes into both the group and the context, because the fit may change the context's
  // copy while the group keeps its own for later.
  g->fit_method = ctx->fit_method_code = *method;
  g->no_fit_line = ctx->flags.no_fit_line = *no_line;
  int32_t s = write_probability_estimate_tables(ctx, g);
  // Without a method there is no fit, and the status is that of the estimate tables alone.
  if (s == 0 && ctx->fit_method_code != FIT_NONE) s = fit_and_summarize_distribution(ctx, g);
  g->fit_status = s;
  // Tested before the status: a fit that stopped the step writes no tables, and the caller returns
  // 1008.
  if (ctx->fit.stopped) return;
  if (s != 0) {
    // The next group starts from what this one was left with; this one alone
    // is reported without a fit.
    *method = ctx->fit_method_code;
    *no_line = ctx->flags.no_fit_line;
    g->fit_method = ctx->fit_method_code = FIT_NONE;
    g->no_fit_line = ctx->flags.no_fit_line = 1;
  }
  write_data_summary_table(ctx, g, row, column);
  write_distribution_estimate_tables(ctx, g, row, column);
}

}  // namespace

// Poisson and binomial counts: every group in a fresh analysis pool, then the
// tables once.
int32_t run_count_analysis(proc_context* ctx) {
  int32_t st = 0;
  // The order matters: groups are read, then ordered, then turned into levels. The first nonzero
  // status ends the chain and is returned.
  if ((st = read_group_observations(ctx)) != 0 || (st = order_groups(ctx)) != 0 ||
      (st = build_group_levels(ctx)) != 0)
    return st;
  ctx->count_total = 0;
  ctx->pooled_estimate = ctx->pooled_prediction = nullptr;
  // Counts given in the options belong to no group, so the one analysis runs with a null group and
  // without a fresh analysis pool.
  if (ctx->counts_from_options) {
    if ((st = analyze_poisson_binomial_group(ctx, nullptr)) != 0) return st;
    write_poisson_binomial_tables(ctx);
    return 0;
  }
  // Count data is not analyzed across two variables: the statement logs a message and ends with
  // 2000 before any group is analyzed.
  if (ctx->layout == LAYOUT_TWO_VARIABLES) {
    host_log_message(510, 525);
    return 2000;
  }
  if (ctx->layout == LAYOUT_ALL_DATA) {
    if ((st = fresh_analysis_pool(ctx)) != 0) return st;
    if ((st = analyze_poisson_binomial_group(ctx, &ctx->all_data)) != 0) return st;
  } else {
    ctx->group_counter = 0;
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g)) {
      if ((st = fresh_analysis_pool(ctx)) != 0) return st;
      if ((st = analyze_poisson_binomial_group(ctx, g)) != 0) return st;
    }
  }
  // The records live in the statement pool; nothing later needs the last group's pool.
  host_pool_free(ctx->analysis_pool);
  ctx->analysis_pool = nullptr;
  write_poisson_binomial_tables(ctx);
  return 0;
}

bool last_reported_cell(const proc_context* ctx, int32_t row, int32_t column) {
  // An empty last cell must not keep the tables' rows from ending for good.
  const int32_t cells = ctx->matrix_rows * ctx->matrix_columns;
  // Looks through the cells after this one in the row-by-row order in which fit_and_report_groups
  // visits them. In a 2 by 3 matrix whose cell (1, 2) is empty, cell (1, 1) starts at k = 5, finds
  // null and counts as last.
  for (int32_t k = row * ctx->matrix_columns + column + 1; k < cells; ++k)
    if (ctx->group_matrix[k] != nullptr) return false;
  return true;
}

// Sets the number, label and last-group mark that the group's tables are written under, so it must
// run before report_group. Numbers start at 1 and count reported groups, not cells.
void begin_group_output(proc_context* ctx, group_record* g, int32_t row, int32_t column, int32_t* group_number) {
  ++*group_number;
  // The fit's tables number their group from here.
  ctx->analysis.group_number = *group_number;
  blank_label(ctx);
  analysis_driver_state& d = ctx->driver;
  if (ctx->layout == LAYOUT_ALL_DATA) {
    d.last_group = 1;
    // A single analysis of all data gets no output group of its own, and release_output_group
    // accepts the null.
    ctx->output_group = nullptr;
    return;
  }
  if (ctx->layout == LAYOUT_ONE_VARIABLE) {
    d.last_group = next_group(g) == nullptr;
    label_from_group(ctx, g);
  } else {
    d.last_group = last_reported_cell(ctx, row, column);
    label_from_cell(ctx, row, column);
  }
  output_object* group = nullptr;
  const host_text label = host_text_from_chars(ctx->analysis.group_label, ctx->analysis.group_label_length);
  if (output_open_group(ctx->output_manager, *group_number, label, &group) >= 0) ctx->output_group = group;
}

int32_t estimate_all_groups(proc_context* ctx) {
  analysis_driver_state& d = ctx->driver;
  d.failure_frequency[0] = DBL_MAX;
  d.failure_frequency[1] = -DBL_MAX;
  // One division is the default on each axis, put in before the scaling below so an axis that is
  // never scaled still has a count.
  if (ctx->plot_layout_record != nullptr) {
    ctx->plot_layout_record->horizontal_division_count = 1;
    ctx->plot_layout_record->vertical_division_count = 1;
    ctx->plot_layout_record->stress_division_count = 1;
  }
  // The estimation sorts spilled groups through its own request.
  const uint64_t row_bytes = 8ull * static_cast<uint64_t>(ctx->doubles_per_row > 0 ? ctx->doubles_per_row : 1);
  d.row_buffer = static_cast<double*>(pool_allocate(ctx->statement_pool, row_bytes, 0));
  if (d.row_buffer == nullptr) {
    host_report_no_memory(row_bytes);
    return 1;
  }
  range_fold fold;
  double* const summaries = d.level_summaries;
  const int32_t levels = ctx->matrix_rows;
  if (ctx->layout == LAYOUT_ALL_DATA) {
    group_record* g = &ctx->all_data;
    if (estimate_group(ctx, g) != 0) return 1;
    // A lone group's ranges are copied unfiltered, so a probability of 0 or 1 can arrive here; the
    // replacement after the loops deals with it.
    fold.life[0] = g->data_range[0];
    fold.life[1] = g->data_range[1];
    fold.plotted[0] = g->plotted_range[0];
    fold.plotted[1] = g->plotted_range[1];
    fold.p_lo = g->probability_range[0];
    fold.p_hi = g->probability_range[1];
    fold.freq[0] = fold.freq[1] = g->failure_frequency;
  } else if (ctx->layout == LAYOUT_ONE_VARIABLE) {
    ctx->group_counter = 0;
    int32_t level = 0;
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g), ++level) {
      label_from_group(ctx, g);
      if (summaries != nullptr)
        for (int32_t k = 0; k < 7; ++k) g->box_slots[k] = summaries + k * levels + level;
      if (estimate_group(ctx, g) != 0) return 1;
      fold.add(g);
    }
  } else {
    ctx->group_counter = 0;
    for (int32_t i = 0; i < ctx->matrix_rows; ++i)
      for (int32_t j = 0; j < ctx->matrix_columns; ++j) {
        group_record* g = ctx->group_matrix[i * ctx->matrix_columns + j];
        // A null cell is a pair of levels without observations; it adds nothing to the ranges.
        if (g == nullptr) continue;
        // The estimate's own tables (Turnbull's) name the cell as its fit's do.
        label_from_cell(ctx, i, j);
        if (estimate_group(ctx, g) != 0) return 1;
        fold.add(g);
      }
  }
  d.data_range[0] = fold.life[0];
  d.data_range[1] = fold.life[1];
  d.failure_frequency[0] = fold.freq[0];
  d.failure_frequency[1] = fold.freq[1];
  // A missing end first becomes 0 or 1 and is then moved inside: p_lo goes 1, 0, 0.020001 and p_hi
  // goes 0, 1, 0.949999. The probability axis thus never asks for the quantile of 0 or 1 on
  // account of the data.
  double p_lo = fold.p_lo == 1 ? 0 : fold.p_lo;
  double p_hi = fold.p_hi == 0 ? 1 : fold.p_hi;
  if (p_lo == 0) p_lo = 0.020001;
  if (p_hi == 1) p_hi = 0.949999;
  d.probability_range[0] = p_lo;
  d.probability_range[1] = p_hi;
  // An ANALYZE statement needs the estimates and ranges but no axes, so it leaves before the
  // scaling.
  if (ctx->plot_kind == PLOT_KIND_ANALYZE || keyword_begins(ctx->current_statement, "ANALYZE")) return 0;

  // The lifetime axis: every lifetime when censored ones are drawn, else the plotted ones.
  double lo = d.data_range[0], hi = d.data_range[1];
  if (!(ctx->flags.censored_marks_plotted || ctx->flags.cenbin || ctx->flags.ccenbin)) {
    // If no group had a plotted point, the ends still hold their DBL_MAX starting values and the
    // full data range is used.
    lo = fold.plotted[0] != DBL_MAX ? fold.plotted[0] : d.data_range[0];
    hi = fold.plotted[1] != -DBL_MAX ? fold.plotted[1] : d.data_range[1];
  }
  const double v[4] = {lo, hi, fold.plotted[0], fold.plotted[1]};
  // Undoes the logarithm so these are kept in lifetime units: 0.6931 under natural logs gives
  // about 2, and 2 under base 10 gives 100.
  for (int k = 0; k < 4; ++k)
    d.axis_data[k] = ctx->log_natural ? std::exp(v[k]) : ctx->log_base10 ? std::pow(10.0, v[k]) : v[k];
  const int32_t st = plot_scale_lifetime_axis(ctx, lo, hi);
  if (st != 0) return st;
  if (ctx->plot_layout_record != nullptr) {
    set_lifetime_axis(ctx, lo, hi);
    if (ctx->plot_kind == PLOT_KIND_PROBPLOT || ctx->relation.probability_panel_wanted) {
      if (set_probability_axis(ctx, p_lo, p_hi) != 0) return 1;
    }
  }
  if (ctx->relation.stress_axis_wanted && ctx->row_level_values != nullptr && ctx->matrix_rows > 0)
    return plot_scale_stress_axis(ctx, ctx->row_level_values[0], ctx->row_level_values[ctx->matrix_rows - 1]);
  return 0;
}

int32_t fit_and_report_groups(proc_context* ctx) {
  analysis_driver_state& d = ctx->driver;
  d.log_likelihood_sum = 0;
  ctx->analysis.log_likelihood_sum = 0;
  // These two carry the method and fit line from group to group, since report_group overwrites the
  // context's copies when a fit fails.
  int32_t method = ctx->fit_method_code;
  uint8_t no_line = ctx->flags.no_fit_line;
  d.group_number = 0;
  if (ctx->layout == LAYOUT_ALL_DATA) {
    d.panel_edge = 1;
    group_record* g = &ctx->all_data;
    ctx->current_group = g;
    begin_group_output(ctx, g, 0, 0, &d.group_number);
    g->fit_method = method;
    g->no_fit_line = no_line;
    g->fit_status = fit_group_with_failure_modes(ctx, g);
    if (ctx->fit.stopped) return 1008;
    // Read back because the fit may have changed the method.
    g->fit_method = ctx->fit_method_code;
    // With combined failure modes one table of the modes' estimates takes the place of the summary
    // and estimate tables.
    if (ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE) {
      write_failure_mode_estimates_table(ctx);
    } else {
      write_data_summary_table(ctx, g, 0, 0);
      write_distribution_estimate_tables(ctx, g, 0, 0);
    }
  } else if (ctx->layout == LAYOUT_ONE_VARIABLE) {
    ctx->group_counter = 0;
    d.group_position[0] = d.group_position[1] = 0;
    int32_t done = 0;
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g)) {
      begin_group_output(ctx, g, 0, 0, &d.group_number);
      report_group(ctx, g, 0, 0, &method, &no_line);
      // A fit that ended the step leaves nothing to report for the groups after it.
      if (ctx->fit.stopped) return 1008;
      // Raised only after the report, so while a group is reported the counter holds the number of
      // groups finished before it.
      ctx->group_counter = d.group_position[0] = ++done;
      release_output_group(ctx);
    }
  } else {
    d.panel_edge = 1;
    int32_t done = 0;
    for (int32_t i = 0; i < ctx->matrix_rows; ++i) {
      d.group_position[0] = i;
      for (int32_t j = 0; j < ctx->matrix_columns; ++j) {
        d.group_position[1] = j;
        group_record* g = ctx->group_matrix[i * ctx->matrix_columns + j];
        if (g == nullptr) continue;
        begin_group_output(ctx, g, i, j, &d.group_number);
        report_group(ctx, g, i, j, &method, &no_line);
        if (ctx->fit.stopped) return 1008;
        // Counts reported cells, while group_position names the cell itself. In a 2 by 2 matrix
        // with (0, 1) empty, cell (1, 0) is reported with counter 1 and group number 2.
        ctx->group_counter = ++done;
        release_output_group(ctx);
      }
    }
  }
  return 0;
}

int32_t run_distribution_analysis(proc_context* ctx) {
  int32_t st = read_group_observations(ctx);
  if (st == 0) st = order_groups(ctx);
  if (st == 0) st = build_group_levels(ctx);
  if (st != 0) return st;
  // The statement's label buffer, as wide as its labels (an earlier
  // statement's went with its pool).
  ctx->analysis.group_label = nullptr;
  if (analysis_group_label(ctx) == nullptr) return 1016;
  analysis_driver_state& d = ctx->driver;
  d.level_summaries = nullptr;
  if (ctx->relation.show_boxes || ctx->relation.show_medians) {
    const uint64_t n = static_cast<uint64_t>(ctx->matrix_rows > 0 ? ctx->matrix_rows : 1);
    // Seven summaries per level, laid out as estimate_all_groups hands them to the groups. They
    // are zeroed, so a slot the estimation does not fill reads as 0.
    d.level_summaries = static_cast<double*>(pool_allocate(ctx->statement_pool, 7 * n * 8, 0));
    if (d.level_summaries == nullptr) return 1016;
    std::memset(d.level_summaries, 0, 7 * n * 8);
  }
  if (fresh_analysis_pool(ctx) != 0) return 1016;
  d.last_group = 0;
  if (estimate_all_groups(ctx) != 0) return 1;
  // The fit's parameter statuses and family as the statement set them.
  ctx->fit.count = ctx->parameters.count > 0 ? ctx->parameters.count : 2;
  std::memcpy(ctx->fit.status, ctx->parameters.status, sizeof ctx->fit.status);
  // A 'C' status is kept and any other becomes '1', for three parameters at most. The change is
  // made in the fit's copy, so the statement's own statuses stay as given.
  for (int32_t i = 0; i < ctx->fit.count && i < 3; ++i)
    if (ctx->fit.status[i] != 'C') ctx->fit.status[i] = '1';
  ctx->fit.status[3] = 0;
  // A distribution without its own function leaves the one already in the fit.
  if (ctx->distribution.family_value != nullptr) ctx->fit.family_value = ctx->distribution.family_value;
  if (ctx->distribution.family_derivs != nullptr) ctx->fit.family_derivs = ctx->distribution.family_derivs;
  // The tables are defined once, after the estimates and before the first group writes its rows.
  define_analysis_tables(ctx);
  return fit_and_report_groups(ctx);
}
