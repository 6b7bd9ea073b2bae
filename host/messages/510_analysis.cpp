// Messages and titles of the distribution analysis: data summary, estimate
// tables, least-squares lines and failure modes.
#include "host/core/messages.h"

namespace host {
namespace {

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
    {692, severity::warning, "A group has no failures: its distribution cannot be fitted."},
    {693, severity::warning, "Every observation of a group is left-censored: its distribution cannot be fitted."},
    {919, severity::warning, "Failure mode %.*s is left out of the combined distribution."},
    {9040, severity::warning, "No failure mode could be fitted: the combined distribution is not estimated."},
};
HOST_MESSAGES(510, k510Analysis);

const message_def k0Analysis[] = {
    {552, severity::text, "Covariance Matrix"},
    {553, severity::text, "Correlation Matrix"},
};
HOST_MESSAGES(0, k0Analysis);

}  // namespace
}  // namespace host
