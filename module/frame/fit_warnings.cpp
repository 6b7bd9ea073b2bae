/*
 * Decides once per group whether its fit warnings are logged and keeps that decision with both
 * running counts in the context.
 */
#include "frame/fit_warnings.h"

#include "frame/host/core.h"

namespace {
constexpr uint32_t kMsgGroupsNotWarned = 9620;
}  // namespace

bool fit_warnings_wanted(proc_context* ctx, int32_t statement, int32_t group) {
  auto& w = ctx->fit_warnings;
  // Only the latest group is remembered, so a group's warnings must be asked for together:
  // returning to it later would count it twice.
  if (w.decided && w.by_group == ctx->by_group_index && w.statement == statement && w.group == group) return w.shown;
  w.decided = 1;
  w.by_group = ctx->by_group_index;
  w.statement = statement;
  w.group = group;
  w.shown = w.shown_groups < kFitWarningGroups ? 1 : 0;
  if (w.shown)
    ++w.shown_groups;
  else
    ++w.counted_groups;
  return w.shown != 0;
}

void report_counted_fit_warnings(proc_context* ctx) {
  if (ctx->fit_warnings.counted_groups > 0)
    host_log_message(510, kMsgGroupsNotWarned, ctx->fit_warnings.counted_groups, kFitWarningGroups);
}
