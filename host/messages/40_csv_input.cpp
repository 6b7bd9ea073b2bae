// Texts of the data services about reading CSV files and naming them
// (group 40, numbers 9400-9499).
#include "host/core/messages.h"
#include "host/data/data_messages.h"

namespace host::data {
namespace {

const message_def kCsvInput[] = {
    {kMsgRenamedColumns, severity::note,
     "The header of %.*s is read with %lld of its columns renamed: %.1500s."},
    {kMsgCsvSuffix, severity::error,
     "The data set %.*s names the library %.*s, which is not assigned: data sets are named without .csv "
     "(DATA=%.*s reads the file %.*s.csv)."},
    {kMsgNoFolder, severity::error,
     "The data set %.*s cannot be read: the folder %.*s of library %.*s does not exist."},
};
HOST_MESSAGES(kDataGroup, kCsvInput);

}  // namespace
}  // namespace host::data
