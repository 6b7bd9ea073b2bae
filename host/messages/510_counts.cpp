// The messages and table texts of the count-data analysis (group 510) and its
// table labels (group 0).
#include "host/core/messages.h"

namespace host {
namespace {

// Some texts appear under two numbers, such as "Number of Events" as 321 and 332: one stands
// beside the exposure and the other beside the number of trials, so rewording one leaves the other
// as it was. Number 337 takes a length and a text, so 4 and "Rate" give "Rate Estimate". In 367
// the doubled percent sign prints as one: 95 gives "with 95% Prediction Limits".
const message_def k510Counts[] = {
    {149, severity::error, "The counts given as options need the Poisson or the binomial distribution."},
    {321, severity::text, "Number of Events"},
    {322, severity::text, "Exposure"},
    {327, severity::text, "Pr > Chi-Square"},
    {329, severity::text, "Total"},
    {332, severity::text, "Number of Events"},
    {333, severity::text, "Number of Trials"},
    {337, severity::text, "%.*s Estimate"},
    {338, severity::text, "Rate"},
    {339, severity::text, "Chi-Square for Equal Groups"},
    {340, severity::text, "Future Exposure"},
    {341, severity::text, "Future Number of Trials"},
    {342, severity::text, "Predicted Number of Events"},
    {343, severity::text, "Tolerance (Half-Width)"},
    {344, severity::text, "Exposure Needed"},
    {345, severity::text, "Number of Trials Needed"},
    {354, severity::text, "Proportion"},
    {355, severity::text, "Lower Limit of the Rate"},
    {356, severity::text, "Upper Limit of the Rate"},
    {357, severity::text, "Lower Prediction Limit"},
    {358, severity::text, "Upper Prediction Limit"},
    {359, severity::text, "Total Number of Events"},
    {360, severity::text, "Total Exposure"},
    {361, severity::text, "Total Number of Events"},
    {362, severity::text, "Total Number of Trials"},
    {365, severity::text, "Lower Limit of the Proportion"},
    {366, severity::text, "Upper Limit of the Proportion"},
    {367, severity::text, "with %g%% Prediction Limits"},
    {372, severity::text, "Exposure Needed for the Tolerance"},
    {373, severity::text, "Sample Size Needed for the Tolerance"},
    {374, severity::text, "Prediction of Future Events"},
    {525, severity::error, "The Poisson and binomial analyses take at most one group variable."},
};
// The distribution analysis also fills group 510, so a number added here must be free in both
// tables.
HOST_MESSAGES(510, k510Counts);

// Number 374 is in both tables of this file with different texts, so the group decides which one
// is meant: "Prediction" here, "Prediction of Future Events" in group 510.
const message_def k0Counts[] = {
    {320, severity::text, "Tolerance"},
    {328, severity::text, "Estimates by Group"},
    {330, severity::text, "Predictions and Tolerances by Group"},
    {335, severity::text, "Summary"},
    {374, severity::text, "Prediction"},
};
HOST_MESSAGES(0, k0Counts);

}  // namespace
}  // namespace host
