// Notes on the observations a statement did not use, and on censoring values
// and failure modes that match nothing.
#include "frame/observation_notes.h"

#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/statement.h"
#include "util/text.h"

namespace {

// The note of each reason, in the order of unused_reason: a note that names
// the variable, one that names nothing, or the distribution's own.
enum class note_form { named, plain, distribution };
struct reason_note {
  uint32_t message;
  note_form form;
};
constexpr reason_note kReasonNotes[UNUSED_REASONS] = {
    {10100, note_form::named},         // missing response
    {10100, note_form::named},         // missing second response
    {10101, note_form::plain},         // both ends missing
    {10100, note_form::named},         // missing FREQ
    {10100, note_form::named},         // missing NENTER
    {10100, note_form::named},         // missing first group value
    {10100, note_form::named},         // missing second group value
    {10100, note_form::named},         // missing UNITID
    {10106, note_form::named},         // a failure without its mode
    {10107, note_form::plain},         // missing covariate
    {10108, note_form::plain},         // missing CLASS value
    {10109, note_form::plain},         // outside a RELATION= transform
    {10102, note_form::distribution},  // lifetime of 0 or less (10103 at a threshold)
    {10104, note_form::named},         // negative FREQ
    {10110, note_form::named},         // end-of-observation FREQ of 0 or less
    {10105, note_form::plain},         // lower end above the upper end
};
constexpr uint32_t kMsgAtThreshold = 10103;
constexpr uint32_t kMsgCensorValueUnmatched = 10111;
constexpr uint32_t kMsgNoCensorValueMatched = 10112;
constexpr uint32_t kMsgModeUnmatched = 10113;

int32_t name_length(const host_variable_info* v) { return trimmed_length(v->name, sizeof v->name); }

}  // namespace

void note_unused_observations(const unused_tally& tally, const unused_names& names) {
  const int32_t dist_length = trimmed_length(
      names.distribution,
      static_cast<int32_t>(strnlen(names.distribution != nullptr ? names.distribution : "",
                                   static_cast<size_t>(names.distribution_length > 0 ? names.distribution_length : 0))));
  const host_variable_info* named[UNUSED_REASONS] = {};
  named[UNUSED_MISSING_RESPONSE] = names.response[0];
  named[UNUSED_MISSING_SECOND] = names.response[1];
  named[UNUSED_MISSING_FREQ] = named[UNUSED_NEGATIVE_FREQ] = named[UNUSED_END_FREQ_NOT_POSITIVE] = names.freq;
  named[UNUSED_MISSING_NENTER] = names.nenter;
  named[UNUSED_MISSING_GROUP1] = names.group[0];
  named[UNUSED_MISSING_GROUP2] = names.group[1];
  named[UNUSED_MISSING_UNITID] = names.unitid;
  named[UNUSED_MISSING_MODE] = names.mode;
  for (int32_t r = 0; r < UNUSED_REASONS; ++r) {
    const int64_t n = tally.count[r];
    if (n <= 0) continue;
    const long long count = n;
    const char* s = n == 1 ? "" : "s";
    const char* were = n == 1 ? "was" : "were";
    const host_variable_info* v = named[r];
    const reason_note& note = kReasonNotes[r];
    if (note.form == note_form::plain) {
      host_log_message(510, note.message, names.statement, count, s, were);
    } else if (note.form == note_form::distribution) {
      if (names.threshold_in_force)
        host_log_message(510, kMsgAtThreshold, names.statement, count, s, names.threshold, were, dist_length,
                         names.distribution);
      else
        host_log_message(510, note.message, names.statement, count, s, were, dist_length, names.distribution);
    } else if (v != nullptr) {
      // A variable the statement lacks cannot have been counted.
      host_log_message(510, note.message, names.statement, count, s, name_length(v), v->name, were);
    }
  }
}

void note_unmatched_censor_values(const char* statement, const host_variable_info* variable, const double* values,
                                  const uint8_t* matched, int32_t count, bool all_failures_note) {
  if (variable == nullptr || values == nullptr || matched == nullptr || count <= 0) return;
  bool any = false;
  for (int32_t k = 0; k < count; ++k) {
    if (matched[k] != 0) {
      any = true;
      continue;
    }
    // A value listed twice is noted once.
    bool repeated = false;
    for (int32_t j = 0; j < k && !repeated; ++j) repeated = values[j] == values[k];
    if (!repeated)
      host_log_message(510, kMsgCensorValueUnmatched, statement, values[k], name_length(variable), variable->name);
  }
  if (!any && all_failures_note) host_log_message(510, kMsgNoCensorValueMatched, statement);
}

void note_unmatched_modes(const char* statement, const fmode_settings& fmode, const uint8_t* matched) {
  if (matched == nullptr) return;
  for (int32_t i = 0; i < fmode.mode_count; ++i) {
    if (matched[i] != 0) continue;
    const char* text = fmode.mode_texts[i];
    bool repeated = false;
    for (int32_t j = 0; j < i && !repeated; ++j)
      repeated = compare_padded(text, fmode.mode_lengths[i], fmode.mode_texts[j], fmode.mode_lengths[j]) == 0;
    if (!repeated) host_log_message(510, kMsgModeUnmatched, statement, fmode.mode_lengths[i], text);
  }
}

namespace {

const char* statement_name(const proc_context* ctx) {
  switch (ctx->plot_kind) {
    case PLOT_KIND_PROBPLOT: return "PROBPLOT";
    case PLOT_KIND_RPLOT: return "RPLOT";
    case PLOT_KIND_MCFPLOT: return "MCFPLOT";
    default: return "ANALYZE";
  }
}

}  // namespace

void note_statement_pass(proc_context* ctx, const unused_tally& tally, const censor_matches& censor,
                         const uint8_t* modes_seen) {
  // Most passes have nothing to note: no variable is looked up for them, as
  // a step of many BY groups makes one pass per group.
  bool any = false;
  for (int64_t n : tally.count) any = any || n > 0;
  for (int32_t k = 0; censor.seen != nullptr && k < censor.count; ++k) any = any || censor.seen[k] == 0;
  for (int32_t i = 0; modes_seen != nullptr && i < ctx->fmode.mode_count; ++i) any = any || modes_seen[i] == 0;
  if (!any) return;
  host_variable_info response[2]{}, group[2]{};
  host_data_set* ds = ctx->input_data_set;
  unused_names names{};
  names.statement = statement_name(ctx);
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t* numbers = slot_variable_numbers(ctx->current_statement, i + 1);
    if (numbers != nullptr && slot_list_count(ctx->current_statement, i + 1) > 0 &&
        host_get_variable_info(ds, numbers[0], &response[i]) == 0)
      names.response[i] = &response[i];
    if (i < ctx->layout && host_get_variable_info(ds, ctx->group_variables[i], &group[i]) == 0)
      names.group[i] = &group[i];
  }
  names.freq = ctx->freq_count > 0 ? &ctx->freq_info : nullptr;
  names.nenter = ctx->nenter_count > 0 ? &ctx->nenter_info : nullptr;
  names.unitid = ctx->unitid_count > 0 ? &ctx->unitid_info : nullptr;
  names.mode = ctx->fmode.variable_count > 0 ? &ctx->fmode.variable : nullptr;
  names.distribution = ctx->distribution_name;
  names.distribution_length = static_cast<int32_t>(sizeof ctx->distribution_name);
  names.threshold_in_force = ctx->threshold_in_force != 0;
  names.threshold = ctx->threshold;
  note_unused_observations(tally, names);
  if (censor.seen != nullptr && names.response[1] != nullptr)
    note_unmatched_censor_values(names.statement, names.response[1], censor.values, censor.seen, censor.count,
                                 censor.all_failures_note);
  if (modes_seen != nullptr) note_unmatched_modes(names.statement, ctx->fmode, modes_seen);
}

uint8_t* cleared_flags(proc_context* ctx, int32_t count, uint8_t* small, int32_t small_count) {
  if (count <= small_count) {
    std::memset(small, 0, static_cast<size_t>(small_count));
    return small;
  }
  auto* flags = static_cast<uint8_t*>(pool_allocate(ctx->statement_pool, static_cast<uint64_t>(count), 0x2006));
  if (flags == nullptr) host_report_no_memory(static_cast<uint64_t>(count));
  return flags;
}
