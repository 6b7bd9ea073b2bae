// The math-error service: floating-point exceptions that the module flags
// after a guarded library call become a logged error and the step's failing
// status. The host runs the module with every exception masked, so nothing is
// ever delivered as a signal.
#pragma once
#include <cstdint>

namespace host {

// Host messages of the service (group kHostGroup).
inline constexpr uint32_t kMsgMathError = 70;

// Logs the error and records its status for the step; returns that status, or
// kStatusInvalidArgument (nothing recorded) for an unknown kind.
int32_t raise_math_error(int32_t kind, const char* routine);

}  // namespace host
