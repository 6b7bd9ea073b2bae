// Messages and titles of the distribution analysis: data summary, estimate
// tables, least-squares lines and failure modes.
#include "host/core/messages.h"

namespace host {
namespace {

// Entries of severity text are labels for tables, not log lines. Among the warnings, 692 has three
// longer forms with different arguments: 6920 takes the group number and then its text, 6921 only
// the mode, and 6922 the mode first, then the group number and its text. Number 9620 takes the
// count left out and then the limit: 12 and 20 read as 12 more groups past the first 20. The
// entries are not in rising order, as 919 follows 9620, so a search must not assume that they are.
const message_def k510Analysis[] = {
    {230, severity::text, "Number of Failures"},
    {231, severity::text, "Number of Right-Censored Values"},
    {232, severity::text, "Number Interval-Censored"},
    {233, severity::text, "Number of Left-Censored Values"},
    {236, severity::text, "Log Likelihood"},
    {247, severity::text, "Estimated Covariance Matrix, %.*s Distribution"},
    {249, severity::text, "Estimated Correlation Matrix, %.*s Distribution"},
    {505, severity::text, "R-Square of the Least-Squares Fit"},
    {510, severity::text, "Other-Mode Failures Taken as Censored"},
    {524, severity::warning, "The least-squares line cannot be computed: the plotted points do not spread."},
    {530, severity::text, "Mean"},
    {531, severity::text, "Mode"},
    {532, severity::text, "Median"},
    {534, severity::text, "All groups"},
    {570, severity::text, "Standard Deviation"},
    {573, severity::warning, "A hazard of a failure mode overflows: the combined confidence limits are not computed."},
    {692, severity::warning, "There are no failures: the distribution cannot be fitted."},
    {693, severity::warning, "Every observation is left-censored: the distribution cannot be fitted."},
    // 692 and 693 naming their group, their failure mode, or both.
    {6920, severity::warning, "Group %d (%.*s) has no failures: its distribution cannot be fitted."},
    {6921, severity::warning, "Failure mode %.*s has no failures: its distribution cannot be fitted."},
    {6922, severity::warning, "Failure mode %.*s of group %d (%.*s) has no failures: its distribution cannot be fitted."},
    {6930, severity::warning, "Every observation of group %d (%.*s) is left-censored: its distribution cannot be fitted."},
    // Ours (9620-9629): the groups whose fit warnings were left out of the log.
    {9620, severity::warning, "The fits of %d more groups could not be made or did not converge: past the first %d, their warnings are left out of the log. Each group's tables show its outcome."},
    {919, severity::warning, "Failure mode %.*s is left out of the combined distribution."},
    {9040, severity::warning, "No failure mode could be fitted: the combined distribution is not estimated."},
};
HOST_MESSAGES(510, k510Analysis);

// These labels are in group 0, apart from the matrix titles 247 and 249 above, which carry the
// name of the distribution.
const message_def k0Analysis[] = {
    {552, severity::text, "Covariance Matrix"},
    {553, severity::text, "Correlation Matrix"},
};
// Group 0 also takes labels from the count-data table, whose numbers there differ from these two.
HOST_MESSAGES(0, k0Analysis);

}  // namespace
}  // namespace host
