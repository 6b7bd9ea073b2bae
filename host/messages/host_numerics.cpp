// The host's texts of the numerical services: the math-error message and the
// statuses it records.
#include "abi/matrix.h"
#include "host/core/host_messages.h"
#include "host/core/math_error.h"
#include "host/core/messages.h"

namespace host {
namespace {

const message_def kNumerics[] = {
    {kMsgMathError, severity::error, "Floating-point %.20s in %.64s; the step stops."},
};
HOST_MESSAGES(kHostGroup, kNumerics);

const message_def kNumericsStatuses[] = {
    {static_cast<uint32_t>(hostabi::kStatusFloatOverflow), severity::error, "A floating-point overflow occurred."},
    {static_cast<uint32_t>(hostabi::kStatusFloatDivideByZero), severity::error,
     "A floating-point division by zero occurred."},
    {static_cast<uint32_t>(hostabi::kStatusFloatInvalid), severity::error,
     "An invalid floating-point operation occurred."},
};
HOST_MESSAGES(kStatusGroup, kNumericsStatuses);

}  // namespace
}  // namespace host
