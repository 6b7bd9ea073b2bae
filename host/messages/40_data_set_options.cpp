// Texts of the data-set options (group 40): each refusal names what it refused.
#include "host/core/messages.h"
#include "host/data/data_messages.h"

namespace host::data {
namespace {

const message_def kDataSetOptions[] = {
    {30, severity::error, "Data-set options: %.*s."},
    {31, severity::error, "Data-set options: %.*s is not a variable of the data set."},
    {32, severity::error, "WHERE= names the variable %.*s, which the data set does not have."},
    {33, severity::error, "Data-set options: %.*s."},
    {34, severity::error, "WHERE= cannot be evaluated: %.*s."},
    {35, severity::error, "Data-set options: the name %.*s is used twice after RENAME=."},
};
HOST_MESSAGES(kDataGroup, kDataSetOptions);

}  // namespace
}  // namespace host::data
