// The messages of the MCFPLOT statement (group 510) and its table labels (group 0).
#include "host/core/messages.h"

namespace host {
namespace {

// Gives the MCFPLOT statement its refusals, warnings and labels, from the axes through the checks
// of the recurrence data to the summary tables. The data rules can be read from the errors: a unit
// has exactly one end-of-observation record (115, 116) and no event after it (602), and MCFDIFF
// needs exactly one group variable with exactly two groups (146, 147). The log-axis rows exist
// because a logarithm has no value at 0 or below: 119, 120 and 190 fall back to 0.001, and 9201
// and 9202 count the values left off the plot.
const message_def k510Mcf[] = {
    // Panels, axes and reference lines of the MCF plot.
    {75, severity::error, "The time axis of the MCF plot is empty: its upper end lies below its lower end."},
    {118, severity::error, "The MCF axis of the plot is empty: its lower end lies above its upper end."},
    {119, severity::warning, "The time axis of the log plot cannot start at or below 0; it starts at 0.001."},
    {120, severity::warning, "The MCF axis of the log plot cannot start at or below 0; it starts at 0.001."},
    {190, severity::warning, "VLOWER= must be positive on the log MCF axis; 0.001 is used."},
    {2260, severity::note, "The MCF axis of the log plot starts at the smallest MCF."},
    // Data and estimation.
    {115, severity::error, "Unit %.*s has more than one end-of-observation record."},
    {116, severity::error, "Unit %.*s has no end-of-observation record."},
    {117, severity::error, "A unit of the recurrence data could not be stored or found."},
    {146, severity::error, "MCFDIFF needs exactly two groups; the data have %d."},
    {147, severity::error, "MCFDIFF needs exactly one group variable; %d are given."},
    {244, severity::text, "with %g%% Confidence Limits"},
    {309, severity::text, "for Interval Data with %g%% Confidence Limits"},
    {311, severity::text, "Number of Units"},
    {312, severity::text, "Number of Events"},
    {315, severity::text, "Group 1"},
    {316, severity::text, "Group 2"},
    {566, severity::text, "MCF Difference: %.*s minus %.*s"},
    {567, severity::text, "%.*s - %.*s"},
    {602, severity::error, "Unit %.*s has an event after its end of observation."},
    {666, severity::error, "Recurrence data need a UNITID statement that names the unit variable."},
    {668, severity::warning, "HAXIS= is ignored with LOGLOG."},
    {669, severity::warning, "VAXIS= is ignored with LOGLOG."},
    {907, severity::error, "Interval %d of the grouped data ends before it starts or starts before the one before ends."},
    {909, severity::warning, "The intervals of the two groups do not match."},
    {910, severity::note, "The data are grouped into intervals."},
    {912, severity::note, "With a FREQ variable the LAWLESS variance is used."},
    {1960, severity::warning,
     "The number at risk is not positive from interval %d on; the MCF and its limits are missing there."},
    {1961, severity::error, "An event of unit %.*s is not in the risk set."},
    // Ours (9200-9299): MCFPLOT on data without a recurrence.
    {9200, severity::warning, "There are no events to plot: the MCF plot is not drawn."},
    // LOGLOG: the values and limits a log axis cannot show.
    {9201, severity::warning,
     "LOGLOG: %d values of the MCF and its confidence limits are 0 or less and are not drawn; the estimates table "
     "has them."},
    {9202, severity::warning,
     "LOGLOG: %d values of the MCF difference and its confidence limits are 0 or less and are not drawn; the "
     "estimates table has them."},
};
// The texts 566 and 567 take the two groups in the order of the subtraction, each as a length and
// a name: 1, "A", 1, "B" gives "MCF Difference: A minus B". Swapping the pairs would state the
// opposite sign for the same numbers.
HOST_MESSAGES(510, k510Mcf);

// Titles come in pairs, a summary and an estimates table, once for the MCF and once for the
// difference of two groups. They have no conversions; the confidence level is worded by 244 and
// 309 of group 510.
const message_def k0Mcf[] = {
    {300, severity::text, "MCF Summary"},
    {305, severity::text, "MCF Estimates"},
    {313, severity::text, "MCF Difference Summary"},
    {317, severity::text, "MCF Difference Estimates"},
};
// The graph labels of the MCF that belong to group 0 are in another table, with numbers 319, 489,
// 490, 589, 590 and 593, and must stay distinct from these.
HOST_MESSAGES(0, k0Mcf);

}  // namespace
}  // namespace host
