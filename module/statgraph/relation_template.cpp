/*
 * Builds the template graph of lifetimes against stress and, on request, the probability plot
 * beside it. build_relation_template_graph sets up one zeroed buffer record and a builder; the
 * builder's phantom methods each bind columns to those buffers, then fill the buffers and append
 * rows. Each table is ended before the next is created, and all of them go to the host in one
 * render call with the labels, ticks and axis types. build_model_relation_template_graph first
 * brings a MODEL fit's curves onto the scale that path expects. A failed table or row ends the
 * build without a graph.
 */
#include "statgraph/relation_template.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/observations.h"
#include "frame/group_rows.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/ufile.h"
#include "frame/read_loop.h"
#include "frame/statement.h"
#include "lifedist/analysis_driver.h"
#include "plots/draw/axis_scale.h"
#include "plots/model_stress.h"
#include "plots/model_relation.h"
#include "regression/model.h"
#include "statgraph/prob_template.h"
#include "statgraph/template_graph.h"
#include "util/text.h"

using namespace hostabi;

namespace {

// The two Arrhenius codes reverse the sign of the stress axis; the power code draws stresses
// themselves on a log axis.
constexpr int32_t kArrhenius = 1, kPower = 3, kArrhenius2 = 4;
constexpr int32_t kSlotPaxisLabel = 51;
constexpr int32_t kSlotCurveVariable = 117, kSlotCurveValues = 118;
constexpr int32_t kGroupText = 20;
constexpr int32_t kPercentText = 40;

// The level summaries of PLOTDATA=BOXES and MEDIANS, in the order the
// analysis keeps them in each group's slots.
enum level_summary : int32_t {
  // These values index box_slots directly, so their order must stay that of the slots.
  SUM_UPPER_END,
  SUM_UPPER_QUARTILE,
  SUM_MEDIAN,
  SUM_LOWER_QUARTILE,
  SUM_LOWER_END,
  SUM_COUNT,
  SUM_MEAN
};

// The columns hold the addresses of these fields, so the record must stay in place while a table
// is being written. It is cleared with memset and has to remain plain data.
struct relation_buffers {
  double xdata, ydata, xpcntl, ypcntl, sref;
  double xbox, box_lower, box_q1, box_median, box_q3, box_upper, box_mean;
  char data_group[kGroupText];
  char pcntl_group[kPercentText];
  char sref_label[16];
  prob_phantom_buffers prob;
};


// Hands the status back so a caller can log, end the step and return in one statement.
int32_t fail(int32_t st) {
  host_log_status(nullptr, st);
  host_end_step(st, 0);
  return st;
}

// Unlike the function of this name beside the probability rows, this one reports a positive status
// as success.
int32_t add_row(proc_context* ctx) {
  const int32_t st = phantom_add_row(ctx);
  return st < 0 ? fail(st) : 0;
}

int32_t f64_column(proc_context* ctx, const char* name, const char* role, double* buffer) {
  return phantom_add_column(ctx, OUT_COL_DOUBLE, name, host_text_from_chars(name, -1), 0, role, buffer, nullptr);
}

int32_t chars_column(proc_context* ctx, const char* name, int32_t length, char* buffer) {
  return phantom_add_column(ctx, OUT_COL_CHARS, name, host_text_from_chars(name, -1), length, "Group", buffer,
                            nullptr);
}

int32_t end_columns(proc_context* ctx) { return output_end_columns(ctx->data_object) < 0 ? -1 : 0; }

// Holds the choices that place values on the axes. negate, transform and missing must be set
// before a phantom method runs, since points, boxes, curves and reference lines depend on them.
// sources gathers one slot per table for the render call.
struct builder {
  proc_context* ctx;
  relation_buffers* b;
  graph_data_sources sources{};
  bool negate = false, transform = false;
  double missing = 0;
  const model_percentile_curves* sets = nullptr;  // curve labels, when the curves have them
  char* curve_label = nullptr;
  int32_t curve_label_room = 0;

  bool labelled() const { return sets != nullptr; }  // set only for labelled curve sets
  // Curve k's label, blank-padded into its buffer; its length.
  int32_t put_curve_label(int32_t k) {
    std::memset(curve_label, ' ', static_cast<size_t>(curve_label_room));
    const model_state* m = model_of(ctx);
    if (sets->second_variable) {
      // A single set has a single second value, so all its curves share entry 0; with several sets
      // curve k takes value k.
      const double v = sets->second_values[sets->set_count > 1 ? k : 0];
      const int32_t n = host_snprintf(curve_label, curve_label_room, "%-12g", v);
      // snprintf may report more than fits, so the length is held to the room less one. A
      // 12-character number ends with a NUL at index 12, which the next line turns into a blank.
      const int32_t used = n < 0 ? 0 : std::min(n, curve_label_room - 1);
      curve_label[used] = ' ';  // blank-padded, not NUL-ended
      return trimmed_length(curve_label, curve_label_room);
    }
    return class_level_label(m, k, curve_label, curve_label_room);
  }

  // Data, boxes, curves, reference lines and tick positions all pass through here, so they stay
  // aligned when the axis is reversed.
  double axis_stress(double s) const {
    if (is_missing_value(s)) return s;
    return negate ? -s : s;
  }
  // A data stress on the axis: through the relation when RELATION= named it.
  double data_stress(double s) const {
    if (transform && !is_missing_value(s) && ctx->relation.transform != nullptr) s = ctx->relation.transform(s);
    return axis_stress(s);
  }
  // The MODEL's own data, where the fit runs along a continuous stress.
  bool model_fit() const {
    // A regression fit uses the observations of the MODEL. Otherwise this takes model curves and a
    // first group variable that is one of the MODEL's continuous variables.
    if (ctx->fit_method_code == FIT_REGRESSION) return true;
    return ctx->relation.model_curves && ctx->group_variable_count > 0 &&
           model_stress_index(ctx, ctx->group_variables[0]) >= 0;
  }
  double lifetime(double y) const {
    if (ctx->log_natural) return std::exp(y);
    if (ctx->log_base10) return std::pow(10.0, y);
    return y;
  }

  // Exact failures, and a code that is none of the three censored kinds, take message 675.
  void type_text(int32_t type) {
    group_text(type == CENSOR_RIGHT ? 676 : type == CENSOR_LEFT ? 677 : type == CENSOR_INTERVAL ? 678 : 675);
  }
  // The text is formatted with one byte to spare for its terminator, then copied without it,
  // because the column is fixed-width and blank-padded.
  void group_text(uint32_t number) {
    std::memset(b->data_group, ' ', kGroupText);
    char text[kGroupText + 1] = {};
    host_format_message(text, kGroupText + 1, 510, number);
    std::memcpy(b->data_group, text, strnlen(text, kGroupText));
  }

  // A level summary of the analysis (on the vertical axis's scale: base-10
  // logarithms on a log axis) in lifetimes; missing for a level without
  // failures, which has no summary.
  double summary(const group_record* g, int32_t k) const {
    // DBL_MAX in the upper-end slot marks a level without failures, so that slot is tested
    // whichever summary is wanted.
    if (g->box_slots[SUM_UPPER_END] == nullptr || g->box_slots[k] == nullptr || *g->box_slots[SUM_UPPER_END] == DBL_MAX)
      return missing;
    const double v = *g->box_slots[k];
    if (!std::isfinite(v)) return missing;
    return ctx->log_natural || ctx->log_base10 ? std::pow(10.0, v) : v;
  }

  // Calls f(g, x) for every level of the list with its stress on the axis.
  template <class F>
  int32_t for_each_level(F f) {
    // The group list and row_level_values are walked in step. A level with no stress is skipped,
    // but k still advances, so later groups keep their own stress.
    int32_t k = 0;
    for (group_record* g = ctx->group_list; g != nullptr && k < ctx->matrix_rows; g = next_group(g), ++k) {
      const double x = data_stress(ctx->row_level_values[k]);
      if (is_missing_value(x)) continue;
      if (const int32_t st = f(g, x); st != 0) return st;
    }
    return 0;
  }

  // One stored row as a plotted lifetime and its censoring type; false when
  // it cannot be plotted.
  bool classify(const double* row, double* y, int32_t* type) const {
    // On a linear scale (missing, 5) is left-censored at 5, (5, missing) right-censored at 5, (5,
    // 5) exact, and (2, 6) an interval drawn at 4. On a base-10 scale the ends 1 and 3 are drawn
    // at (10 + 1000) / 2 = 505, not at 100.
    if (ctx->response_form == RESPONSE_INTERVAL) {
      const double l = row[0], r = row[1];
      if (is_missing_value(l) && is_missing_value(r)) return false;
      if (is_missing_value(l)) {
        *type = CENSOR_LEFT, *y = lifetime(r);
      } else if (is_missing_value(r)) {
        *type = CENSOR_RIGHT, *y = lifetime(l);
      } else if (l >= r) {
        *type = CENSOR_EXACT, *y = lifetime(l);
      } else {
        // The midpoint in data units, not on the analysis scale.
        *type = CENSOR_INTERVAL, *y = (lifetime(l) + lifetime(r)) / 2;
      }
      return true;
    }
    if (is_missing_value(row[0])) return false;
    *y = lifetime(row[0]);
    *type = ctx->response_form == RESPONSE_CENSORED ? static_cast<int32_t>(row[1]) : CENSOR_EXACT;
    return true;
  }

  // Writes a group's stored rows at one stress. A row that cannot be plotted is passed over with
  // status 0, so it does not end the group.
  int32_t group_points(group_record* g, double x) {
    return for_each_group_row(ctx, g, [&](const double* row) {
      double y = 0;
      int32_t type = 0;
      if (!classify(row, &y, &type)) return 0;
      b->xdata = x, b->ydata = y;
      type_text(type);
      return add_row(ctx);
    });
  }

  // A point of the MODEL data: its lifetime and censoring type from the
  // classified response; false when it cannot be plotted.
  bool model_point(const model_state* m, double* y, int32_t* type) const {
    // These responses are in data units, so the threshold is subtracted and lifetime() is not
    // applied, unlike in classify().
    const double y1 = m->response_buffer[0], y2 = m->response_buffer[1];
    const double t = m->threshold_on ? m->threshold : 0.0;
    const bool log = ctx->log_natural || ctx->log_base10;
    if (m->response_form == RESPONSE_INTERVAL) {
      // The tests run from missing ends to the log-scale case to plain intervals, and the order
      // matters. With threshold 10 on a log scale, (10, 50) has a lower end of 0 and becomes
      // left-censored at 40, while (30, 50) is an interval drawn at 30. Ends in reverse order are
      // not plotted.
      const bool ml = is_missing_value(y1) != 0, mr = is_missing_value(y2) != 0;
      if (ml && mr) return false;
      if (ml) *type = CENSOR_LEFT, *y = y2 - t;
      else if (mr) *type = CENSOR_RIGHT, *y = y1 - t;
      // As the fit reads it: on a log scale a lower end at or below 0 is a
      // failure by the upper end.
      else if (y1 < y2 && log && !(y1 - t > 0)) *type = CENSOR_LEFT, *y = y2 - t;
      else if (y1 < y2) *type = CENSOR_INTERVAL, *y = (y1 - t + y2 - t) / 2;
      else if (y1 == y2) *type = CENSOR_EXACT, *y = y1 - t;
      else return false;
      // A log axis has no place for a lifetime of 0 or less.
      return !log || *y > 0;
    }
    if (is_missing_value(y1)) return false;
    *type = CENSOR_EXACT;
    // The second response is compared with the listed censoring values and a match makes the point
    // right-censored. If it is missing, the status is unknown and the point is dropped.
    if (m->response_form == RESPONSE_CENSORED) {
      if (is_missing_value(y2)) return false;
      for (int32_t v = 0; v < m->censor_value_count; ++v)
        if (y2 == m->censor_values[v]) *type = CENSOR_RIGHT;
    }
    *y = y1 - t;
    return !log || *y > 0;
  }

  // Every usable observation of the MODEL data at its stress.
  int32_t model_points() {
    // Without a model, its data or a group variable the table is left without points; that is not
    // a failure.
    model_state* m = model_of(ctx);
    if (m == nullptr || m->model_context == nullptr || ctx->group_variable_count < 1) return 0;
    const int32_t stress = model_stress_index(ctx, ctx->group_variables[0]);
    if (stress < 0) return 0;  // no continuous stress variable: no points to place
    lev_context* mc = m->model_context;
    const bool with_freq = ctx->freq_count > 0 && mc->frequency != nullptr;
    // Starts the pass over the observations, so it must come before the first read_next().
    mc->pass_start(mc);
    while (mc->read_next(mc) != 0) {
      // Reset for each observation, so a response that is not filled in reads as missing and not
      // as the previous one's value.
      m->response_buffer[0] = m->response_buffer[1] = m->response_buffer[2] = missing;
      double fv = missing;
      const int32_t flags = lev_classify_observation(mc, m->response_buffer, nullptr, with_freq ? &fv : nullptr);
      if ((flags & (LEV_BAD_WEIGHT | LEV_UNUSABLE)) != 0) continue;
      // Observations with a missing, zero or negative frequency are left out of the plot.
      if (with_freq && (is_missing_value(fv) || !(fv > 0))) continue;
      if (ctx->fmode.variable_count > 0 && ctx->fmode_view != nullptr) {
        // A failed fetch would leave the previous observation's mode behind.
        if (const int32_t st = fetch_view(ctx->fmode_view); st != 0) return fail(st);
        if (fmode_value_blank(ctx)) continue;
      }
      // The stress comes from the same observation that was just read, so it has to be taken
      // before the next read_next().
      const double x = data_stress(mc->cont_values[stress]);
      if (is_missing_value(x)) continue;
      double y = 0;
      int32_t type = 0;
      if (!model_point(m, &y, &type)) continue;
      b->xdata = x, b->ydata = y;
      type_text(type);
      if (int32_t st = add_row(ctx); st != 0) return st;
    }
    return 0;
  }

  // Fills the point table from one source: level medians, the MODEL's observations or the stored
  // rows of each group. Readout data that use neither of the first two leave it with columns and
  // no rows.
  int32_t data_phantom() {
    int32_t st = phantom_create(ctx, "PhantomData", "Phantom Data for Relation Plot");
    // Each step runs only while the status is still 0, so the first failure skips the rest and is
    // the one returned.
    if (st == 0) st = f64_column(ctx, "XData", "Xvalue", &b->xdata);
    if (st == 0) st = f64_column(ctx, "YData", "Yvalue", &b->ydata);
    if (st == 0) st = chars_column(ctx, "DataGroup", kGroupText, b->data_group);
    if (st == 0) st = end_columns(ctx);
    if (st != 0) return st;
    // Each table takes the next slot, so the render call receives them in the order they were
    // made.
    phantom_begin_output(ctx, &sources.slots[sources.count++]);
    if (ctx->relation.show_medians && ctx->fit_method_code != FIT_REGRESSION) {
      // One point per level at the median of its failures.
      group_text(532);
      st = for_each_level([&](group_record* g, double x) {
        b->xdata = x, b->ydata = summary(g, SUM_MEDIAN);
        // A level without failures has no median; returning 0 skips it and lets the walk go on.
        return is_missing_value(b->ydata) ? 0 : add_row(ctx);
      });
      if (st != 0) return st;
    } else if (model_fit()) {
      if ((st = model_points()) != 0) return st;
    } else if (!ctx->flags.readout) {
      // A read failure leaves the output open: no graph follows.
      if ((st = for_each_level([&](group_record* g, double x) { return group_points(g, x); })) != 0) return st;
    }
    return phantom_end(ctx) < 0 ? fail(-1) : 0;
  }

  // PLOTDATA=BOXES: one row per level with failures, its box from the
  // quartiles, whiskers to the smallest and largest failure, and the mean.
  int32_t box_phantom() {
    int32_t st = phantom_create(ctx, "PhantomBox", "Phantom Box Plots for Relation Plot");
    if (st == 0) st = f64_column(ctx, "XBox", "Xvalue", &b->xbox);
    const struct {
      const char* name;
      double* buffer;
    } columns[] = {{"BoxLower", &b->box_lower}, {"BoxQ1", &b->box_q1},       {"BoxMedian", &b->box_median},
                   {"BoxQ3", &b->box_q3},       {"BoxUpper", &b->box_upper}, {"BoxMean", &b->box_mean}};
    for (const auto& c : columns)
      if (st == 0) st = f64_column(ctx, c.name, "Yvalue", c.buffer);
    if (st == 0) st = end_columns(ctx);
    if (st != 0) return st;
    phantom_begin_output(ctx, &sources.slots[sources.count++]);
    st = for_each_level([&](group_record* g, double x) {
      b->xbox = x;
      b->box_lower = summary(g, SUM_LOWER_END), b->box_q1 = summary(g, SUM_LOWER_QUARTILE);
      b->box_median = summary(g, SUM_MEDIAN), b->box_q3 = summary(g, SUM_UPPER_QUARTILE);
      b->box_upper = summary(g, SUM_UPPER_END), b->box_mean = summary(g, SUM_MEAN);
      // The median stands for the whole box: when it is missing the level has no summaries and
      // gets no row.
      return is_missing_value(b->box_median) ? 0 : add_row(ctx);
    });
    if (st != 0) return st;
    return phantom_end(ctx) < 0 ? fail(-1) : 0;
  }

  // curves is a flat run of (stress, lifetime) pairs ordered by percent, then curve, then point.
  // With 3 curves of 50 points, percent 1, curve 2 starts at pair 1 * 150 + 2 * 50 = 250. The
  // pairs are rewritten in graph units, so this must not run twice on one array.
  int32_t percentile_phantom(double* curves, int32_t curve_count, int32_t points) {
    const int32_t P = ctx->relation.plotfit_count;
    const double* percents = ctx->relation.plotfit_percents;
    // A first pass over the percents just measures them, because the column width has to be
    // declared before a row is written.
    int32_t width = 1;
    for (int32_t j = 0; j < P; ++j) {
      std::memset(b->pcntl_group, ' ', kPercentText);
      host_format_double(percents[j], -16, 99, b->pcntl_group);
      width = std::max(width, trimmed_length(b->pcntl_group, kPercentText));
    }
    const bool labels = labelled();
    int32_t label_width = 1;
    // Measures the labels by writing each into the shared buffer; they are written again for the
    // rows below.
    for (int32_t c = 0; labels && c < curve_count; ++c) label_width = std::max(label_width, put_curve_label(c));
    int32_t st = phantom_create(ctx, "PhantomPcntl", "Phantom Percentiles for Relation Plot");
    if (st == 0) st = f64_column(ctx, "XPcntl", "Xvalue", &b->xpcntl);
    if (st == 0) st = f64_column(ctx, "YPcntl", "Yvalue", &b->ypcntl);
    if (st == 0) st = chars_column(ctx, "PcntlGroup", width, b->pcntl_group);
    if (st == 0 && labels) st = chars_column(ctx, "CurveLabel", label_width, curve_label);
    if (st == 0) st = end_columns(ctx);
    if (st != 0) return st;
    phantom_begin_output(ctx, &sources.slots[sources.count++]);
    double* pair = curves;
    for (int32_t j = 0; j < P; ++j) {
      std::memset(b->pcntl_group, ' ', kPercentText);
      host_format_double(percents[j], -16, 99, b->pcntl_group);
      for (int32_t c = 0; c < curve_count; ++c) {
        if (labels) put_curve_label(c);
        for (int32_t k = 0; k < points; ++k, pair += 2) {
          // Curves of the power relation arrive as logarithms of stress, while its axis is a log
          // axis that takes the stress itself.
          if (ctx->relation.relation_code == kPower && !is_missing_value(pair[0])) pair[0] = std::exp(pair[0]);
          // A missing point still takes its place in the array.
          if (is_missing_value(pair[0]) || is_missing_value(pair[1])) continue;
          b->xpcntl = axis_stress(pair[0]);
          pair[1] = lifetime(pair[1]);
          b->ypcntl = pair[1];
          if ((st = add_row(ctx)) != 0) return st;
        }
      }
    }
    return phantom_end(ctx) < 0 ? fail(-1) : 0;
  }

  int32_t sref_phantom() {
    const reference_list& r = ctx->references.stress;
    int32_t st = phantom_create(ctx, "PhantomSRef", "Phantom Data for Stress Ref Lines");
    if (st == 0) st = f64_column(ctx, "SRef", "Yvalue", &b->sref);
    // The label column is defined only when labels were given; the buffer is blanked for each row
    // either way.
    if (st == 0 && r.labels != nullptr) st = chars_column(ctx, "SRefLabel", 16, b->sref_label);
    if (st == 0) st = end_columns(ctx);
    if (st != 0) return st;
    phantom_begin_output(ctx, &sources.slots[sources.count++]);
    for (int32_t i = 0; i < r.count; ++i) {
      // On the axis of the data: through the relation as the data stresses are.
      b->sref = data_stress(r.values[i]);
      std::memset(b->sref_label, ' ', 16);
      // These labels lie in slots of exactly 16 bytes, so label i = 2 starts at byte 32. The
      // lifetime and probability lists use 17.
      if (r.labels != nullptr) std::memcpy(b->sref_label, r.labels + 16 * i, 16);
      if ((st = add_row(ctx)) != 0) return st;
    }
    return phantom_end(ctx) < 0 ? fail(-1) : 0;
  }

  // The probability plot beside the relation plot, every level in one phantom.
  int32_t probability_phantom(double* vmin, double* vmax) {
    // Leaves the table open when it returns 0, since the caller ends it after the axis ranges are
    // worked out. For each group the points come first, then the fitted curves, then the reference
    // lines.
    prob_phantom_buffers* p = &b->prob;
    int32_t st = define_probability_phantom_columns(ctx, p);
    if (st != 0) return st;
    p->xref = p->yref = missing;
    std::memset(p->xref_label, ' ', 16);
    std::memset(p->yref_label, ' ', 16);
    phantom_begin_output(ctx, &sources.slots[sources.count++]);
    // Starting from the opposite extremes lets the first real value replace both. A range no value
    // has touched keeps them, and the caller turns that into missing.
    p->plotted_min = DBL_MAX, p->plotted_max = -DBL_MAX;
    *vmin = DBL_MAX, *vmax = -DBL_MAX;
    p->index = 1;
    bool refused = false;
    for (group_record* g = ctx->group_list; g != nullptr; g = next_group(g)) {
      put_level(p->group, p->group_size, g->formatted_value, g->label_length);
      put_level(p->overlay_group, p->overlay_size, g->formatted_value, g->label_length);
      clear_probability_curve_buffers(p);
      if ((st = add_probability_point_rows(ctx, p, g, vmin, vmax)) != 0) return st;
      if ((st = add_fitted_curve_rows(ctx, p, g, vmin, vmax)) != 0) return st;
      // A status of 1 means the reference lines were refused, which has already been logged.
      // Remembering it keeps the message from repeating for each group while the other rows are
      // still written.
      if (!refused) {
        st = add_reference_line_rows(ctx, p, g);
        if (st == 1) refused = true, st = 0;
        if (st != 0) return st;
      }
      ++p->index;
    }
    return 0;
  }
};

host_text response_name(const host_variable_info& v) {
  return host_text_from_chars(v.name, trimmed_length(v.name, sizeof v.name));
}

// Bounded by the field's size as well as the stated length, with trailing blanks left out. 0 means
// there is no label to use.
int32_t label_length(const host_variable_info& v) {
  if (v.label_length <= 0) return 0;
  return trimmed_length(v.label, std::min<int32_t>(v.label_length, int32_t(sizeof v.label)));
}

// The label when it is no longer than the name, else the name.
host_text short_label(const host_variable_info& v) {
  // A name of 11 characters with the label "Temp" shows the label; with a label of 20 characters
  // it shows the name.
  const int32_t n = trimmed_length(v.name, sizeof v.name), l = label_length(v);
  return l > 0 && l <= n ? host_text_from_chars(v.label, l) : host_text_from_chars(v.name, n);
}

// A number list of the pool as a text, up to its terminating NUL and trailing blanks.
host_text list_text(const char* list, uint32_t size) {
  // A list that was never made becomes an empty text, so callers can pass unset tick lists.
  if (list == nullptr) return host_text_from_chars("", 0);
  return host_text_from_chars(list, trimmed_length(list, bounded_strlen(list, int32_t(size))));
}

host_text full_label(const host_variable_info& v) {
  const int32_t l = label_length(v);
  return l > 0 ? host_text_from_chars(v.label, l) : response_name(v);
}

}  // namespace

// curves may be null, which leaves out the percentile lines; otherwise its contents are changed in
// place. sets supplies curve labels and may be null too. Returns 0 once the graph is rendered, and
// a positive status on failure.
int32_t build_relation_template_graph(proc_context* ctx, double* curves, int32_t curve_count, int32_t points,
                                      const model_percentile_curves* sets) {
  auto* b = static_cast<relation_buffers*>(pool_allocate(ctx->statement_pool, sizeof(relation_buffers), 0x3006));
  if (b == nullptr) {
    host_report_no_memory(sizeof(relation_buffers));
    return 1016;
  }
  // Zero is a real value in these columns, not a missing one, so the table writers set fields to
  // missing themselves where a row has no value.
  std::memset(b, 0, sizeof *b);
  if (make_group_texts(ctx, &b->prob) != 0) return 1016;
  builder s{ctx, b};
  s.missing = host_missing_value();
  const model_state* fit = model_of(ctx);
  // Labels are needed only when the curves differ by a second variable or a CLASS level; otherwise
  // sets stays null and no label column is made.
  if (sets != nullptr && (sets->second_variable || sets->class_levels) && fit != nullptr &&
      fit->model_context != nullptr) {
    s.sets = sets;
    // Wide enough for the widest CLASS level as well as a "%-12g" value.
    const lev_model* m = fit->model_context->model;
    s.curve_label_room = std::max(kGroupText, m->class_count > 0 ? m->class_vars[0].formatted_width : 0);
    s.curve_label = static_cast<char*>(pool_allocate(ctx->statement_pool, size_t(s.curve_label_room), 0x3006));
    if (s.curve_label == nullptr) {
      host_report_no_memory(size_t(s.curve_label_room));
      return 1016;
    }
  }
  const int32_t code = ctx->relation.relation_code;
  s.negate = code == kArrhenius || code == kArrhenius2;
  // The power relation is left out because its log axis does the work and its stresses stay in
  // their own units.
  s.transform = ctx->relation.relation_given && code != kPower;
  b->prob.response = ctx->response_info[0];
  const bool pplot = ctx->relation.probability_panel_wanted != 0;
  // The MODEL fit's plot always shows its data.
  if (ctx->fit_method_code == FIT_REGRESSION) ctx->relation.show_data_points = 1;
  const bool data = ctx->relation.show_data_points || ctx->relation.show_boxes || ctx->relation.show_medians;
  const bool percentiles = ctx->relation.plotfit && curves != nullptr && ctx->relation.plotfit_count > 0;
  if (pplot && ctx->analysis_pool == nullptr && fresh_analysis_pool(ctx) != 0) return 1016;

  note_annotate_not_drawn(ctx->annotate_given);
  note_options_not_followed(ctx, TEMPLATE_RPLOT, ctx->flags.cenbin, ctx->flags.ccenbin);
  int32_t st = 0;
  // A regression fit has no boxes here; its observations are drawn instead.
  const bool boxes = ctx->relation.show_boxes && ctx->fit_method_code != FIT_REGRESSION;
  // A negative host status is returned as 1, while a positive one goes back to the caller
  // unchanged.
  if (data && (st = boxes ? s.box_phantom() : s.data_phantom()) != 0) return st < 0 ? 1 : st;
  if (percentiles && (st = s.percentile_phantom(curves, curve_count, points)) != 0) return st < 0 ? 1 : st;
  if (ctx->references.stress.count > 0 && ctx->references.stress.values != nullptr && (st = s.sref_phantom()) != 0)
    return st < 0 ? 1 : st;

  double vmin = 0, vmax = 0;
  host_text pp_ticks = host_text_from_chars("", 0), pp_labels = pp_ticks;
  double out_vmin = 0, out_vmax = 0, trans_conf = 0, trans_fit = 0;
  char* pt = nullptr;
  char* pl = nullptr;
  if (pplot) {
    if ((st = s.probability_phantom(&vmin, &vmax)) != 0) {
      // The point reader's 1020 comes back without the step having been ended, so that is done
      // here.
      if (st == 1020) host_end_step(1020, 0);
      return st < 0 ? 1 : st;
    }
    uint32_t tl = 0, ll = 0;
    make_probability_axis_ticks(ctx, &pt, &tl, &pl, &ll);
    pp_ticks = list_text(pt, tl);
    pp_labels = list_text(pl, ll);
    const axis_settings& a = ctx->axes;
    // An untouched extreme means nothing was plotted on the probability axis, and that end is
    // passed on as missing.
    auto end = [&](double v) { return v == DBL_MAX || v == -DBL_MAX ? s.missing : v; };
    // A percent limit the user gave replaces the end found from the data: a lower limit of 1
    // percent becomes the quantile at 0.01.
    out_vmin = a.percent_lower_given ? ctx->distribution.std_quantile(a.percent_lower / 100) : end(vmin);
    out_vmax = a.percent_upper_given ? ctx->distribution.std_quantile(a.percent_upper / 100) : end(vmax);
    // Confidence curves go away with the fitted line too, so either option sets this to 1.0.
    trans_conf = ctx->flags.no_confidence_curves || ctx->flags.no_fit_line ? 1.0 : 0.8;
    trans_fit = ctx->flags.no_fit_line ? 1.0 : 0.0;
    // The probability table was left open by its writer and is ended here. The comma logs the
    // failure through fail() but returns 1.
    if ((st = phantom_end(ctx)) < 0) return fail(st), 1;
  }

  // Stress ticks: positions on the relation's axis, labelled in stress units.
  char* xt = nullptr;
  char* xl = nullptr;
  uint32_t xtl = 0, xll = 0;
  plot_layout* l = ctx->plot_layout_record;
  if (s.transform && l != nullptr) {
    // Ticks may not have been laid out yet, so the stress levels themselves set the range. With a
    // single level, or none that is not missing, hi > lo is false and no ticks are made.
    if (l->stress_ticks == nullptr && ctx->matrix_rows > 0 && ctx->row_level_values != nullptr) {
      double lo = DBL_MAX, hi = -DBL_MAX;
      for (int32_t k = 0; k < ctx->matrix_rows; ++k)
        if (!is_missing_value(ctx->row_level_values[k]))
          lo = std::min(lo, ctx->row_level_values[k]), hi = std::max(hi, ctx->row_level_values[k]);
      if (hi > lo) plot_scale_stress_axis(ctx, lo, hi);
    }
    if (l->stress_ticks != nullptr && l->stress_tick_count > 0) {
      // stress_ticks holds 2 * n values: n positions on the relation's axis, then the n stresses
      // that label them. Only the first half is negated, so the labels keep their sign.
      const int32_t n = l->stress_tick_count;
      if (s.negate)
        for (int32_t i = 0; i < n; ++i) l->stress_ticks[i] = s.axis_stress(l->stress_ticks[i]);
      format_number_list(ctx->statement_pool, l->stress_ticks, n, &xt, &xtl, nullptr, 0);
      format_quoted_number_list(ctx->statement_pool, l->stress_ticks + n, n, &xl, &xll, nullptr, 0);
    }
  }

  const host_variable_info& y = ctx->response_info[0];
  const host_variable_info& x = ctx->variables.group_info[0];
  const int32_t P = ctx->relation.plotfit_count;
  char fmt[257] = {};
  if (P == 1 && ctx->relation.plotfit_percents != nullptr)
    host_format_message(fmt, sizeof fmt, 510, 209, ctx->relation.plotfit_percents[0]);
  // The covariate named with values: its name, and with one curve and other
  // terms in the MODEL, the value that curve stands for.
  host_text r_name = host_text_from_chars("", 0);
  // Looks up the covariate the statement named and the values listed for it. An index of -1 below
  // means none was named or it is not a continuous variable of the MODEL.
  const option_slot* named = statement_slot(ctx->current_statement, kSlotCurveVariable);
  const option_slot* listed = statement_slot(ctx->current_statement, kSlotCurveValues);
  const int32_t named_index = named != nullptr && named->given && named->list != nullptr && named->value.count > 0
                                  ? model_stress_index(ctx, int32_t(static_cast<const uint32_t*>(named->list)[0]))
                                  : -1;
  if (named_index >= 0) {
    const lev_model* m = fit->model_context->model;
    const host_variable_info& v = m->cont_vars[named_index].info;
    const int32_t n = trimmed_length(v.name, sizeof v.name);
    r_name = host_text_from_chars(v.name, n);
    // This overwrites the text a single percent put in fmt above, since the graph has one such
    // text.
    if (curve_count == 1 && listed != nullptr && listed->given && listed->list != nullptr && listed->value.count > 0 &&
        (m->cont_count > 1 || m->class_count > 0))
      host_format_message(fmt, sizeof fmt, 510, 487, n, v.name, static_cast<const double*>(listed->list)[0]);
  }
  host_text y_label = label_length(y) > 0 ? full_label(y)
                                           : host_text_from_message_fmt(510, ctx->threshold_in_force ? 917 : 916,
                                                                        trimmed_length(y.name, sizeof y.name), y.name);
  host_text p_label = host_text_from_message(0, 40);
  const option_slot* slot = statement_slot(ctx->current_statement, kSlotPaxisLabel);
  // The user's axis label replaces the default message and is read to at most 256 characters.
  if (slot != nullptr && slot->given && slot->list != nullptr) {
    const char* text = static_cast<const char*>(slot->list);
    p_label = host_text_from_chars(text, static_cast<int32_t>(strnlen(text, 256)));
  }
  const host_text y_type = host_text_from_chars(ctx->log_natural || ctx->log_base10 ? "log" : "linear", -1);
  // The probability panel decides first; without it there is one template for a single percent and
  // another for any other count, including 0.
  const char* template_name = pplot ? "JX.Durvomatics.Graphics.RegPercentiles3"
                              : P == 1 ? "JX.Durvomatics.Graphics.RegPercentiles1"
                                       : "JX.Durvomatics.Graphics.RegPercentiles2";
  // Without PLOTFIT no percentile line is drawn, and the title says none.
  const host_text label = host_text_from_message(510, pplot ? 588 : !percentiles ? 594 : P == 1 ? 586 : 587);
  const int32_t dist_length = trimmed_length(ctx->distribution_name, bounded_strlen(ctx->distribution_name, 20));

  out_args a;
  render_call_head(&a, pplot ? "RelationPlot" : "PercentilePlot", label, host_text_from_message(510, 594),
                   template_name, &s.sources, false, nullptr, 0);
  dynamic_i32(&a, "_DataPlot", data ? 1 : 0);
  dynamic_i32(&a, "_PcntlPlot", percentiles ? 1 : 0);
  // These two are empty unless the relation transforms the stress and its ticks could be made.
  dynamic_text(&a, "_XTicks", list_text(xt, xtl));
  dynamic_text(&a, "_XTickLabels", list_text(xl, xll));
  dynamic_text(&a, "_FmtVal", host_text_from_chars(fmt, trimmed_length(fmt, bounded_strlen(fmt, sizeof fmt - 1))));
  dynamic_text(&a, "_XLabel", full_label(x));
  dynamic_text(&a, "_XName", response_name(y));
  dynamic_text(&a, "_RName", r_name);
  dynamic_text(&a, "_YLabel", y_label);
  dynamic_text(&a, "_SXLabel2", short_label(x));
  dynamic_text(&a, "_SYLabel2", short_label(y));
  dynamic_text(&a, "_YType", y_type);
  dynamic_text(&a, "_XType", host_text_from_chars(code == kPower ? "log" : "linear", -1));
  dynamic_text(&a, "_DName", host_text_from_chars(ctx->distribution_name, dist_length));
  dynamic_text(&a, "_PPTicks", pp_ticks);
  dynamic_text(&a, "_PPTickLabels", pp_labels);
  dynamic_f64(&a, "_VMin", out_vmin);
  dynamic_f64(&a, "_VMax", out_vmax);
  dynamic_text(&a, "_Grid", host_text_from_chars(ctx->flags.grid ? "AUTO_ON" : "OFF", -1));
  dynamic_text(&a, "_MLGrid", host_text_from_chars(ctx->flags.minor_log_grid ? "ON" : "OFF", -1));
  dynamic_text(&a, "_PPXType", y_type);
  dynamic_text(&a, "_PPXLabel", full_label(y));
  dynamic_text(&a, "_PPYLabel", p_label);
  dynamic_text(&a, "_SXLabel", short_label(y));
  dynamic_text(&a, "_SYLabel", host_text_from_message(0, 40));
  dynamic_f64(&a, "_TransConf", trans_conf);
  dynamic_f64(&a, "_TransFit", trans_fit);
  st = output_call(ctx->output_manager, OUT_RENDER_GRAPH, &a);
  if (st < 0) return fail(st), 1;
  return 0;
}

// Converts the fit's stresses in place, then passes c twice over: its points as the curves and c
// itself as the source of their labels.
int32_t build_model_relation_template_graph(proc_context* ctx, model_percentile_curves* c) {
  // The fit's curves are in stress units; the graph takes them as the
  // per-level curves come, on the relation's axis.
  const bool power = ctx->relation.relation_code == kPower;
  const bool transform = ctx->relation.relation_given && !power && ctx->relation.transform != nullptr;
  // Widened to 64 bits before multiplying, so large counts do not overflow. Without points n is 0,
  // and null is then passed on to mean no curves.
  const int64_t n = c->points != nullptr ? int64_t(c->percent_count) * c->set_count * c->point_count : 0;
  for (int64_t i = 0; i < n; ++i) {
    double& s = c->points[2 * i];
    if (is_missing_value(s)) continue;
    // percentile_phantom() undoes this logarithm: a stress of 100 becomes about 4.605 here and 100
    // again there. A stress of 0 or less turns missing and is skipped when the rows are written.
    if (power) s = s > 0 ? std::log(s) : host_missing_value();
    else if (transform) s = ctx->relation.transform(s);
  }
  return build_relation_template_graph(ctx, n > 0 ? c->points : nullptr, c->set_count, c->point_count, c);
}
