// Incomplete gamma and beta functions, chi-square and F distributions and their
// quantiles. Pure functions; routines that can fail return a status and write their
// results through pointers. A missing (NaN) argument gives a missing result.
#pragma once

// P(shape, x), Q = 1 − P and the gamma density at x. Status 0, or 1 on failure.
int incomplete_gamma(double x, double shape, double* p, double* q, double* density);
// Wilson-Hilferty with a correction term, for very large shapes; returns P, stores Q.
double incomplete_gamma_large_shape(double shape, double x, double* q);
// Q(df/2, x/2), or library_missing_value on failure.
double chisq_upper_prob(double x, int df);
double chisq_upper_prob_real(double x, double df);
double chisq_upper_prob_1df(double x);
// The x with P(df/2, x/2) = p, for 0 ≤ p < 0.9999999999999 and 0 < df < 1e14.
int chisq_quantile(double p, double df, double* out);
// Iₓ(a, b) and the beta density. Status 0; 1 for a shape above 2147483647 (nothing
// written); −1 for invalid arguments or no convergence (I = −1).
int incomplete_beta(double x, double a, double b, double* i, double* density);
// The x with Iₓ(a, b) = p.
int beta_quantile(double p, double a, double b, double* out);
// F distribution function with df1, df2 and noncentrality λ ≥ 0.
int f_cdf(double x, double df1, double df2, double noncentrality, double* p);
// The x with f_cdf(x) = p, for 0 ≤ p < 0.999999, df1 > 0.4, df2 > 0.9.
int f_quantile(double p, double df1, double df2, double noncentrality, double* out);
