// Host matrix routine (the sweep) and the math-error service: entry numbers,
// routine types and the statuses both sides compare by value.
#pragma once
#include <cstdint>

#include "abi/interface.h"

namespace hostabi {

// Vector HV_SWEEP.
enum sweep_entry : uint32_t {
  SWEEP_PIVOT = 0,
};
// (packed symmetric matrix, pivot, order, status characters, work of `order`
// doubles, tolerance) -> 0 swept (status '0' became '1'), 1 left unswept (the
// pivot's magnitude is not above the tolerance; matrix and status unchanged),
// kStatusInvalidArgument (nothing changed) for a null pointer, a pivot outside
// 0..order-1, a status character other than '0' or a tolerance that is not a number.
typedef int32_t (*fn_sweep_pivot)(double* packed, int32_t pivot, int32_t order, char* status, double* work,
                                  double tolerance);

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
