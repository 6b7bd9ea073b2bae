// The procedure's notes on observations a statement did not use, and on
// censoring values and failure modes that match nothing (group 510, numbers
// 10100-10199).
#include "host/core/messages.h"

namespace host {
namespace {

// Explains, per statement, how many observations were left out and why, and which censoring values
// or failure modes matched nothing. One format serves singular and plural: the caller passes the
// ending and the verb, so 1, "" and "was" give "1 observation ... was not used", and 3, "s" and
// "were" give "3 observations ... were not used". The count is %lld and needs a long long.
const message_def k510Unused[] = {
    {10100, severity::note, "%.20s statement: %lld observation%s with a missing value of %.*s %s not used."},
    {10101, severity::note, "%.20s statement: %lld observation%s with both ends of the interval missing %s not used."},
    {10102, severity::note,
     "%.20s statement: %lld observation%s with a lifetime of 0 or less %s not used: the %.*s distribution needs "
     "positive lifetimes."},
    {10103, severity::note,
     "%.20s statement: %lld observation%s with a lifetime at or below the threshold %.15g %s not used: the %.*s "
     "distribution needs lifetimes above the threshold."},
    {10104, severity::note, "%.20s statement: %lld observation%s with a negative value of %.*s %s not used."},
    {10105, severity::note,
     "%.20s statement: %lld observation%s with a lower end above the upper end of the interval %s not used."},
    {10106, severity::note,
     "%.20s statement: %lld failure%s with a missing value of %.*s %s not used: a failure is analysed by its "
     "failure mode."},
    {10107, severity::note, "%.20s statement: %lld observation%s with a missing covariate value %s not used."},
    {10108, severity::note, "%.20s statement: %lld observation%s with a missing value of a CLASS variable %s not used."},
    {10109, severity::note,
     "%.20s statement: %lld observation%s with a covariate value that its RELATION= transform does not take %s not "
     "used."},
    {10110, severity::note,
     "%.20s statement: %lld end-of-observation record%s with a value of %.*s of 0 or less %s not used."},
    {10111, severity::note, "%.20s statement: the censoring value %.15g of %.*s matches no observation."},
    {10112, severity::note, "%.20s statement: no censoring value matches, so every observation is a failure."},
    {10113, severity::note, "%.20s statement: the failure mode '%.*s' of the FMODE statement matches no observation."},
};
// Argument order varies by row: 10100 takes the variable before the verb, but 10102 takes the verb
// before the distribution, and 10103 puts the threshold ahead of both. The %.20s cuts a longer
// statement name at 20 characters.
HOST_MESSAGES(510, k510Unused);

}  // namespace
}  // namespace host
