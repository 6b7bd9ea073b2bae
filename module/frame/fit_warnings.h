// Warnings of groups whose distribution is not fitted or whose fit did not
// converge: thousands of small BY groups would each log theirs, so only the
// first few groups of a step do and the step ends with a count of the rest.
#pragma once
#include <cstdint>

#include "frame/context.h"

inline constexpr int32_t kFitWarningGroups = 5;

// Whether the warnings of this group's fit are logged: the same answer for
// every warning of one group (BY group, statement and group number); the
// statement index -1 stands for the MODEL statement.
bool fit_warnings_wanted(proc_context* ctx, int32_t statement, int32_t group);

// At the step's end: one warning with the number of groups whose warnings
// were left out, when there are any.
void report_counted_fit_warnings(proc_context* ctx);
