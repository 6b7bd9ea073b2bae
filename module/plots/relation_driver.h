// RPLOT/RELATIONPLOT statements: lifetimes against a stress with percentile
// curves of the fitted life distribution. Fits made per stress level are
// drawn by the probability-plot driver with a relation panel; the MODEL
// statement's regression fit has a path of its own.
#pragma once
#include <cstdint>

struct proc_context;
struct group_record;

// Percentile curves: percentiles outer and curve sets inner, each curve of
// `points` (abscissa, lifetime quantile on the analysis scale) pairs.
struct relation_curves {
  int32_t percentiles = 0;
  int32_t sets = 0;
  int32_t points = 0;
  double* xy = nullptr;  // from the statement pool; null when none could be made
  const double* curve(int32_t percentile, int32_t set) const {
    return xy + 2 * static_cast<int64_t>(points) * (static_cast<int64_t>(percentile) * sets + set);
  }
};

// The lifetime quantile (analysis scale) at `percent` of a level's own fit;
// missing when the level has none.
double level_quantile(proc_context* ctx, group_record* g, double percent);

// The curves of fits made per stress level: one point per level (in the
// group list's order) at its abscissa, the relation transform of the level
// when RELATION= was given, else the level itself.
relation_curves compute_relation_percentile_curves(proc_context* ctx);

// The statement with the regression fit of the MODEL statement (fit method
// 9), after the options were read: 0 or a status.
int32_t relation_regression_curves(proc_context* ctx);

// The template graph of FITTYPE=MODEL after the analysis: the curves of the
// MODEL fit across the stress axis. 0 or a status.
int32_t relation_model_template_graph(proc_context* ctx);
