// The messages of constructed effects (group 174): EFFECT statements, their
// options and the data-dependent preparation.
#include "host/core/messages.h"

namespace host {
namespace {

// The levelization table uses the same group, so the numbers of the two must stay apart: this one
// has entries between 23 and 74 and leaves 43 to 56 and 66 to the other.
constexpr uint32_t kConstructedGroup = 174;

// Each %.*s takes two arguments, an int length and then the text, so number 24 needs four: length
// and name of the variable, then of the effect. Number 61 takes the degree first and the least
// number of knots second. The severity matters beyond the wording: an error logged while a step
// runs makes run_program fail that step, whereas a warning does not by itself.
const message_def k174Constructed[] = {
    {23, severity::error, "The multimember effect %.*s needs as many weight variables as member variables."},
    {24, severity::error, "Variable %.*s of the multimember effect %.*s is not a CLASS variable."},
    {25, severity::error, "Variable %.*s of the effect %.*s is neither a CLASS variable nor numeric."},
    {26, severity::warning, "Dyadic knots cannot be used with a truncated power basis in %.*s; equally spaced knots are used."},
    {27, severity::warning, "Range ends are ignored for the truncated power basis of %.*s."},
    {28, severity::warning, "Repeated boundary knots are ignored for the truncated power basis of %.*s."},
    {29, severity::warning, "Range ends are ignored in %.*s because the boundary knots are repeated."},
    {34, severity::note, "Constructed effects are set up from the EFFECT statements."},
    {60, severity::warning, "A full knot sequence cannot be used with a truncated power basis in %.*s; the knots are used as listed interior knots."},
    {61, severity::error, "A B-spline of degree %d given by its whole knot sequence needs at least %d knots."},
    {62, severity::warning, "Knot values of %.*s repeated more than %d times are dropped."},
    {63, severity::error, "A listed knot lies outside the range of variable %.*s."},
    {64, severity::note, "Only the first character of the separator of %.*s is used."},
    {65, severity::note, "The separator of %.*s is empty; a blank is used."},
    {67, severity::error, "The effect %.*s lists no variables."},
    {68, severity::warning, "Range ends are ignored in %.*s because the whole knot sequence is given."},
    {69, severity::error, "The polynomial effect %.*s cannot have CLASS variables."},
    {70, severity::error, "The polynomial effect %.*s cannot be standardized: its observations have no weight."},
    {71, severity::error, "The polynomial effect %.*s cannot be scaled: it needs a frequency total of at least 2."},
    {72, severity::note, "Repeated names are not used for %.*s: the power separator is."},
    {73, severity::error, "The spline effect %.*s has no design columns."},
    {74, severity::error, "The polynomial effect %.*s has no terms, or more than can be held."},
};
// The table is local to this file, so this line is its only way out: an entry added above needs
// nothing more here, but a second table would need a line of its own.
HOST_MESSAGES(kConstructedGroup, k174Constructed);

}  // namespace
}  // namespace host
