// An RPLOT statement of the MODEL statement's regression fit: the axes come
// from the MODEL data, the curves from the fit, and the graph is drawn on
// every device destination.
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/gfx.h"
#include "frame/statement.h"
#include "frame/host/gfx_draw.h"
#include "plots/draw/annotate_plot.h"
#include "plots/draw/axis_scale.h"
#include "plots/draw/colors.h"
#include "plots/draw/graph_pages.h"
#include "plots/draw/graph_setup.h"
#include "plots/draw/layout.h"
#include "plots/draw/legends.h"
#include "plots/model_relation.h"
#include "plots/prob_plot_driver.h"
#include "plots/draw/reference_lines.h"
#include "plots/draw/registration.h"
#include "plots/relation_axes.h"
#include "plots/relation_driver.h"
#include "plots/draw/symbols.h"
#include "plots/draw/text_styles.h"
#include "regression/model.h"
#include "util/text.h"

namespace {

constexpr double kLog10E = 0.4342944819032518;
// Keys of the statement's option slots: the covariate that tells the curve sets apart, and the
// list of its values.
constexpr int32_t kOptionCurveVariable = 117;
constexpr int32_t kOptionCurveValues = 118;

// The MODEL response range on the lifetime axis, which is vertical here.
int32_t scale_lifetime_axis(proc_context* ctx, const model_state* s) {
  double lo = s->y_data_min, hi = s->y_data_max;
  const bool log = ctx->log_natural || ctx->log_base10;
  if (log) {
    // A lowest response of 0 or less has no logarithm, so the largest one stands in: with 0 and
    // 500 both ends become log10 500 = 2.699.
    if (!(lo > 0)) lo = hi;
    lo = ctx->log_natural ? std::log(lo) : std::log10(lo);
    hi = ctx->log_natural ? std::log(hi) : std::log10(hi);
  }
  // The scaling gets the range in the analysis logarithm. It must run first, since the layout
  // fields below are copied from its result.
  if (const int32_t st = plot_scale_lifetime_axis(ctx, lo, hi); st != 0) return st;
  plot_layout* l = ctx->plot_layout_record;
  lifetime_axis_run& run = ctx->plot.lifetime;
  const double to_axis = ctx->log_natural ? kLog10E : 1.0;
  // The data range is converted to base 10 for the layout, while the axis limits are taken from
  // the scale without this factor.
  l->vertical_data_min = lo * to_axis;
  l->vertical_data_max = hi * to_axis;
  l->vertical_axis_min = run.scale.minimum;
  l->vertical_axis_max = run.scale.maximum;
  l->vertical_tick_step = run.scale.increment;
  l->vertical_division_count = run.division_count;
  l->vertical_ticks = run.ticks;
  l->vertical_tick_count = run.tick_count;
  run.vertical_log = log;
  run.horizontal_log = 0;
  return 0;
}

// Holds the registration and the open graph entry for one statement, so that a return from the
// destination loop through finish() closes both. The context points at reg, so the object must
// outlive the drawing.
struct model_graphs {
  proc_context* ctx;
  graph_registration reg{};
  void* entry = nullptr;
  char entry_name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  bool open = false;

  void end_graph() {
    // Makes a second call harmless: finish() also runs after the loop has already ended its graph.
    if (!open) return;
    open = false;
    plot_end_graph_entry(ctx, entry, entry_name);
    entry = nullptr;
  }
  // Graphs already finished are handed on and the annotate copy goes, on
  // every way out.
  int32_t finish(int32_t status) {
    // A failed drawing leaves its entry open, and it has to be ended before the graphs are handed
    // on.
    end_graph();
    return plot_finish_graphs(ctx, &reg, status);
  }
};

// The statement's curves of the MODEL fit (with PLOTFIT): a covariate named
// with values (VOLT=40 60) gives one curve set per value. 0, or the status
// that ends the statement.
int32_t statement_model_curves(proc_context* ctx, int32_t stress, model_percentile_curves* curves) {
  // Set even without PLOTFIT, because the points take their horizontal position from this index.
  curves->stress_index = stress;
  if (!ctx->relation.plotfit) return 0;
  int32_t second = 0, count = 0;
  const double* values = nullptr;
  const option_slot* named = statement_slot(ctx->current_statement, kOptionCurveVariable);
  const option_slot* listed = statement_slot(ctx->current_statement, kOptionCurveValues);
  if (named != nullptr && named->given && named->list != nullptr && named->value.count > 0)
    second = static_cast<int32_t>(static_cast<const uint32_t*>(named->list)[0]);
  // Values given without a variable have no effect: `second` stays 0, and the other covariate is
  // held at its mean.
  if (listed != nullptr && listed->given && listed->list != nullptr && listed->value.count > 0) {
    values = static_cast<const double*>(listed->list);
    count = listed->value.count;
  }
  const int32_t st = compute_model_percentile_curves(ctx, stress, second, values, count, curves);
  // Only a lack of memory or an ended step stops the statement. Status 1 leaves the curves without
  // points, and the plot shows the observations alone.
  return st == 1016 || st == 2000 ? st : 0;
}

// Curves of the MODEL fit are drawn for a MODEL of one or two variables.
bool model_fits_the_plot(const lev_model* m) {
  // CLASS and continuous variables count together: the stress and at most one more, which the
  // curve sets can stand for.
  if (m->class_count + m->cont_count <= 2) return true;
  host_log_message(510, 694);
  return false;
}

}  // namespace

int32_t relation_regression_curves(proc_context* ctx) {
  model_state* s = model_of(ctx);
  plot_layout* l = ctx->plot_layout_record;
  if (s == nullptr || s->model_context == nullptr || s->estimates == nullptr || l == nullptr) {
    host_log_message(510, 695);
    return 1;
  }
  const lev_model* m = s->model_context->model;
  if (!model_fits_the_plot(m)) return 1;
  // The order matters: both axes are scaled before the curves are computed, because the curves
  // take their range from the stress axis.
  if (const int32_t st = scale_lifetime_axis(ctx, s); st != 0) return st;
  const int32_t stress = model_stress_index(ctx, ctx->group_variables[0]);
  if (ctx->group_variable_count < 1 || stress < 0) {
    host_log_message(510, 696);
    return 1;
  }
  const int32_t nc = m->cont_count;
  // cov_mean is one array of blocks of nc values: the means come first, the minima at 2 * nc and
  // the maxima at 3 * nc. With two covariates the minima are elements 4 and 5, the maxima 6 and 7.
  const double* cov_min = s->cov_mean + 2 * nc;
  const double* cov_max = s->cov_mean + 3 * nc;
  if (const int32_t st = plot_scale_stress_axis(ctx, cov_min[stress], cov_max[stress]); st != 0) return st;
  model_percentile_curves curves{};
  if (const int32_t st = statement_model_curves(ctx, stress, &curves); st != 0) return st;
  // The template path takes over with the finished curves; the layout, registration and
  // destination loop below serve device graphics only.
  if (ctx->template_graphics) return ctx->upper->model_relation_template_graph(ctx, &curves);
  if (!ctx->device_graphics_open) return 0;

  model_graphs g{ctx};
  g.reg.manager = ctx->output_manager;
  g.reg.output_root = ctx->output_root;
  ctx->plot.graph.registration = &g.reg;
  ctx->plot.page_start = ctx->plot.page_end = 1;
  if (const int32_t st = open_graph_registration(&g.reg); st != 0) {
    // The registration is a local of this function, so the context must not keep its address after
    // the return.
    ctx->plot.graph.registration = nullptr;
    return st;
  }
  const int32_t destinations = g.reg.destinations != nullptr ? g.reg.destinations->count : 0;
  bool annotate = false, annotate_tried = false;
  for (g.reg.destination_index = 0; g.reg.destination_index < destinations; ++g.reg.destination_index) {
    int32_t st = plot_open_device_graph(ctx);
    // A skipped destination draws nothing but still passes the steps at the end of the loop, which
    // prepare the next one.
    if (st != kSkipDestination) {
      if (st != 0) return g.finish(st);
      ctx->plot.symbols.symbol_sets = 1;
      if (plot_setup_group_symbols(ctx) != 0) return g.finish(1016);
      // Built again for each destination, because drawing the legend frees its pool and clears the
      // pointer.
      if (ctx->relation.plotfit && ctx->relation.relation_legend && (st = plot_build_legends(ctx)) != 0)
        return g.finish(st);
      plot_adjust_fill_patterns(ctx);
      plot_setup_text_styles(ctx);
      if ((st = plot_compute_layout(ctx)) != 0) return g.finish(st);
      // One copy serves every destination.
      if (ctx->annotate_given && !annotate_tried) {
        // Set before the attempt, so that a failed preparation is not repeated for each
        // destination; the plots then go without annotation.
        annotate_tried = true;
        annotate = prepare_annotate_data(ctx) == 0;
      }
      // The single plot is at once first column and last row, so it carries the titles and axes of
      // both directions.
      l->first_column_title = l->first_column_axis = l->last_row_title = l->last_row_axis = 1;
      g.entry = plot_begin_graph_entry(ctx, g.entry_name);
      g.open = true;
      plot_draw_graph_titles(ctx);
      plot_resolve_colors(ctx);
      if (ctx->flags.cframe_given) draw_plot_frame(ctx);
      draw_relation_plot_axes(ctx);
      if (ctx->references.vertical.count != 0) {
        ctx->references.vertical_intersect = 0;  // no fitted line of a group to cross
        draw_vaxis_reference_lines(ctx, nullptr);
      }
      if (ctx->references.stress.count != 0) draw_stress_reference_lines(ctx);
      // The return through finish() ends the open entry and hands on the graphs of earlier
      // destinations.
      if (draw_model_relation_plot(ctx, &curves) != 0) return g.finish(1);
      if (annotate) draw_annotate_data(ctx);
      g.end_graph();
    }
    if (g.reg.no_registration) break;
    // The options are fetched only when another destination follows to use them.
    if (g.reg.destination_index + 1 < destinations) {
      g.reg.options = host_gfx_get_options(nullptr, nullptr);
      if (g.reg.options != nullptr) g.reg.options->fetched = 1;
    }
  }
  return g.finish(0);
}

// Scales no axis itself, so with PLOTFIT the stress axis range must already be in the context when
// the curves are computed.
int32_t relation_model_template_graph(proc_context* ctx) {
  model_state* s = model_of(ctx);
  if (s == nullptr || s->model_context == nullptr || s->estimates == nullptr) {
    host_log_message(510, 162);
    return 1;
  }
  if (!model_fits_the_plot(s->model_context->model)) return 1;
  // Having no group variable is treated like a stress outside the continuous table: both give -1
  // and lead to the probability plot.
  const int32_t stress = ctx->group_variable_count > 0 ? model_stress_index(ctx, ctx->group_variables[0]) : -1;
  // A stress that is no continuous variable of the MODEL (a CLASS variable)
  // has a fit at its levels only: the curves join them.
  if (stress < 0) return draw_probability_plot(ctx);
  model_percentile_curves curves{};
  if (const int32_t st = statement_model_curves(ctx, stress, &curves); st != 0) return st;
  return ctx->upper->model_relation_template_graph(ctx, &curves);
}
