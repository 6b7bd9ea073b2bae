// Notes on what a statement's pass over a BY group did not use: observations
// left out, by reason and with their count, and censoring values or failure
// modes that no observation has. Without them a user sees only a smaller
// count of observations used, or every unit taken as a failure.
#pragma once
#include <cstdint>

#include "abi/data.h"

struct fmode_settings;
struct proc_context;

enum unused_reason : int32_t {
  UNUSED_MISSING_RESPONSE,  // the first response variable
  UNUSED_MISSING_SECOND,    // the second one (censoring, trials, event)
  UNUSED_MISSING_ENDS,      // both ends of an interval
  UNUSED_MISSING_FREQ,
  UNUSED_MISSING_NENTER,
  UNUSED_MISSING_GROUP1,
  UNUSED_MISSING_GROUP2,
  UNUSED_MISSING_UNITID,
  UNUSED_MISSING_MODE,  // a failure without its failure mode
  UNUSED_MISSING_COVARIATE,
  UNUSED_MISSING_CLASS,
  UNUSED_RELATION_DOMAIN,
  UNUSED_NOT_POSITIVE,  // after the threshold, where positive lifetimes are needed
  UNUSED_NEGATIVE_FREQ,
  UNUSED_END_FREQ_NOT_POSITIVE,
  UNUSED_ENDS_REVERSED,
  UNUSED_REASONS
};

// Counted on the skip paths only, so that a used row costs nothing.
struct unused_tally {
  int64_t count[UNUSED_REASONS];
};

// What the notes name; a null variable is one the statement does not have.
struct unused_names {
  const char* statement;
  const host_variable_info* response[2];
  const host_variable_info* freq;
  const host_variable_info* nenter;
  const host_variable_info* group[2];
  const host_variable_info* unitid;
  const host_variable_info* mode;
  const char* distribution;  // blank-padded or NUL-ended within its length
  int32_t distribution_length;
  bool threshold_in_force;
  double threshold;
};

// One NOTE per reason with a count.
void note_unused_observations(const unused_tally& tally, const unused_names& names);

// One NOTE per censoring value that no observation had (matched[k] == 0),
// and with all_failures_note one more when none matched.
void note_unmatched_censor_values(const char* statement, const host_variable_info* variable, const double* values,
                                  const uint8_t* matched, int32_t count, bool all_failures_note);

// One NOTE per failure-mode text of the FMODE statement that no observation had.
void note_unmatched_modes(const char* statement, const fmode_settings& fmode, const uint8_t* matched);

// The censoring list of a pass and which of its values some observation had.
struct censor_matches {
  const double* values;
  const uint8_t* seen;  // null: no note on the list
  int32_t count;
  bool all_failures_note;  // whether no value matching makes every row a failure
};

// The notes of an ANALYZE, PROBPLOT, RPLOT or MCFPLOT pass over a BY group,
// its variables named from the current statement.
void note_statement_pass(proc_context* ctx, const unused_tally& tally, const censor_matches& censor,
                         const uint8_t* modes_seen);

// A cleared flag per entry of a list: the caller's small array when the list
// fits, else from the statement pool; null after a no-memory report.
uint8_t* cleared_flags(proc_context* ctx, int32_t count, uint8_t* small, int32_t small_count);
