// The levelization worker pool's messages (group 174).
#include "host/core/messages.h"

namespace host {
namespace {

// Shared with the table of constructed effects; a new number here must not be one that is already
// used there.
constexpr uint32_t kLevelizeGroup = 174;

// The number does not follow the condition by one fixed offset. Conditions 0 to 8 have 43 to 51,
// which is the condition plus 43, but condition 9 has no entry, so 10 to 12 have 52 to 54, the
// condition plus 42. The texts take no arguments, so the condition shows only through the choice
// of number.
const message_def k174Levelize[] = {
    {43, severity::warning, "A levelization thread stopped on condition 0; the levels are computed again on one thread."},
    {44, severity::warning, "A levelization thread stopped on condition 1; the levels are computed again on one thread."},
    {45, severity::warning, "A levelization thread stopped on condition 2; the levels are computed again on one thread."},
    {46, severity::warning, "A levelization thread stopped on condition 3; the levels are computed again on one thread."},
    {47, severity::warning, "A levelization thread stopped on condition 4; the levels are computed again on one thread."},
    {48, severity::warning, "A levelization thread stopped on condition 5; the levels are computed again on one thread."},
    {49, severity::warning, "A levelization thread stopped on condition 6; the levels are computed again on one thread."},
    {50, severity::warning, "A levelization thread stopped on condition 7; the levels are computed again on one thread."},
    {51, severity::warning, "A levelization thread stopped on condition 8; the levels are computed again on one thread."},
    {52, severity::warning, "A levelization thread stopped on condition 10; the levels are computed again on one thread."},
    {53, severity::warning, "A levelization thread stopped on condition 11; the levels are computed again on one thread."},
    {54, severity::warning, "A levelization thread stopped on condition 12; the levels are computed again on one thread."},
    {55, severity::warning, "A levelization thread failed; the levels are computed again on one thread."},
    {56, severity::warning,
     "A levelization thread ran out of memory; the levels are computed again on one thread."},
    {66, severity::warning, "A levelization thread reported an error when it was stopped."},
};
// The group given here and the number in the entry together identify a message, so changing either
// one means changing the callers that log it.
HOST_MESSAGES(kLevelizeGroup, k174Levelize);

}  // namespace
}  // namespace host
