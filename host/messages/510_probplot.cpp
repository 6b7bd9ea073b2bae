// The procedure's messages of the probability-plot drawing (group 510): the
// graphs, reference lines, insets and annotate data sets.
#include "host/core/messages.h"

namespace host {
namespace {

// Words what the probability-plot drawing leaves out or changes, and the values shown in its
// insets. How much is lost depends on the message: an unusable reference line is skipped alone, an
// unsuitable inset item is left out while the inset stays, and an unusable inset position (134 to
// 138, 141 to 144) costs the whole inset but not the plot. Of the annotation warnings, 680, 681,
// 682 and 684 drop all annotation, whereas 683 drops only the later observations. Texts such as
// 100, 2140 and 2141 are inset entries, not messages.
const message_def k510ProbPlot[] = {
    {46, severity::note, "A value of VREF= lies outside the vertical axis and is not drawn."},
    {47, severity::note, "A value of HREF= lies outside the horizontal axis and is not drawn."},
    {123, severity::warning, "A reference value on a logarithmic axis (%g) is not positive and is not drawn."},
    {124, severity::warning, "A reference value on the probability axis (%g) lies outside 0 to 100 and is not drawn."},
    {171, severity::note, "A value of SREF= lies outside the stress axis and is not drawn."},
    {199, severity::note, "A PLOTFIT percentile lies outside the lifetime axis; its line is drawn only inside the plot."},
    // Inset labels and values.
    {100, severity::text, "N"},
    {102, severity::text, "Fit"},
    {108, severity::text, "All Fixed"},
    {109, severity::text, "None"},
    {110, severity::text, "Threshold"},
    {145, severity::text, "Mean"},
    {164, severity::text, "R-Square"},
    {167, severity::text, "LSXY"},
    {508, severity::text, "Model"},
    {571, severity::text, "Failure Modes"},
    {675, severity::text, "Uncensored"},
    {676, severity::text, "Right Censored"},
    {677, severity::text, "Left Censored"},
    {678, severity::text, "Interval Censored"},
    {2140, severity::text, "ML"},
    {2141, severity::text, "LSYX"},
    // Inset refusals.
    {111, severity::note, "The inset does not fit in text cells; it is drawn with the SIMPLEX font."},
    {114, severity::warning, "The inset asks for the parameters of another distribution than the plot's; they are left out."},
    {131, severity::warning, "NUNITS and NEVENTS items belong to MCF plots; they are left out of the inset."},
    {132, severity::warning, "REFPOINT= is used only with POSITION=(x, y); it is ignored."},
    {133, severity::warning, "An inset in a margin is not available with group variables; the plot has no inset."},
    {134, severity::warning, "The inset position x = %g PERCENT is not strictly between 0 and 100; the plot has no inset."},
    {135, severity::warning, "The inset position y = %g PERCENT is not strictly between 0 and 100; the plot has no inset."},
    {136, severity::warning, "The inset position %.*s cannot be placed on this plot; the plot has no inset."},
    {137, severity::warning, "The inset position x = %g lies outside the plot; the plot has no inset."},
    {138, severity::warning, "The inset position y = %g lies outside the plot; the plot has no inset."},
    {141, severity::warning, "The inset position x = %g is not positive on a logarithmic axis; the plot has no inset."},
    {142, severity::warning, "The inset position x = %g lies outside 0 to 100 on the probability axis; the plot has no inset."},
    {143, severity::warning, "The inset position y = %g is not positive on a logarithmic axis; the plot has no inset."},
    {144, severity::warning, "The inset position y = %g lies outside 0 to 100 on the probability axis; the plot has no inset."},
    {165, severity::warning, "RSQUARE is shown only for least-squares fits; it is left out of the inset."},
    {572, severity::warning, "With FMODE COMBINE the inset shows only N, the failure modes and CONFIDENCE; other items are left out."},
    {600, severity::warning, "Distribution parameters are not shown in the inset of an MCF plot."},
    {601, severity::warning, "An item of the inset does not belong to an MCF plot; it is left out."},
    {661, severity::note, "CFILL= has no effect with NOFRAME."},
    {662, severity::note, "CFILLH= has no effect with NOFRAME."},
    {663, severity::note, "CFRAME= has no effect with NOFRAME."},
    {664, severity::note, "CFILLH= has no effect without HEADER=."},
    // ANNOTATE= data sets.
    {680, severity::warning, "The ANNOTATE= data set %.*s.%.*s has no variable %.*s; the plot is drawn without annotation."},
    {681, severity::warning, "An ANNOTATE= data coordinate is not positive on a logarithmic axis; the plot is drawn without annotation."},
    {682, severity::warning, "An ANNOTATE= data percentage is not strictly between 0 and 100; the plot is drawn without annotation."},
    {683, severity::warning, "ANNOTATE= data coordinates of the stress axis are not available with PPLOT; later observations are not drawn."},
    {684, severity::warning, "The ANNOTATE= coordinate system 8 is not available on this plot; the plot is drawn without annotation."},
};
// The position warnings come in x and y pairs that must be chosen by axis and unit: 134 and 135
// for positions in PERCENT, 137 and 138 for values outside the plot, 141 and 143 for logarithmic
// axes, 142 and 144 for the probability axis. An x of 120 PERCENT gives "x = 120 PERCENT is not
// strictly between 0 and 100", and by that wording 0 and 100 themselves are refused too. Message
// 680 takes three length and text pairs, for the two parts of the data set name and then the
// variable; a missing length would shift every argument after it.
HOST_MESSAGES(510, k510ProbPlot);

}  // namespace
}  // namespace host
