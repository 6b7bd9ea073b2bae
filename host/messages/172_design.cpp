// The design machinery's messages (group 172): CLASS levels and references.
#include "host/core/messages.h"

namespace host {
namespace {

constexpr uint32_t kDesignGroup = 172;

const message_def k172Design[] = {
    {14, severity::note, "The formatted values of CLASS variable %.*s are shortened to %d characters."},
    {394, severity::error, "The reference level of CLASS variable %.*s is not one of its levels."},
    {398, severity::warning, "CLASS variable %.*s has only one level, %.*s."},
};
HOST_MESSAGES(kDesignGroup, k172Design);

}  // namespace
}  // namespace host
