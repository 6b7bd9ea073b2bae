// The messages of the probability plots drawn from graph templates (group
// 510) and their axis label (group 0).
#include "host/core/messages.h"

namespace host {
namespace {

const message_def k510ProbTemplate[] = {
    {491, severity::text, "%.*s Probability Plot"},
    {492, severity::text, "%.*s Probability Plots"},
    {579, severity::warning, "Reference lines given by HREF= or VREF= are not drawn on a rotated template graph; use LREF= and PREF=."},
    {591, severity::text, "%.*s Probability Plot for Failure Modes"},
};
HOST_MESSAGES(510, k510ProbTemplate);

const message_def k0ProbTemplate[] = {
    {40, severity::text, "Percent"},
};
HOST_MESSAGES(0, k0ProbTemplate);

}  // namespace
}  // namespace host
