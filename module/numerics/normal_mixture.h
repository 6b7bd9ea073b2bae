// The inverse Gaussian distribution with mean 1, and finite mixtures of normal
// distributions: logarithmic tails, log density and quantile.
// No analysis of the procedure calls them: they are kept as part of the numerical
// library, with their tests.
#pragma once
#include <cstdint>

struct normal_mixture_request {
  uint8_t validated;  // bit 0: the components have been checked (and sorted)
  int32_t options;    // bit value 2: sort by mean and solve for the quantile
  double x;           // the point, and the quantile's result
  double target;      // ln p or ln(1 − p) during the quantile search
  double p;           // the quantile's probability
  int32_t count;      // K
  double* weights;
  double* means;
  double* sds;
  double log_cdf;
  double log_sf;
  double log_density;
  int32_t search_state;  // 1 lower tail, 2 between two means, 3 upper tail
};

// F(x) of the inverse Gaussian distribution with mean 1 and shape φ.
double invgauss_cdf(double x, double phi);
// Validates once, then evaluates at x, or solves for the quantile with option bit 2.
int normal_mixture_eval(normal_mixture_request* r);
int normal_mixture_log_cdf(normal_mixture_request* r);
int normal_mixture_quantile(normal_mixture_request* r);
