// The labels of the inset lines (group 510).
#include "host/core/messages.h"

namespace host {
namespace {

const message_def k510Inset[] = {
    {103, severity::text, "Confidence"},
    {125, severity::text, "Units"},
    {126, severity::text, "Events"},
    {127, severity::text, "Units, Group 1"},
    {128, severity::text, "Events, Group 1"},
    {129, severity::text, "Units, Group 2"},
    {130, severity::text, "Events, Group 2"},
};
HOST_MESSAGES(510, k510Inset);

}  // namespace
}  // namespace host
