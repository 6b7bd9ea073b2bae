// The procedure's messages of the device plots (group 510): axis scaling,
// graph entries, axis labels and title lines.
#include "host/core/messages.h"

namespace host {
namespace {

// Provides the axis labels, title lines and axis errors of the device plots. The errors 178, 698,
// 901 and 902 guard the domains of the stress relations: Arrhenius needs levels above -273.15,
// absolute zero in Celsius, power needs positive ones and logistic needs values between 0 and 1.
// Label layouts come with and without a threshold: 122 and 914, 685 and 915, 916 and 917.
const message_def k510Plots[] = {
    {40, severity::text, "Percent"},
    {41, severity::note, "The axis label %.*s does not fit the axis and is replaced by %.*s."},
    {76, severity::error, "The stress axis has no range: give STRESSLOWER= or STRESSUPPER=, or use more than one stress level."},
    {95, severity::text, "Probability Plot"},
    {96, severity::text, "Relation Plot"},
    {121, severity::text, "Mean Cumulative Function"},
    {122, severity::text, "%.*s %.*s"},
    {148, severity::text, "MCF Difference"},
    {178, severity::error, "Under the power relation the stress levels, STRESSLOWER= and STRESSUPPER= must be positive."},
    {685, severity::text, "%.*s (%.*s, %.*s)"},
    {698, severity::error, "A level of %.*s lies outside the domain of the Arrhenius relation (at or below -273.15)."},
    {699, severity::error, "A tick value of the stress axis lies outside the domain of the relation."},
    {901, severity::error, "A level of %.*s lies outside the domain of the power relation (not positive)."},
    {902, severity::error, "A level of %.*s lies outside the domain of the logistic relation (not between 0 and 1)."},
    {905, severity::warning, "The lifetime axis minimum is not below the largest lifetime; it is ignored."},
    {906, severity::warning, "The lifetime axis maximum is not above the axis minimum; it is ignored."},
    {914, severity::text, "%.*s %.*s - Threshold"},
    {915, severity::text, "%.*s (%.*s, %.*s) - Threshold"},
    {916, severity::text, "%.*s"},
    {917, severity::text, "%.*s - Threshold"},
    // Ours (9360-9399): the failure-mode legend's entry of the combined curve.
    {9360, severity::text, "Combined"},
};

}  // namespace

// This stands after the unnamed namespace has closed but still inside host, where the table's name
// remains visible; moved out of host it would no longer be found unqualified.
HOST_MESSAGES(510, k510Plots);

}  // namespace host
