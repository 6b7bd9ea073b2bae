// Messages and titles of the nonparametric and Turnbull estimates.
#include "host/core/messages.h"

namespace host {
namespace {

// Words the outcome of the nonparametric and Turnbull estimates, from convergence of the EM
// algorithm to failures of the likelihood's derivatives. Message 913 is built in two steps: one of
// the causes 9610 to 9614 is formatted first, and the finished text then fills the %.*s of 913.
// The causes therefore start in lower case and have no full stop, since 913 supplies both the
// start and the end of the sentence. With 9613 and 12 iterations it reads "... could not be
// computed after 12 iterations of the fit, at parameters where ...".
const message_def k510Lifedist[] = {
    {542, severity::warning, "The EM algorithm of the Turnbull estimate did not converge in %d iterations."},
    {543, severity::warning,
     "There is not enough memory for the information matrix of the Turnbull estimate: its standard errors are 0."},
    {544, severity::warning,
     "A Lagrange multiplier of the Turnbull estimate is negative: the estimate may not maximize the likelihood."},
    {575, severity::error,
     "The first inspection of readout data must hold at least as many units as fail in the group."},
    {720, severity::note, "The algorithm converged."},
    {820, severity::text, "The EM algorithm did not converge in %d iterations."},
    {821, severity::text, "The EM algorithm did not converge in %d iterations for group %d (%.*s)."},
    {822, severity::warning, "The EM algorithm of the Turnbull estimate stopped before its second iteration."},
    // The cause (one of 9610-9614) follows the words of 913.
    {913, severity::error, "The derivatives of the log-likelihood could not be computed %.*s."},
    {5440, severity::text, "A Lagrange multiplier is negative for group %d (%.*s)."},
    {7100, severity::text, "Algorithm converged for group %d (%.*s)."},
    {8220, severity::text, "The EM algorithm stopped before its second iteration for group %d (%.*s)."},
    // Ours (9610-9619): the causes of 913.
    {9610, severity::text, "at the start values of the fit: start values nearer the data (%.*s) may let it run"},
    {9611, severity::text,
     "with the scale held at %g by LOGSCALE NOINT, too small for the spread of the responses: without NOINT the fit "
     "estimates it"},
    {9612, severity::text,
     "with %.*s held at the value given, which does not fit the data: LINIT, SCINIT or SHINIT after the option makes "
     "it a start value instead"},
    {9613, severity::text, "after %d iterations of the fit, at parameters where the distribution's terms overflow"},
    {9614, severity::text, "while the likelihood-ratio limits were sought"},
};
// Warnings 544 and 822 have group versions 5440 and 8220, which are texts and end with the group's
// number and name.
HOST_MESSAGES(510, k510Lifedist);

// The 822 here is a text without the word Turnbull, while 822 of group 510 is the warning that
// names the estimate.
const message_def k0Lifedist[] = {
    {545, severity::text, "Turnbull Estimate: EM Iterations"},
    {555, severity::text, "EM Iteration History"},
    {710, severity::text, "Algorithm converged."},
    {750, severity::text, "Convergence Status"},
    {822, severity::text, "The EM algorithm stopped before its second iteration."},
};
// The 710 of this group and the 710 of group 510 have the same words but are separate rows, so a
// change of wording must be made in both.
HOST_MESSAGES(0, k0Lifedist);

}  // namespace
}  // namespace host
