// Texts of the data services: data sets, utility files, trees, the sort service.
#include "host/core/messages.h"
#include "host/data/data_messages.h"

namespace host::data {
namespace {

// Names come as a length and a pointer, so kMsgNoMember takes four arguments for its two names.
// Line and observation numbers are %lld and need a long long, while the column in kMsgCsvError is
// a plain int. kMsgUnderflow takes its count before the name. Some arguments complete the
// sentence: kMsgUfileIo needs a participle such as "written", and kMsgBadHandle a noun for the
// kind of handle.
const message_def kData[] = {
    {kMsgBadName, severity::error, "The data set name %.*s is not valid: %.200s."},
    {kMsgNoLibrary, severity::error, "The library %.*s is not assigned (durvo --data DIR or --lib NAME=DIR)."},
    {kMsgNoMember, severity::error, "The data set %.*s does not exist: there is no file %.*s."},
    {kMsgUnreadable, severity::error, "The file %.*s cannot be read: %.200s."},
    {kMsgCsvError, severity::error, "File %.*s, line %lld, column %d: %.300s."},
    {kMsgSchemaError, severity::error, "Schema %.*s: %.300s."},
    {kMsgNotSorted, severity::error,
     "Data set %.*s is not sorted by the BY variables: observation %lld (line %lld) %.300s."},
    {kMsgNoByVariable, severity::error, "The BY variable %.*s is not in data set %.*s."},
    {kMsgNoVariable, severity::error, "Variable %.*s of data set %.*s cannot be used: %.200s."},
    {kMsgTempFolder, severity::error, "The temporary folder cannot be made: %.200s."},
    {kMsgUfileIo, severity::error, "A utility file could not be %.20s: %.200s."},
    {kMsgSortRequest, severity::error, "The sort request is not valid: %.200s."},
    {kMsgBadHandle, severity::error, "The data service was passed a %.40s that is not live."},
    {kMsgBadCallable, severity::error, "A callable was used or released that is not live."},
    {kMsgWriteView, severity::error, "The new data set %.*s cannot be written: %.200s."},
    {kMsgByGroup, severity::note, "BY group %.*s."},
    {kMsgUnderflow, severity::note, "%lld values of %.*s are too small to hold and are read as 0."},
    {kMsgNoByGroups, severity::note, "The data set %.*s has no observations, so it has no BY groups."},
    {kMsgAmbiguousMember, severity::error,
     "The data set %.*s is ambiguous: its folder has more than one file named %.*s without regard to case."},
};
HOST_MESSAGES(kDataGroup, kData);

// The first two rows are errors, but the end of a BY group is a normal outcome and so a note,
// although its code has the high bit set too.
const message_def kDataStatuses[] = {
    {0x80000802u, severity::error, "A utility file could not be read or written."},
    {0x80008101u, severity::error, "An observation could not be read."},
    {0x80008102u, severity::note, "End of the BY group."},
};
// These codes join the same group as the host's general statuses, so they must differ from the
// ones in host.cpp.
HOST_MESSAGES(kStatusGroup, kDataStatuses);

}  // namespace
}  // namespace host::data
