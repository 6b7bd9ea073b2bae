// The note of the template-driven graphs (group 510) that names the plot
// options a graph template has no form for.
#include "host/core/messages.h"

namespace host {
namespace {

const message_def k510TemplateOptions[] = {
    // Ours, 9800 to 9899.
    {9800, severity::note, "The template graph does not follow %.*s of the statement; device graphics do."},
};
HOST_MESSAGES(510, k510TemplateOptions);

}  // namespace
}  // namespace host
