// The procedure's messages of the frame (group 510).
#include "host/core/messages.h"

namespace host {
namespace {

const message_def k510Frame[] = {
    {2000, severity::error, "The DURVOMATICS statements cannot be run: the procedure's statement loop is not available."},
};
HOST_MESSAGES(510, k510Frame);

}  // namespace
}  // namespace host
