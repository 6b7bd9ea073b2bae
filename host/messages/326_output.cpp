// The output service's messages.
#include "host/core/messages.h"
#include "host/output/output_messages.h"

namespace host::output {
namespace {

// The arguments must match the placeholders in order and type. kMsgMakeWritten takes six: length
// and name of the data set, a long long count of observations, an int count of variables, then
// length and name of the table. kMsgMakeNotOwnMember takes three length and text pairs, the last
// being the member name shown after OUT=NAME. The %.10s in kMsgDestinationWritten cuts a longer
// kind of output to ten bytes.
const message_def kOutput[] = {
    {kMsgMakeTableMissing, severity::warning,
     "The table %.*s named in a MAKE statement was not produced; the data set %.*s was not created."},
    {kMsgMakeWritten, severity::note, "The data set %.*s has %lld observations and %d variables (from table %.*s)."},
    {kMsgMakeWriteFailed, severity::error, "The data set %.*s could not be written: %.300s."},
    {kMsgMakeBadName, severity::error, "The OUT= data set name %.*s is not valid: %.200s."},
    {kMsgDestinationFailed, severity::error, "The output file %.*s could not be written: %.300s."},
    // 9490 and up are ours, beside the MAKE messages they extend.
    {kMsgMakeReplacedInput, severity::note, "The step's input data set %.*s was replaced by the MAKE data set."},
    // 10200 and up: MAKE replaces only what it made.
    {kMsgMakeNotOwnMember, severity::error,
     "The data set %.*s was not written: the file %.*s is not one that MAKE made, and MAKE replaces only its own data "
     "sets (their schema says \"made_by\": \"MAKE\"). Give OUT= another name, or write to another folder with "
     "--lib NAME=DIR and OUT=NAME.%.*s."},
    {kMsgListingUnwritable, severity::error, "The listing could not be written to standard output: %.200s."},
    {kMsgMakeNotAfterFailure, severity::warning,
     "The data set %.*s was not written because the step ended with errors."},
    {kMsgBadColumn, severity::error, "The column %.*s of table %.*s cannot be added: %.200s."},
    {kMsgBadCall, severity::error, "The output service refused a call: %.200s."},
    {kMsgMakeNoResolver, severity::error,
     "The OUT= data set of a MAKE statement is not a data set handle of this host."},
    {kMsgDestinationWritten, severity::note, "The %.10s output was written to %.*s."},
};
// This table is in host::output, unlike the tables in plain host, so the group and number
// constants resolve through the output header.
HOST_MESSAGES(kOutputGroup, kOutput);

}  // namespace
}  // namespace host::output
