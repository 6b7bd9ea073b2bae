// The procedure's messages about its input variables (group 510, numbers 9400-9499).
#include "host/core/messages.h"

namespace host {
namespace {

const message_def k510Input[] = {
    {9400, severity::error, "The %.20s statement needs a numeric %.40s, but variable %.*s is character because %.*s."},
};
HOST_MESSAGES(510, k510Input);

}  // namespace
}  // namespace host
