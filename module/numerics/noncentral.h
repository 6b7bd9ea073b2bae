// Noncentral chi-square (ν, λ) and noncentral F (ν₁, ν₂, λ) distributions on the
// logarithmic scale, request-driven like the beta and gamma routines (mask 1 tails,
// 2 log density, 4 quantile), with plain-scale and simple entries.
// No analysis of the procedure calls them: they are kept as part of the numerical
// library, with their tests.
#pragma once
#include <cstdint>

struct quadrature_request;

struct ncchisq_request {
  int32_t mask;
  double p;  // in: the quantile's probability
  double x;  // in; the quantile's result out
  double df;
  double noncentrality;
  double log_p;
  double log_q;
  double log_density;
  double tolerance;
  int32_t lower_tail;  // the tails are integrated from the lower end
  double bessel_order;  // (ν − 2)/2
  double half_order;
  double sqrt_noncentrality;
  double up_factor;    // 1.5
  double down_factor;  // 0.7
  quadrature_request* frame;
  int32_t moments_done;
  double mean;    // ν + λ
  double spread;  // √(2(ν + 2λ))
  double smallest_abscissa;
};

struct ncf_request {
  int32_t mask;
  double x;  // in; the quantile's result out
  double df1;
  double df2;
  double noncentrality;
  double log_p;
  double log_q;
  double log_density;
  double tolerance;
  int32_t lower_tail;
  double ratio;          // ν₂/(2x·ν₁)
  double half_df1_m1;    // ν₁/2 − 1
  double quarter_df1_m1;  // its half
  double half_df2;
  double half_df2_m1;
  double sqrt_noncentrality;
  double log_gamma_half_df2;
  double log_noncentrality;
  double up_factor;
  double down_factor;
  double p;  // in
  quadrature_request* frame;
  int32_t moments_done;
  double mean;
  double spread;
  double floor_x;             // 1.110223024625157e-16
  double quantile_tolerance;  // in: relative, at least 1.053671212772351e-8
};

int ncchisq_eval(ncchisq_request* r);
int ncchisq_log_cdf(ncchisq_request* r);
int ncchisq_log_density(double x, double df, double noncentrality, double* out);
int ncchisq_quantile(ncchisq_request* r);
// Plain-scale P and Q; both library_missing_value until computed.
int ncchisq_cdf(double x, double df, double noncentrality, double* p, double* q);
// The central chi-square quantile through ncchisq_eval; p = 0 gives 0.
int chisq_quantile_by_request(double p, double df, double* out);

int ncf_eval(ncf_request* r);
int ncf_log_cdf(ncf_request* r);
int ncf_log_density(double x, double df1, double df2, double noncentrality, double* out);
int ncf_quantile(ncf_request* r);
// ln P and ln Q with fallbacks for extreme degrees of freedom; 1234567 for invalid arguments.
int ncf_log_cdf_simple(double x, double df1, double df2, double noncentrality, double* log_p, double* log_q);
