/*
 * Turns a math error kind into a phrase for the log and a failing status for the step. The kind
 * selects both, the error is logged through the current session, and the session then ends the
 * step with that status.
 */
#include "host/core/math_error.h"

#include "abi/matrix.h"
#include "host/core/host_messages.h"
#include "host/core/messages.h"
#include "host/core/session.h"
#include "host/core/vectors.h"

namespace host {

int32_t raise_math_error(int32_t kind, const char* routine) {
  using namespace hostabi;
  const char* what = nullptr;
  int32_t status = 0;
  switch (kind) {
    case MATH_ERROR_OVERFLOW:
      what = "overflow";
      status = kStatusFloatOverflow;
      break;
    case MATH_ERROR_DIVIDE_BY_ZERO:
      what = "division by zero";
      status = kStatusFloatDivideByZero;
      break;
    case MATH_ERROR_INVALID:
      what = "invalid operation";
      status = kStatusFloatInvalid;
      break;
    default:
      // Leaves before the session is touched, so what and status are set whenever the code below
      // runs.
      return kStatusInvalidArgument;
  }
  session& s = session::current();
  s.log(kHostGroup, kMsgMathError, severity::error,
        format_message(kHostGroup, kMsgMathError, what, routine == nullptr ? "a numerical routine" : routine));
  return s.end_step(status);
}

namespace {
using namespace hostabi;
HOST_ROUTINE(HV_INTERNAL_ERRORS, INTERR_MATH_ERROR, fn_math_error, raise_math_error);
}  // namespace

}  // namespace host
