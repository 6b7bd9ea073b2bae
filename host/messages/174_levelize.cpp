// The levelization worker pool's messages (group 174).
#include "host/core/messages.h"

namespace host {
namespace {

constexpr uint32_t kLevelizeGroup = 174;

const message_def k174Levelize[] = {
    {55, severity::warning, "A levelization thread failed; the levels are computed again on one thread."},
    {56, severity::warning,
     "A levelization thread ran out of memory; the levels are computed again on one thread."},
};
HOST_MESSAGES(kLevelizeGroup, k174Levelize);

}  // namespace
}  // namespace host
