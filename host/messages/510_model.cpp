// The messages of the MODEL statement (group 510) and its table titles (group 0).
#include "host/core/messages.h"

namespace host {
namespace {

// Collects what the MODEL statement can report: options and data it refuses, options it ignores or
// replaces, and the labels of its parameter tables. The severity goes with the consequence: 89 and
// 185 reject a SCALE= or SHAPE= below the minimum as errors, while 183, 184 and 186 warn and
// ignore the value, and 177 warns and uses 0.5. Parameters are named by 269, so 1 gives "Prm1"; 81
// spells the same prefix itself, and both must change together or the message would no longer
// match the table.
const message_def k510Model[] = {
    {59, severity::text, "Shape"},
    {79, severity::text, "Generalized Gamma"},
    {80, severity::error, "The MODEL statement has no usable observation for the response %.*s."},
    {81, severity::warning, "The iteration limit of %d was reached in the likelihood-ratio limits of Prm%d."},
    {87, severity::error, "The Poisson distribution cannot be used with the MODEL statement."},
    {88, severity::error, "The binomial distribution cannot be used with the MODEL statement."},
    {89, severity::error, "SCALE=%g is not valid: it must be at least %g."},
    {105, severity::error, "READOUT needs a single response variable."},
    {177, severity::warning, "RESIDALPHA= must lie strictly between 0 and 1: 0.5 is used."},
    {181, severity::error, "Observation %d of the readout data enters more units than are still in test."},
    {182, severity::warning, "The Weibull scale estimate is too small for the observation statistics."},
    {183, severity::warning, "SCALE= is ignored for the Weibull distribution: give SHAPE= instead."},
    {184, severity::warning, "SHAPE= is ignored for this distribution."},
    {185, severity::error, "SHAPE=%g is not valid: it must be at least %g."},
    {186, severity::warning, "Percentile probabilities outside (0, 1) are ignored."},
    {191, severity::error, "PSTABLE= must lie strictly between 0 and 1."},
    {107, severity::error, "A MODEL row has more effects than the fit can hold."},
    {197, severity::error, "Every observation of readout data must be usable."},
    {266, severity::text, "Name"},
    {269, severity::text, "Prm%d"},
    {267, severity::text, "Levels"},
    {268, severity::text, "Values"},
    {272, severity::text, "Class Level Information"},
    {277, severity::text, "Parameter Information"},
    {279, severity::text, "Parameter"},
    {297, severity::text, "Intercept"},
    {298, severity::text, "Scale"},
    {299, severity::text, "Shape"},
    {280, severity::text, "Effect"},
    {521, severity::text, "Relation"},
    {561, severity::text, "Parameter Estimates of the Log Scale"},
    {562, severity::text, "Log scale: %.*s"},
    {563, severity::text, "Log-Scale Intercept"},
    {688, severity::warning, "A fixed scale or shape is released: the LOGSCALE statement models the scale."},
    {689, severity::error, "Only one LOGSCALE statement may be given."},
    {690, severity::error, "RELATION= must name a variable for every relation or for none."},
    {725, severity::note, "The MODEL fit converged."},
};
// The rows are not in ascending order (191, 107, 197, and later 299, 280), so code that walks the
// array as written cannot assume sorted numbers.
HOST_MESSAGES(510, k510Model);

// Numbers 62, 63 and 64 are short texts here, but in group 510 they are the warnings of the
// distribution fit on the same three failures. Others differ altogether: 266 is an iteration
// history here and the column label "Name" in group 510.
const message_def k0Model[] = {
    {62, severity::text, "The Hessian is not positive definite."},
    {266, severity::text, "Likelihood-Ratio Limits Iteration History"},
    {561, severity::text, "Log-Scale Parameter Estimates"},
    {63, severity::text, "The fit failed."},
    {64, severity::text, "The start of the fit is not feasible."},
    {484, severity::text, "Gradient"},
    {485, severity::text, "Last Evaluation of the Gradient and Hessian"},
    {740, severity::text, "Convergence Status"},
};
// Using the wrong group for 485 or 561 gives a plausible but different title: 485 of group 510
// lacks the words "Last Evaluation of".
HOST_MESSAGES(0, k0Model);

}  // namespace
}  // namespace host
