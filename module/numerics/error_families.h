// Location-scale error families: the negative log of a term's standardized
// likelihood, V, and its derivatives, for exact (type 0), right-censored (-1),
// left-censored (-2) and interval (-3) terms. z[0] is the standardized residual
// (the interval's centre), z[1] the interval's half-width h.
#pragma once
#include <cstdint>

// The shape record of the generalized log-gamma family (filled by its set-up).
struct family_params {
  double k;             // shape
  double a;             // 1/k^2
  double log_gamma_a;   // log Gamma(a)
  double digamma_a;     // digamma(a)
  double trigamma_a;    // trigamma(a)
  double c0;            // -log of the density's normalizing constant in z
  double c1;            // dc0/dk
  double c2;            // d2c0/dk2
};

struct family_deriv_record {
  double dz, dzz;        // dV/dz, d2V/dz2
  double dh, dzh, dhh;   // interval terms only
  double dk, dzk, dhk, dkk;  // generalized log-gamma only (dhk for intervals)
};

// Written to out with status 1.
inline constexpr double kFamilyIntervalFailure = 1.7976931348623156e305;
inline constexpr double kFamilyResidualFailure = 1.3407807929943e154;

typedef int (*family_value_fn)(int32_t type, const double z[2], const family_params* params, double* out);
typedef int (*family_derivs_fn)(int32_t type, const double z[2], const family_params* params,
                                family_deriv_record* out);
typedef int (*family_setup_fn)(const double* k, family_params* out);

// log sqrt(2 pi): the normal density's constant.
inline constexpr double kNormalLogSqrt2Pi = 0.9189385332046728;

// An exact normal term at x, as normal_family_value_derivs gives it (its
// status is 0): inline for passes that take most of their terms here.
inline void normal_exact_term(double x, double* value, family_deriv_record* out) {
  *value = 0.5 * x * x + kNormalLogSqrt2Pi;
  out->dz = x;
  out->dzz = 1.0;
}

int normal_family_value(int32_t type, const double z[2], const family_params* params, double* out);
int normal_family_derivs(int32_t type, const double z[2], const family_params* params, family_deriv_record* out);
// The value and the derivatives of one normal term together, each exactly as
// normal_family_value and normal_family_derivs give it: a censored term's tail
// probability is computed once for both. Bit 0 of the result is the value's
// status, bit 1 the derivatives'; an output whose status is set is not
// meaningful.
int normal_family_value_derivs(int32_t type, const double z[2], double* value, family_deriv_record* out);
int normal_family_value_alt(int32_t type, const double z[2], const family_params* params, double* out);
int normal_family_derivs_alt(int32_t type, const double z[2], const family_params* params,
                             family_deriv_record* out);
int logistic_family_value(int32_t type, const double z[2], const family_params* params, double* out);
int logistic_family_derivs(int32_t type, const double z[2], const family_params* params, family_deriv_record* out);
int extreme_value_family_value(int32_t type, const double z[2], const family_params* params, double* out);
int extreme_value_family_derivs(int32_t type, const double z[2], const family_params* params,
                                family_deriv_record* out);
int loggamma_family_setup(const double* k, family_params* out);
int loggamma_family_value(int32_t type, const double z[2], const family_params* params, double* out);
int loggamma_family_derivs(int32_t type, const double z[2], const family_params* params, family_deriv_record* out);

// One tail of the generalized log-gamma distribution at z: the log of the gamma
// density term (a - 1) log u - log Gamma(a) - u, the log tail probability and
// its first and second derivatives in the shape k. Returns 1 for the lower
// regularized incomplete gamma P(a, u), 0 for the upper Q(a, u), -1 on failure.
struct log_incomplete_gamma_record {
  double log_density_term;
  double log_tail;
  double dk;
  double dkk;
};
int log_incomplete_gamma(double z, const family_params* params, int want_derivatives, int small_shape,
                         log_incomplete_gamma_record* out);
