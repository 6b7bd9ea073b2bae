// The relation plot of the MODEL statement's regression fit: the observations
// of the MODEL data at (stress, lifetime) and percentile curves of the fit.
#pragma once
#include <cstdint>

struct proc_context;

// P x n curves (percentiles outer, curve sets inner) of `point_count` points,
// each an (abscissa in stress units, lifetime quantile on the analysis scale)
// pair.
struct model_percentile_curves {
  int32_t percent_count;
  int32_t set_count;
  int32_t point_count;
  double* points;
  int32_t stress_index;  // in the MODEL's continuous table
  // The curve sets: values of a second continuous variable, or the levels of
  // the first CLASS variable, or one set.
  uint8_t second_variable;
  int32_t second_index;
  const double* second_values;
  uint8_t class_levels;
};

inline const double* curve_points(const model_percentile_curves* c, int32_t percentile, int32_t set) {
  return c->points + 2 * static_cast<int64_t>(c->point_count) * (percentile * c->set_count + set);
}

// The curves at 100 stresses across the stress axis less the PCNTLLOWER= and
// PCNTLUPPER= fractions. `second` names a continuous variable (host variable
// number, 0 for none) whose `values` give the curve sets. 0; 1016 when the
// points cannot be allocated (reported); 1 when the MODEL fit is absent;
// 2000, the step ended, when a template graph would need several
// percentiles of several curve sets.
int32_t compute_model_percentile_curves(proc_context* ctx, int32_t stress_index, int32_t second, const double* values,
                                        int32_t value_count, model_percentile_curves* out);

struct model_state;

// The text of level k of the MODEL's first CLASS variable, without its blanks,
// into `out` (at most `size` bytes, not NUL-ended); its length, 0 for no level.
int32_t class_level_label(const model_state* s, int32_t k, char* out, int32_t size);

// The body of the plot on the begun graph: legend, grid, points by class with
// count labels and their key, curves with curve-set labels. 0; 1 when a point
// buffer cannot be allocated; 120 when the row store cannot be written.
int32_t draw_model_relation_plot(proc_context* ctx, const model_percentile_curves* curves);

// Its two halves: every usable observation of the MODEL data into the
// relation plot's row store (rows of horizontal and vertical position, point
// class, frequency with a FREQ variable; 0, 1, or 120 after a failed write),
// then the drawing from that store of `stored` rows.
int32_t store_model_relation_rows(proc_context* ctx, int32_t stress_index, int64_t* stored);
int32_t draw_model_relation_body(proc_context* ctx, const model_percentile_curves* curves, int64_t stored);

// The stress variable's index in the MODEL's continuous table, -1 when it is
// not there.
int32_t model_stress_index(const proc_context* ctx, int32_t variable_number);
