// Beta and gamma distributions on the logarithmic scale: ln P, ln Q, the log density
// and the quantile, for tails too small for the plain-scale routines. Request-driven:
// the caller fills a record, sets the mask (1 tails, 2 log density, 4 quantile) and
// calls the family's entry, which returns 0 or a status and writes into the record.
// No analysis calls them directly; the noncentral routines build on them.
#pragma once
#include <cstdint>

struct quadrature_request;

struct beta_dist_request {
  int32_t mask;
  double x;  // in; the quantile's result out
  double a;
  double b;
  double log_p;
  double log_q;
  double log_density;
  double tolerance;  // raised to at least 5.551115123125785e-16
  double fraction;   // last value of the continued fraction
  double complement;  // 1 − x
  double a_minus_1;
  double a_plus_b;
  double x_copy, a_copy, b_copy;
  double p;  // in: the quantile's probability
  int32_t shifted, swapped, halley;
  quadrature_request* frame;
  int32_t moments_done;
  double mean, sd;
  double smallest_scale;     // at least 1.491668147e-154
  double secant_tolerance;   // 1e-7
  double start;
  double work_p, work_a, work_b;
  int32_t bracket_state;  // 0 inside, 1 at the lower bracket, 2 at the upper
  int32_t tail_swapped;
  double lower_bracket;  // 2.225073858507202e-293
  double upper_bracket;  // 0.999999999999889
  double log_target;
  double log_p_lower, log_p_upper;
};

struct gamma_dist_request {
  int32_t mask;
  double p;  // in: the quantile's probability
  double x;  // in; the quantile's result out
  double a;
  double log_p;
  double log_q;
  double log_density;
  double tolerance;
  double a_minus_1;
  double sum;
  double log_term;
  int32_t method;  // 0 power series, 2 normal approximation, 3 upper and 4 lower continued fraction, 5 integration
  double up_factor;    // 1.5
  double down_factor;  // 0.7
  quadrature_request* frame;
  double smallest_abscissa;
};

// Validates, then the tails (mask bit 1), else the quantile (bit 4), else the log
// density (bit 2); mask 0 counts as 1.
int beta_dist_eval(beta_dist_request* r);
int beta_dist_validate(beta_dist_request* r);
int beta_log_cdf(beta_dist_request* r);
int beta_log_density(double x, double a, double b, double* out);
int beta_dist_quantile(beta_dist_request* r);
// ln P and ln Q at x by integrating the beta kernel over the smaller tail (after the
// map t/(1 − t), so that the tail runs to infinity); 0 or 1. A check on the fraction.
int beta_log_cdf_quadrature(beta_dist_request* r);

// Mask 0 or above 7 gives 1; bit 4 the quantile alone; else bit 1 the tails, then bit 2
// the log density.
int gamma_dist_eval(gamma_dist_request* r);
int gamma_log_cdf(gamma_dist_request* r);
int gamma_log_density(double x, double a, double* out);
int gamma_dist_quantile(gamma_dist_request* r);

// log1p(v), but −1.3407807929943e154 for v = −1.
double log1p_or_floor(double v);
