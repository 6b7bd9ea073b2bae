// The host's sweep and math-error service as the module calls them.
#pragma once
#include <cstdint>

#include "abi/matrix.h"
#include "frame/host/call.h"

// Passes matrix sweeps and math errors to the host. One wrapper sweeps a single pivot with its own
// tolerance and a work array; the other takes a first pivot and a count with an array of
// tolerances. Both are given the packed matrix and the status characters writable, so copy them
// beforehand if the earlier state matters.
inline int32_t host_sweep_pivot(double* packed, int32_t pivot, int32_t order, char* status, double* work,
                                double tolerance) {
  return hostcall::routine<hostabi::fn_sweep_pivot>(hostabi::HV_SWEEP, hostabi::SWEEP_PIVOT)(packed, pivot, order,
                                                                                            status, work, tolerance);
}
inline int32_t host_sweep_pivots(double* packed, int32_t first, int32_t count, int32_t order, char* status,
                                 const double* tolerances) {
  return hostcall::routine<hostabi::fn_sweep_pivots>(hostabi::HV_SWEEP, hostabi::SWEEP_PIVOTS)(
      packed, first, count, order, status, tolerances);
}
// The parameter named routine doesn't hide the lookup template, because the call is qualified with
// hostcall::. Without that qualifier the name would mean the string.
inline int32_t host_math_error(int32_t kind, const char* routine) {
  return hostcall::routine<hostabi::fn_math_error>(hostabi::HV_INTERNAL_ERRORS, hostabi::INTERR_MATH_ERROR)(kind,
                                                                                                           routine);
}
