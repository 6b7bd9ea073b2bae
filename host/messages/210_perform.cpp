// Messages of the PERFORM statement (group 210).
#include "host/core/messages.h"

namespace host {
namespace {

const message_def k210Perform[] = {
    {1300, severity::warning, "Only the last PERFORM statement is used."},
};
HOST_MESSAGES(210, k210Perform);

}  // namespace
}  // namespace host
