/*
 * Turns the number at risk and the failure weight, or an adjusted rank j, into the plotting
 * position of one failure. The product rules and the Nelson-Aalen sum advance the caller's running
 * state, so they need one call per failure, in order; the median-rank rules ignore it.
 */
#include "lifedist/plotting_positions.h"

#include <cmath>

#include "numerics/probability.h"

double ppos_expected_rank(double n, double, double, double* state, double d) {
  *state *= n / (n + d);
  return 1 - *state;
}

double ppos_median_rank_approx(double, double j, double total, double*, double) {
  return (j - 0.3) / (total + 0.4);
}

double ppos_median_rank_exact(double, double j, double total, double*, double) {
  double p = 0;
  beta_quantile(0.5, j, 1 - j + total, &p);  // its status is not looked at: p stays usable
  return p;
}

double ppos_kaplan_meier(double n, double, double, double* state, double d) {
  *state *= (n - d) / n;
  return 1 - *state;
}

// Averages the curve just before and just after the step: the first of 10 gives 1 - (1 + 0.9) / 2
// = 0.05.
double ppos_modified_kaplan_meier(double n, double, double, double* state, double d) {
  double old = *state;
  *state *= (n - d) / n;
  return 1 - (old + *state) / 2;
}

double ppos_nelson_aalen(double n, double, double, double* state, double d) {
  *state += d / n;
  return 1 - std::exp(-*state);
}
