// The location-scale log-likelihood behind every distribution fit, and the
// helpers that keep the free parameters at the front of the fit's vectors.
#pragma once
#include <cstdint>

#include "frame/context.h"

// Moves the entries whose status character is not '1' to the end of vector
// (and the same rows and columns of the packed symmetric matrix when given).
// Applied twice with the same status it restores the order.
void reorder_by_mask_packed(double* vector, const char* status, int32_t n, double* packed);
// Exchanges rows and columns i and j of a packed symmetric matrix of order n.
void swap_packed_symmetric(double* packed, int32_t i, int32_t j, int32_t n);

// Evaluates the current group's log-likelihood at ctx->fit.parameters
// (derivatives 0, into ctx->fit.log_likelihood), or the gradient and packed
// Hessian of its negative in (location, scale) (derivatives 1). Returns 0,
// 1020 when the row store cannot be read back, or 1008 after a failure of the
// family's derivatives has ended the step.
int32_t location_scale_log_likelihood(proc_context* ctx, int32_t derivatives);
// e^x of four values by the closed-form Weibull pass's own lanes, for checking
// them: meant for |x| < 354, the rows that pass takes.
void closed_form_exp(const double* x, double* out);

// Why a fit's derivatives failed, for message 510/913.
enum derivative_fault : int32_t {
  FAULT_AT_START,       // at the fit's start values
  FAULT_SCALE_NOINT,    // with the scale LOGSCALE NOINT holds
  FAULT_HELD,           // with parameters that options hold
  FAULT_IN_ITERATIONS,  // where the iterations led
  FAULT_IN_LIMITS,      // while the likelihood-ratio limits were sought
};
// Logs 510/913 once with its cause, then ends the step (status 1008) in the
// order of the procedure's own end, the output manager released first. Shared
// by the distribution and MODEL fits. `held` names the options that hold
// parameters (FAULT_HELD), `value` the scale LOGSCALE NOINT holds, `iterations`
// the derivative evaluations so far.
int32_t end_fit_for_derivatives(proc_context* ctx, derivative_fault fault, const char* held, double value,
                                int32_t iterations);
