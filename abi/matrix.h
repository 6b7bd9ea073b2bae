// Host matrix routine (the sweep) and the math-error service: entry numbers,
// routine types and the statuses both sides compare by value.
#pragma once
#include <cstdint>

#include "abi/interface.h"

namespace hostabi {

// Vector HV_SWEEP.
enum sweep_entry : uint32_t {
  SWEEP_PIVOT = 0,
  SWEEP_PIVOTS = 1,
};
// (packed symmetric matrix, pivot, order, status characters, work of `order`
// doubles, tolerance) -> 0 swept (status '0' became '1'), 1 left unswept (the
// pivot's magnitude is not above the tolerance; matrix and status unchanged),
// kStatusInvalidArgument (nothing changed) for a null pointer, a pivot outside
// 0..order-1, a status character other than '0' or a tolerance that is not a number.
typedef int32_t (*fn_sweep_pivot)(double* packed, int32_t pivot, int32_t order, char* status, double* work,
                                  double tolerance);
// (packed symmetric matrix, first pivot, count, order, status characters,
// tolerance of each of the count pivots) -> the number of pivots swept: pivots
// first .. first + count - 1 in order, each as SWEEP_PIVOT would sweep it with
// its tolerance, to the same results (a pivot that SWEEP_PIVOT would refuse
// or leave unswept stays as it is); kStatusInvalidArgument (nothing changed)
// for a null pointer or a run outside 0..order-1.
typedef int32_t (*fn_sweep_pivots)(double* packed, int32_t first, int32_t count, int32_t order, char* status,
                                   const double* tolerances);

// Vector HV_INTERNAL_ERRORS.
enum internal_errors_entry : uint32_t {
  INTERR_MATH_ERROR = 0,
};
// The floating-point exceptions the module hands to the host after a guarded
// library call; at most one per call, the first of overflow, division by zero,
// invalid operation that the call flagged.
enum math_error_kind : int32_t {
  MATH_ERROR_OVERFLOW = 1,
  MATH_ERROR_DIVIDE_BY_ZERO = 2,
  MATH_ERROR_INVALID = 3,
};
// (kind, name of the module routine or null) -> the status recorded for the
// step (kStatusFloat*; kStatusInvalidArgument for an unknown kind). The host
// logs the error and ends the step with that status; it never signals.
typedef int32_t (*fn_math_error)(int32_t kind, const char* routine);

inline constexpr int32_t kStatusFloatOverflow = static_cast<int32_t>(0x80002021u);
inline constexpr int32_t kStatusFloatDivideByZero = static_cast<int32_t>(0x80002022u);
inline constexpr int32_t kStatusFloatInvalid = static_cast<int32_t>(0x80002023u);

}  // namespace hostabi
