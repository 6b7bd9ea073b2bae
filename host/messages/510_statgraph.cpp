// The messages of the template-driven graphs (group 510) and their graph labels (group 0).
#include "host/core/messages.h"

namespace host {
namespace {

// Reports what template graphs cannot draw or place, and names their pages and MCF plots.
const message_def k510Statgraph[] = {
    {578, severity::note, "A reference line lies outside a group's data and is not drawn for that group."},
    {592, severity::text, "Page %d"},
    {657, severity::note, "The inset position %.*s cannot be placed on a template graph; it is placed automatically."},
    // Ours, 9320 to 9359.
    {9320, severity::warning, "The ANNOTATE= data are not drawn on a template graph; device graphics draw them."},
};
// Row 657 reports a fallback to automatic placement, whereas 136 of the device plots gives up the
// inset.
HOST_MESSAGES(510, k510Statgraph);

// Rows 319 and 490 have the same words under two numbers, so rewording one leaves the other.
const message_def k0Statgraph[] = {
    {319, severity::text, "MCF Difference"},
    {489, severity::text, "MCF"},
    {490, severity::text, "MCF Difference"},
    {589, severity::text, "MCF Plot"},
    {590, severity::text, "MCF Plots"},
    {593, severity::text, "MCF Difference Plot"},
};
// Rows 589 and 590 differ only as singular and plural.
HOST_MESSAGES(0, k0Statgraph);

}  // namespace
}  // namespace host
