#include "plots/draw/reference_lines.h"

#include <cmath>
#include <cstring>

#include "frame/host/gfx_draw.h"
#include "frame/context.h"
#include "numerics/normal.h"
#include "plots/draw/axis_scale.h"
#include "plots/draw/prob_plot_geometry.h"
#include "plots/draw/text_pen.h"
#include "util/numeric.h"

namespace {

constexpr double kEps = 1.110223024625157e-16;

struct edges {
  double L, B, W, Ht, T, J, h;
  double fl, fr, fb, ft, xe, ye, R, mid;
};

edges edges_of(const proc_context* ctx) {
  const plot_layout* l = ctx->plot_layout_record;
  edges e{};
  e.L = l->plot_left, e.B = l->plot_bottom, e.W = l->plot_width, e.Ht = l->plot_height;
  e.T = l->value_text_height > 0 ? l->value_text_height : l->text_height;
  e.J = l->cell_aspect > 0 ? l->cell_aspect : 1;
  e.h = l->text_height;
  e.fl = e.L - l->horizontal_offset;
  e.fr = e.L + e.W + l->right_offset;
  e.fb = e.B - l->vertical_offset;
  e.ft = e.B + e.Ht + l->vertical_axis_offset;
  e.xe = e.L + e.W + l->horizontal_offset;
  e.ye = e.B + e.Ht + l->vertical_offset;
  e.R = e.L + e.W;
  e.mid = e.B + e.Ht / 2;
  return e;
}

int32_t line_type_option(const proc_context* ctx, int32_t id) {
  const statement_node* n = ctx->current_statement;
  if (n == nullptr || id > n->highest_id || n->slots[id].given == 0) return 3;
  const double v = n->slots[id].value.number;
  return v == v && v >= 0 && v < 1000 ? static_cast<int32_t>(v) : 3;
}

// Labels in the data font at the inset text height.
struct text_pen : plot_text_pen {
  text_pen(const proc_context* ctx, int32_t color)
      : plot_text_pen(ctx->plot_layout_record->data_font,
                      ctx->plot_layout_record->value_text_height > 0 ? ctx->plot_layout_record->value_text_height
                                                                     : ctx->plot_layout_record->text_height,
                      color) {}
};

int32_t label_length(const char* slot) {
  int32_t n = 0;
  while (n < 16 && slot[n] != 0) ++n;
  while (n > 0 && slot[n - 1] == ' ') --n;
  return n;
}

// Labels stacked along a vertical line: a column down or up, alternating, or
// all at one height, by the position code.
struct label_stack {
  double top0, b0, B, T;
  int32_t code;
  double y;
  int32_t k;
  void start() {
    y = from_top() ? top0 : b0;
    k = 0;
  }
  bool from_top() const { return code == 1 || code == 2 || code == 5; }
  double next() {
    if (y < B || y > top0) {
      y = from_top() ? top0 : b0;
      k = 0;
    }
    switch (code) {
      case 2: y = top0 - k * T, ++k; break;
      case 4: y = B + (k + 0.5) * T, ++k; break;
      case 5: y = top0 - k * T, k = k == 0 ? 1 : k - 1; break;
      case 6: y = B + (k + 0.5) * T, k = k == 0 ? 1 : k - 1; break;
      default: break;
    }
    return y;
  }
};

// A label beside a vertical line at x: to its right while it ends before
// `limit`, else to its left.
void label_beside(text_pen& pen, const edges& e, double x, double y, double limit) {
  const double w = pen.measure();
  if (x + e.J * e.T / 2 + w < limit)
    pen.draw(x + e.J * e.T / 2, y, 1);
  else
    pen.draw(x - e.J * e.T / 2, y, 2);
}

// The column of stacked labels that HREFLABPOS= chooses, from its start.
label_stack label_column(const proc_context* ctx, const edges& e) {
  label_stack s{e.ye - e.T, e.B + e.T / 2, e.B, e.T, ctx->references.horizontal_label_position, 0, 0};
  s.start();
  return s;
}

// What every list of reference lines draws with: the edges, the line type
// of its option and WAXIS= for the width while it draws.
struct reference_pass {
  proc_context* ctx;
  edges e;
  const plot_layout* l;
  int32_t line_type;
  int32_t color;
  text_pen pen;
  reference_pass(proc_context* c, int32_t line_option, int32_t kind_color)
      : ctx(c), e(edges_of(c)), l(c->plot_layout_record), line_type(line_type_option(c, line_option)),
        color(kind_color), pen(c, kind_color) {
    set_plot_line_width(ctx, width_option(ctx, kWaxisOptionId));
  }
  ~reference_pass() { set_plot_line_width(ctx, 1); }

  label_stack column() const { return label_column(ctx, e); }
  // A value outside its axis is passed over; the statement's first group
  // says so once per call.
  bool told = false;
  void passed_over(bool first_group, uint32_t message) {
    if (told || !first_group) return;
    host_log_message(510, message);
    told = true;
  }
};

// The side label of a horizontal line at y stays inside the frame.
double side_label_y(const edges& e, double y) {
  if (y >= e.mid) return y + e.T <= e.ye ? y + e.T / 2 : y - e.T;
  return y - e.T > e.fb ? y - e.T : y + e.T / 2;
}

bool has_estimates(const group_record* g) {
  return g != nullptr && g->fit_method != FIT_NONE && g->fit_status == 0 && g->dist_fit != nullptr;
}

bool is_first_group(const proc_context* ctx, const group_record* g) {
  if (g == nullptr) return false;
  if (ctx->layout == LAYOUT_ALL_DATA) return g == &ctx->all_data;
  if (ctx->layout == LAYOUT_ONE_VARIABLE) return g == ctx->group_list;
  for (int32_t i = 0; ctx->group_matrix != nullptr && i < ctx->matrix_rows * ctx->matrix_columns; ++i)
    if (ctx->group_matrix[i] != nullptr) return g == ctx->group_matrix[i];
  return false;
}

// A reference value in the units of its axis; false after the message that
// refuses it.
bool to_axis_units(const proc_context* ctx, bool probability_axis, double value, double* v) {
  // An MCF plot has times across and MCF values up, both logarithmic with LOGLOG.
  const bool mcf = ctx->plot_kind == PLOT_KIND_MCFPLOT;
  if (probability_axis && !mcf) {
    if (!(value >= 0 && value <= 100)) {
      host_log_message(510, 124, value);
      return false;
    }
    *v = ctx->distribution.std_quantile(value / 100);
    return true;
  }
  if (mcf ? ctx->plot.lifetime.horizontal_log != 0 : lifetime_axis_logarithmic(ctx)) {
    if (!(value >= kEps)) {
      host_log_message(510, 123, value);
      return false;
    }
    *v = std::log10(value);
    return true;
  }
  *v = value;
  return true;
}

// The groups whose crossings one reference value gets: with OVERLAY every
// fitted group of the list (layout 1) or of the cell matrix (layout 2),
// otherwise the panel's own group.
template <class F>
void for_each_crossing_group(proc_context* ctx, group_record* g, F visit) {
  if (!ctx->flags.overlay) {
    if (has_estimates(g)) visit(g);
    return;
  }
  if (ctx->layout == LAYOUT_ONE_VARIABLE) {
    for (group_record* k = ctx->group_list; k != nullptr; k = next_group(k))
      if (has_estimates(k)) visit(k);
  } else if (ctx->layout == LAYOUT_TWO_VARIABLES && ctx->group_matrix != nullptr) {
    for (int32_t i = 0; i < ctx->matrix_rows; ++i)
      for (int32_t j = 0; j < ctx->matrix_columns; ++j) {
        group_record* k = ctx->group_matrix[i * ctx->matrix_columns + j];
        if (has_estimates(k)) visit(k);
      }
  }
}

bool combined(const proc_context* ctx) { return ctx->fmode.variable_count > 0 && ctx->fmode.mode == FMODE_COMBINE; }

// The combined CDF at a lifetime-axis value t.
double combined_quantile_at(proc_context* ctx, double t) {
  const double x = ctx->log_natural ? t / kLog10E : t;
  const uint8_t saved = ctx->flags.no_confidence_curves;
  ctx->flags.no_confidence_curves = 1;
  curve_point out{};
  const int32_t st = ctx->upper->combined_cdf_with_limits(ctx, x, &out);
  ctx->flags.no_confidence_curves = saved;
  if (st != 0 || plot_missing(out.value) || !(out.value > 0 && out.value < 1)) return host_missing_value();
  return ctx->distribution.std_quantile(out.value);
}

// The lifetime-axis value where the combined CDF reaches the probability of
// standardized value v; false when the table does not reach it.
bool combined_lifetime_at(proc_context* ctx, double v, double* u) {
  family_value_fn value = ctx->distribution.family_value != nullptr ? ctx->distribution.family_value : ctx->fit.family_value;
  if (value == nullptr || ctx->driver.combined_curve == nullptr) return false;
  const double z[2] = {v, 0};
  double r = 0;
  if (value(-2, z, nullptr, &r) != 0) return false;
  double p = std::exp(-r), x = 0;
  if (ctx->upper->interpolate_curve_point(ctx, &p, &x, ctx->driver.combined_curve, ctx->driver.combined_count, 0) != 0) return false;
  *u = ctx->log_natural ? x / kLog10E : x;
  return true;
}

// Where a reference value v meets the group's fitted curve, on the other
// axis: a standardized value for a lifetime v, a lifetime (analysis scale)
// for a standardized v. False when there is no crossing.
bool crossing_value(proc_context* ctx, const group_record* g, double v, bool v_is_lifetime, double* u) {
  if (combined(ctx)) {
    if (v_is_lifetime) {
      *u = combined_quantile_at(ctx, v);
    } else if (!combined_lifetime_at(ctx, v, u)) {
      return false;
    }
  } else {
    const double mu = g->parameters[0], sigma = g->parameters[1];
    if (v_is_lifetime) {
      const double t = ctx->log_natural ? v / kLog10E : v;
      *u = t / sigma - mu / sigma;
    } else {
      *u = mu + sigma * v;
    }
  }
  return !plot_missing(*u);
}

// The label value a of a crossing at u on the other axis; u is moved to axis
// units on a logarithmic lifetime axis.
double crossing_label_value(const proc_context* ctx, bool lifetime_axis, double* u) {
  if (!lifetime_axis) return fitted_percent_failing(ctx->dist_code, *u);
  if (ctx->log_natural) {
    const double a = std::exp(*u);
    *u *= kLog10E;
    return a;
  }
  if (ctx->log_base10) {
    uint32_t status = 0;
    return checked_pow(10.0, *u, &status);
  }
  return *u;
}

int32_t crossing_text(double a, char* out) {
  int32_t decimals = 0, code = 2;
  return format_tick_number(out, a, &decimals, &code, 0);
}

// The horizontal line through a crossing at u on the vertical axis, with the
// value a as its side label when `label`.
void horizontal_crossing_line(proc_context* ctx, double u, double a, int32_t label, int32_t line_type) {
  const edges e = edges_of(ctx);
  const double y = map_vertical(ctx->plot_layout_record, u);
  if (plot_missing(y) || y > e.ye || y < e.fb) return;
  host_gfx_draw_line(nullptr, e.fl, y, e.xe, y, line_type, ctx->plot.colors.href_color);
  if (label != 1 || plot_missing(a)) return;
  char text[11] = {};
  const int32_t n = crossing_text(a, text);
  text_pen pen(ctx, ctx->plot.colors.href_color);
  pen.set(text, n);
  const int32_t at = ctx->references.vertical_label_position == 2 ? 2 : 1;
  pen.draw(at == 2 ? e.fr - e.J * e.h / 2 : e.fl + e.J * e.h / 2, side_label_y(e, y), at);
}

// The vertical line through a crossing at u on the horizontal axis, its label
// the next of the column that *label_y and *label_counter carry.
void vertical_crossing_line(proc_context* ctx, double u, double a, int32_t label, int32_t line_type, double* label_y,
                            int32_t* label_counter) {
  const edges e = edges_of(ctx);
  const double x = map_horizontal(ctx->plot_layout_record, u);
  if (plot_missing(x) || x > e.xe || x < e.fl) return;
  host_gfx_draw_line(nullptr, x, e.fb, x, e.ye, line_type, ctx->plot.colors.vref_color);
  if (label != 1 || plot_missing(a) || label_y == nullptr || label_counter == nullptr) return;
  char text[11] = {};
  const int32_t n = crossing_text(a, text);
  text_pen pen(ctx, ctx->plot.colors.vref_color);
  pen.set(text, n);
  label_stack s{e.ye - e.T, e.B + e.T / 2, e.B, e.T, ctx->references.horizontal_label_position, *label_y,
                *label_counter};
  label_beside(pen, e, x, s.next(), e.fr);
  *label_y = s.y;
  *label_counter = s.k;
}

}  // namespace

double fitted_percent_failing(int32_t dist_code, double u) {
  double S;
  switch (dist_code) {
    case 0:
    case 1:
    case 11: S = 1 - normal_cdf(u); break;
    case 2:
    case 3:
    case 4: S = u > kLargestExpArgument ? 0 : std::exp(-std::exp(u)); break;
    case 6:
    case 7: S = u > 0 ? std::exp(-u) / (1 + std::exp(-u)) : 1 / (1 + std::exp(u)); break;
    default: return host_missing_value();
  }
  return 100 * (1 - S);
}

void draw_haxis_reference_intersection(proc_context* ctx, group_record* g, double v, int32_t label, int32_t line_type) {
  if (g == nullptr) return;
  const bool rotate = ctx->flags.rotate != 0;
  double u;
  if (!crossing_value(ctx, g, v, !rotate, &u)) return;
  const double a = crossing_label_value(ctx, rotate, &u);
  horizontal_crossing_line(ctx, u, a, label, line_type);
}

void draw_vaxis_reference_intersection(proc_context* ctx, group_record* g, double v, int32_t label, int32_t line_type,
                                       double* label_y, int32_t* label_counter) {
  if (g == nullptr) return;
  const bool rotate = ctx->flags.rotate != 0;
  double u;
  if (!crossing_value(ctx, g, v, rotate, &u)) return;
  const double a = crossing_label_value(ctx, !rotate, &u);
  vertical_crossing_line(ctx, u, a, label, line_type, label_y, label_counter);
}

void draw_haxis_crossing(proc_context* ctx, double u, double a, int32_t label) {
  reference_pass pass(ctx, OPT_LHREF, ctx->plot.colors.href_color);
  horizontal_crossing_line(ctx, u, a, label, pass.line_type);
}

reference_crossing_labels start_crossing_labels(const proc_context* ctx) {
  const label_stack s = label_column(ctx, edges_of(ctx));
  return {s.y, s.k};
}

void draw_vaxis_crossing(proc_context* ctx, double u, double a, int32_t label, reference_crossing_labels* labels) {
  reference_pass pass(ctx, OPT_LVREF, ctx->plot.colors.vref_color);
  vertical_crossing_line(ctx, u, a, label, pass.line_type, &labels->y, &labels->k);
}

void draw_haxis_reference_lines(proc_context* ctx, group_record* g) {
  const reference_list& list = ctx->references.horizontal;
  if (list.count <= 0 || list.values == nullptr) return;
  reference_pass pass(ctx, OPT_LHREF, ctx->plot.colors.href_color);
  const edges& e = pass.e;
  const bool crossings = ctx->references.horizontal_intersect && ctx->fit_method_code != FIT_NONE;
  label_stack s = pass.column();
  for (int32_t i = 0; i < list.count; ++i) {
    double v;
    if (!to_axis_units(ctx, ctx->flags.rotate != 0, list.values[i], &v)) continue;
    const double x = map_horizontal(pass.l, v);
    if (plot_missing(x) || x > e.fr || x < e.fl) {
      pass.passed_over(is_first_group(ctx, g), 47);
      continue;
    }
    host_gfx_draw_line(nullptr, x, e.fb, x, e.ye, pass.line_type, pass.color);
    if (list.labels != nullptr) {
      const char* text = list.labels + kReferenceLabelWidth * i;
      pass.pen.set(text, label_length(text));
      label_beside(pass.pen, e, x, s.next(), e.R);
    }
    if (crossings)
      for_each_crossing_group(ctx, g, [&](group_record* k) {
        draw_haxis_reference_intersection(ctx, k, v, list.labels != nullptr ? 1 : 0, pass.line_type);
      });
  }
}

void draw_vaxis_reference_lines(proc_context* ctx, group_record* g) {
  const reference_list& list = ctx->references.vertical;
  if (list.count <= 0 || list.values == nullptr) return;
  reference_pass pass(ctx, OPT_LVREF, ctx->plot.colors.vref_color);
  const edges& e = pass.e;
  const bool crossings = ctx->references.vertical_intersect && ctx->fit_method_code != FIT_NONE;
  const int32_t at = ctx->references.vertical_label_position == 2 ? 2 : 1;
  const double label_x = at == 2 ? e.fr - e.J * e.h / 2 : e.fl + e.J * e.h / 2;
  label_stack column = pass.column();
  for (int32_t i = 0; i < list.count; ++i) {
    double v;
    // The vertical axis holds probabilities unless ROTATE turns the plot.
    if (!to_axis_units(ctx, ctx->flags.rotate == 0, list.values[i], &v)) continue;
    const double y = map_vertical(pass.l, v);
    if (plot_missing(y) || y > e.ye || y < e.fb) {
      pass.passed_over(is_first_group(ctx, g), 46);
      continue;
    }
    host_gfx_draw_line(nullptr, e.fl, y, e.xe, y, pass.line_type, pass.color);
    if (list.labels != nullptr) {
      const char* text = list.labels + kReferenceLabelWidth * i;
      pass.pen.set(text, label_length(text));
      pass.pen.draw(label_x, side_label_y(e, y), at);
    }
    if (crossings)
      for_each_crossing_group(ctx, g, [&](group_record* k) {
        draw_vaxis_reference_intersection(ctx, k, v, list.labels != nullptr ? 1 : 0, pass.line_type, &column.y, &column.k);
      });
  }
}

void draw_stress_reference_lines(proc_context* ctx) {
  const reference_list& list = ctx->references.stress;
  if (list.count <= 0 || list.values == nullptr) return;
  reference_pass pass(ctx, OPT_LSREF, ctx->plot.colors.sref_color);
  const edges& e = pass.e;
  const plot_layout* l = pass.l;
  const int32_t line_type = pass.line_type, color = pass.color;
  text_pen& pen = pass.pen;
  label_stack s{e.B + e.Ht - e.T, e.B + e.T / 2, e.B, e.T, ctx->references.stress_label_position, 0, 0};
  s.start();
  bool told = false;
  for (int32_t i = 0; i < list.count; ++i) {
    // The axis runs in transformed stress; the stress scaling keeps SREF= transformed in its run.
    double v = ctx->relation.relation_code != 3 && i < ctx->plot.stress.sref_count ? ctx->plot.stress.sref_positions[i]
                                                                                     : list.values[i];
    if (ctx->relation.relation_code == 3) {
      if (!(v >= kEps)) {
        host_log_message(510, 123, v);
        continue;
      }
      v = std::log10(v);
    }
    const double x = map_horizontal(l, v);
    if (plot_missing(x) || x > e.fr || x < e.fl) {
      if (!told) host_log_message(510, 171);
      told = true;
      continue;
    }
    host_gfx_draw_line(nullptr, x, e.fb, x, e.ft, line_type, color);
    if (list.labels == nullptr) continue;
    const char* text = list.labels + kReferenceLabelWidth * i;
    pen.set(text, label_length(text));
    label_beside(pen, e, x, s.next(), e.R);
  }
}
