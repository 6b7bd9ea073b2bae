// The procedure's messages of the frame (group 510) and its titles (group 0).
#include "host/core/messages.h"

namespace host {
namespace {

// Supplies the procedure's general messages: missing input, BY-group memory, group variables,
// utility files and repeated statements, together with the labels of the model information and
// observation counts. Failures of a group's utility file are told apart by stage: 13 for creating
// it, 15 for writing and 22 for reading back. The labels are texts that mostly stand alone, but
// 212 to 214 are formats: 212 with 95 gives "95%", because %% prints one percent sign, and 213 and
// 214 wrap a name with the kind of logarithm.
const message_def k510Frame[] = {
    {2, severity::error, "No input data set: DATA= is needed unless the distribution is POISSON or BINOMIAL."},
    {6, severity::error, "Memory for the statements of the BY group could not be had."},
    {10, severity::warning, "Device graphics could not be closed cleanly."},
    {13, severity::error, "A utility file for the observations of a group could not be created."},
    {15, severity::error, "The observations of a group could not be written to their utility file."},
    {16, severity::error, "A group variable cannot be read with its format."},
    {17, severity::error, "No valid observations are found for the analysis."},
    {18, severity::error, "No groups are found for the analysis."},
    {19, severity::error, "A group of the first group variable could not be stored."},
    {20, severity::error, "A cell of the second group variable could not be stored."},
    {22, severity::error, "The observations of a group could not be read back from their utility file."},
    {23, severity::error, "An NENTER= value must be positive."},
    {36, severity::error, "A level of the second group variable could not be stored."},
    {69, severity::error, "The FMODE statement takes one failure-mode variable."},
    {70, severity::error, "The FMODE statement lists no failure modes."},
    {77, severity::note, "Only the last MODEL statement is used."},
    {90, severity::note, "Only the last ANALYZE statement is used when there is no input data set."},
    {168, severity::error, "The UNITID= variable cannot be read with its format."},
    {169, severity::error, "The failure-mode variable cannot be read with its format."},
    {212, severity::text, "%g%%"},
    {213, severity::text, "%.*s (natural logarithm)"},
    {214, severity::text, "%.*s (base-10 logarithm)"},
    {215, severity::text, "Model Information"},
    {216, severity::text, "Distribution"},
    {217, severity::text, "Estimation Method"},
    {218, severity::text, "Variable"},
    {219, severity::text, "Censoring Variable"},
    {220, severity::text, "Frequency Variable"},
    {221, severity::text, "Number Entering Variable"},
    {227, severity::text, "Observations Used"},
    {229, severity::text, "Observations Skipped"},
    {235, severity::text, "Model Information by Group"},
    {257, severity::text, "Input Data Set"},
    {259, severity::text, "Failure Mode Variable"},
    {284, severity::text, "Threshold Parameter"},
    {288, severity::text, "Confidence Level"},
    {506, severity::error, "At most two group variables are allowed."},
    {535, severity::text, "Events Variable"},
    {536, severity::text, "Trials Variable"},
    {537, severity::text, "Events Variable"},
    {564, severity::text, "Statement Label"},
    {585, severity::note, "Graphs are rendered from templates."},
    {611, severity::text, "Number of Observations Read"},
    {612, severity::text, "Number of Observations Used"},
    {613, severity::text, "Sum of Frequencies Read"},
    {614, severity::text, "Sum of Frequencies Used"},
    {615, severity::text, "Number of Observations"},
};
// Group 510 is filled from several files, each with its own table, so a new number here must also
// be absent from the other 510 tables; 60 to 65, for example, belong to the distribution fits.
HOST_MESSAGES(510, k510Frame);

// Kept in a table of its own because the group is given per table, not per row; the title belongs
// to group 0 while the messages above belong to 510.
const message_def k0Frame[] = {
    {1, severity::text, "The DURVOMATICS Procedure"},
};
// Number 1 of group 0 is the procedure title; group 580 has a different number 1, a warning about
// clip areas, so both parts are needed to name a message.
HOST_MESSAGES(0, k0Frame);

}  // namespace
}  // namespace host
