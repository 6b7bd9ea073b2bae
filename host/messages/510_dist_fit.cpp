// Messages and titles of the parametric distribution fits: table labels and
// titles, convergence reports, limits.
#include "host/core/messages.h"

namespace host {
namespace {

// Holds the wording of the distribution fits' reports: warnings, table titles and status lines,
// each row pairing a number with a severity and a printf-style format. The general failures 60 to
// 64 are warnings, while their group versions 6000, 6100, 6200, 6300 and 6400 are plain texts that
// add the group's number and a text for it. A %.*s takes two arguments, an int length and then the
// characters, so 6000 with 50, 2, 1 and "B" reads "The iteration limit of 50 was reached for group
// 2 (B)." Changing a row's conversions means changing the arguments its caller passes, in the same
// order.
const message_def k510DistFit[] = {
    {60, severity::warning, "The iteration limit of %d was reached."},
    {61, severity::warning, "The ridge value %g exceeds its limit."},
    {62, severity::warning, "The Hessian matrix is not positive definite."},
    {63, severity::warning, "The optimization failed."},
    {64, severity::warning, "The start values are not feasible."},
    {65, severity::warning, "The maximum-likelihood fit did not converge: the estimates may not be valid."},
    {207, severity::text, "Likelihood-Ratio Percentile Limits: Iterations"},
    {209, severity::text, "%g%% Percentile"},
    {290, severity::text, "Parameter Estimates for the %.*s Distribution"},
    {485, severity::text, "Gradient and Hessian"},
    {512, severity::text, "Percentile Estimates for the %.*s Distribution"},
    {517, severity::text, "with %g%% Confidence Limits"},
    {518, severity::text, "Survival Probabilities for the %.*s Distribution"},
    {527, severity::text, "Other %.*s Distribution Parameters"},
    {538, severity::text, "Gradient and Hessian in the %g%% Percentile Parameterization"},
    {559, severity::text, "Pointwise %g%% Confidence Limits"},
    {560, severity::text, "%g%% Confidence Level"},
    {565, severity::warning, "The fit did not converge: likelihood-ratio limits are not computed."},
    {568, severity::text, "Combined Failure Modes"},
    {569, severity::text, "Combined Failure Modes"},
    {710, severity::text, "Algorithm converged."},
    {730, severity::warning, "The relative gradient criterion %g exceeds CONVH=%g."},
    {5901, severity::warning, "PSTABLE=%g is not between 0 and 1 exclusive; it is ignored."},
    {6000, severity::text, "The iteration limit of %d was reached for group %d (%.*s)."},
    {6010, severity::text, "The fit did not converge for failure mode %.*s."},
    {6100, severity::text, "The ridge value %g exceeds its limit for group %d (%.*s)."},
    {6200, severity::text, "The Hessian matrix is not positive definite for group %d (%.*s)."},
    {6300, severity::text, "The optimization failed for group %d (%.*s)."},
    {6400, severity::text, "The start values are not feasible for group %d (%.*s)."},
    {7110, severity::text, "Algorithm converged for failure mode %.*s."},
    {7120, severity::text, "Algorithm converged for failure mode %.*s, group %d (%.*s)."},
    {7300, severity::text, "The relative gradient criterion %g exceeds CONVH=%g for group %d (%.*s)."},
    {7310, severity::text, "The relative gradient criterion %g exceeds CONVH=%g for failure mode %.*s."},
    {7320, severity::text, "The relative gradient criterion %g exceeds CONVH=%g for failure mode %.*s, group %d (%.*s)."},
    // The titles of a Weibayes fit's tables, which hold its lower confidence bounds.
    {9500, severity::text, "Weibull Scale at Its %g%% Lower Confidence Bound (Weibayes)"},
    {9501, severity::text, "%g%% Lower Confidence Bounds (Weibayes)"},
    {9502, severity::text, "%g%% Confidence Bounds (Weibayes): CDF Upper, Survival Lower"},
};
// The rows carry no group of their own; they get 510 here. The 730 family shares one argument
// order: the criterion, then CONVH, then the failure mode if there is one, then the group, as 7320
// shows in full.
HOST_MESSAGES(510, k510DistFit);

// These titles take no arguments and name no distribution, unlike their relatives in group 510:
// 251 is the bare "Percentile Estimates", where 512 of group 510 adds the distribution's name. A
// number identifies a text only together with its group: 207 means the parameter limits here and
// the percentile limits in the table above.
const message_def k0DistFit[] = {
    {200, severity::text, "Iteration History"},
    {207, severity::text, "Likelihood-Ratio Parameter Limits: Iterations"},
    {210, severity::text, "Likelihood-Ratio Iterations"},
    {225, severity::text, "Fit Summary"},
    {237, severity::text, "Parameter Estimates"},
    {245, severity::text, "Likelihood Ratio"},
    {246, severity::text, "Normal"},
    {251, severity::text, "Percentile Estimates"},
    {296, severity::text, "Lagrange Multiplier Statistics"},
    {402, severity::text, "Probability Estimates"},
    {533, severity::text, "Other Parameters"},
    {539, severity::text, "Gradient of the Likelihood"},
    {540, severity::text, "Turnbull Estimate"},
    {549, severity::text, "Gradient and Hessian"},
    {550, severity::text, "Survival Probabilities"},
    {551, severity::text, "Gradient and Hessian in the Percentile Parameterization"},
    {554, severity::text, "Probability Estimates"},
    {556, severity::text, "Turnbull Gradient"},
    {700, severity::text, "Convergence Status"},
};
// Registering this table under 510 instead would make its 207 clash with the row of that number in
// k510DistFit.
HOST_MESSAGES(0, k0DistFit);

}  // namespace
}  // namespace host
