// One-dimensional integration of smooth integrands: the trapezoidal rule after a
// change of variable onto the whole line, the step halved until two estimates agree.
// The fallback of the log-scale distribution routines whose series fail.
#pragma once
#include <cstdint>

// The integrand: 0 with *value set, nonzero on failure. In the scaled mode the value
// is divided by base^k, k being the request's `exponent`, which the integrand may raise.
typedef int (*quadrature_integrand_fn)(double x, void* user_data, double* value);

struct quadrature_request {
  double sweep_sum;         // terms of the current sweep
  double tolerance;         // τ (in)
  double tolerance_third;   // τ/3
  double last_term;
  double reference;         // magnitude for the end-of-range test
  double lower;             // A (in; transforms 2 and 3)
  double upper;             // B (in; transform 3)
  double width;             // B − A
  double estimate;          // I (out)
  int32_t points_negative;  // points of each side in the last full sweep
  int32_t points_positive;
  int32_t overflow;         // out: a sweep sum beyond 1.3407807929943e154
  uint32_t strict_range;    // in: an end of the range reached too early fails
  double centre;            // c (in)
  double initial_step;      // h₀ (in)
  double step;              // h
  double half_step;
  int32_t max_halvings;      // in
  int32_t transform;         // in: 1 whole line, 2 (A, ∞), 3 (A, B)
  int32_t convergence_mode;  // in: 0, 1, or any other value (never converged)
  double relative_change;    // out: |I_new − I_old|/|I_new| of the last halving
  double base;               // in: base of the scaled mode
  double inv_log_base;
  int32_t previous_exponent;  // scaled mode: −2147483647 at the start
  int32_t exponent;           // scaled mode: raised by the integrand
  uint32_t scaled;            // in
  void* user_data;            // in
  quadrature_integrand_fn integrand;  // in
  double log_base;
  int32_t max_points;          // in: per side; below 32768 counts as 32767
  int32_t negligible_flag;     // in: scaled mode with mode 1, a tiny integral converges
  int32_t tolerance_selector;  // in: 1234567 asks for the target τ^(3/4) instead of √τ
  int32_t end_flag;            // diagnostics at the last end-of-range event
  double end_abscissa;
  double end_term;
  // working state
  double origin;          // y₀ of the change of variable
  double pending_sum;     // new terms of the sweeps of this pass already done
  double recent[3];       // the last three terms of a sweep
  int32_t points_taken_negative;
  int32_t points_taken_positive;
};

// Integrates; 0 with *result (in the scaled mode divided by base^exponent), or 1.
int integrate_transformed(quadrature_request* q, double* result);
// The centre term and a sweep of each side with the step h₀; 0 or 1.
int quadrature_first_pass(int first, quadrature_request* q);
// One outward sweep of one side: the offsets start + k·step; in the first pass until the
// last three terms are negligible (count out), afterwards exactly *count points.
int quadrature_sweep(int first, int* count, double step, double start, quadrature_request* q);

// For integrands known by their logarithm: stores e^(log_value − k) for the request's
// exponent k, raising k first when the value would leave the safe range; 1 for a
// value that is not a number.
int scaled_from_log(double log_value, quadrature_request* q, double* value);

// Runs a request in the scaled mode with base e (mode 0) and gives the logarithm of
// the integral; 1 when the run fails or the integral is not positive.
int integrate_scaled_log(quadrature_request* q, double* log_integral);
