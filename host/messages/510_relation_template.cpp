// The titles of the relation plots drawn from graph templates (group 510).
#include "host/core/messages.h"

namespace host {
namespace {

const message_def k510RelationTemplate[] = {
    {487, severity::text, "%.*s = %g"},
    {586, severity::text, "Relation Plot with Percentile Line"},
    {587, severity::text, "Relation Plot with Percentile Lines"},
    {588, severity::text, "Relation Plot with Probability Plot"},
    {594, severity::text, "Relation Plot"},
};
HOST_MESSAGES(510, k510RelationTemplate);

}  // namespace
}  // namespace host
