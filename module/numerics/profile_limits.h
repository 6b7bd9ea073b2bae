// Profile-likelihood confidence limits of a linear function c'theta: the
// extremes of c'theta over the parameters whose objective (a negative
// log-likelihood) lies within half the chi-square(1) quantile of its minimum.
#pragma once
#include <cstdint>

struct proc_context;

struct profile_limits_request {
  uint8_t report;               // nonzero: the report callback after each evaluation
  uint32_t n;                   // parameters
  int32_t iteration_limit;      // evaluations per limit
  int32_t* evaluation_counter;  // 0 at the start of each limit, +1 per evaluation
  double* trial;                // estimates in; the point the callbacks evaluate
  double* base;                 // the accepted point the next trial starts from
  double* gradient;             // written by the derivatives callback
  double* hessian;              // packed, written by the derivatives callback; factored in place
  double* coefficients;         // c
  double* first_result;         // n + 1: lower limit (or the host missing value), then its point
  double* second_result;        // n + 1: upper limit, then its point
  double singularity_tolerance;
  double convergence_tolerance;
  double objective_minimum;
  double alpha;                 // 1 - confidence level
};

// The objective at the trial point; DBL_MAX, not a number or *fail >= 1 marks it unusable.
typedef double (*profile_objective_fn)(proc_context* ctx, int* fail);
// Gradient and packed Hessian at the trial point; nonzero marks it unusable.
typedef int (*profile_derivatives_fn)(proc_context* ctx);
typedef void (*profile_report_fn)(proc_context* ctx);
typedef void (*profile_hook_fn)(proc_context* ctx);

// 0 both limits found; 2 at least one is missing; 1 no work storage (nothing done).
int profile_likelihood_limits(proc_context* ctx, profile_limits_request* req, profile_objective_fn objective,
                              profile_derivatives_fn derivatives, profile_report_fn report, profile_hook_fn hook);
