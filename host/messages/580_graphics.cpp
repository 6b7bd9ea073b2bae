// The graphics service's messages, and the graphics texts the procedure logs.
#include "host/core/messages.h"

namespace host {
namespace {

// Words the failures and notes of the graphics service and of the procedure's use of it, in four
// groups: 580, 129, 214 and 510. Fixed precisions limit foreign text, so the reason in 4 is cut at
// 300 characters and those in 5 and 19 at 200.
const message_def k580Graphics[] = {
    {1, severity::warning, "The graph %.*s ended with %d clip area(s) still open; they were closed."},
    {2, severity::warning, "A clip area was removed that was not open; the removal was refused."},
    {3, severity::note, "The graph %.*s was written to %.*s."},
    {4, severity::error, "The graph %.*s could not be written to %.*s: %.300s."},
    {5, severity::warning, "The graphics service refused a call: %.200s."},
    {18, severity::warning, "No output destination is open for device graphics; the plots are not drawn."},
    {19, severity::warning, "The template graph %.*s (template %.*s) could not be drawn: %.200s."},
    // Ours: a colour name given by a statement that no device knows.
    {9200, severity::warning, "The colour %.*s is not known; the default colour is used."},
};
// The 9200 here is the unknown colour; 9200 of group 510 is the MCF plot without events.
HOST_MESSAGES(580, k580Graphics);

// The module name is limited to eight characters by %.8s.
const message_def k129Graphics[] = {
    {53, severity::error, "The graphics module %.8s could not be loaded."},
    {54, severity::error, "A routine could not be made callable for the host."},
};
// Both rows are errors, unlike the unknown device of group 214, which is a warning.
HOST_MESSAGES(129, k129Graphics);

const message_def k214Graphics[] = {
    {14, severity::warning, "The device %.8s is not a graphics device of this host."},
};
// A single row still needs its own table, because the group applies to a whole table.
HOST_MESSAGES(214, k214Graphics);

}  // namespace
}  // namespace host

namespace host {
namespace {

// The procedure's texts about device graphics.
const message_def k510Graphics[] = {
    {7, severity::error, "The graphics modules or the graphics device could not be prepared."},
    {8, severity::error, "Device graphics are not available in this session."},
    {9, severity::note, "The plots of this step are not drawn."},
    {37, severity::text, "DURVO"},
    {39, severity::warning, "A graph could not be finished; it is not in the output."},
    {546, severity::text, "Probability plot"},
    {547, severity::text, "MCF plot"},
    {548, severity::text, "Relation plot"},
    {679, severity::warning, "The ANNOTATE= data are not drawn."},
};
// These rows share group 510 with the statement messages, so their numbers must not repeat any
// used there.
HOST_MESSAGES(510, k510Graphics);

}  // namespace
}  // namespace host
