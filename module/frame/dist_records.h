// Records of a distribution analysis that live in the proc_context and the
// group records: the table slots and the value buffers their columns are bound
// to, the fit's work area and results, and a group's own copy of them.
#pragma once
#include <cstdint>

#include "abi/core.h"
#include "abi/output.h"
#include "frame/curve_point.h"

struct profile_limits_request;

// One output table: the data object and the handle of its open output.
struct analysis_table_slot {
  output_object* object;
  output_object* handle;
};

// The tables of a distribution analysis, in the order they are defined.
enum analysis_table : int32_t {
  TABLE_DATSUM = 0,
  TABLE_PARM_EST,
  TABLE_PARM_OTHER,
  TABLE_LAGRANGE,
  TABLE_PCT_EST,
  TABLE_SURV_EST,
  TABLE_ITER_PARMS,
  TABLE_ITER_LR_PARM,
  TABLE_ITER_LR_PER,
  TABLE_PROBABILITY_ESTIMATES,
  TABLE_TURNBULL_GRAD,
  TABLE_CONVERGENCE_STATUS,
  TABLE_COUNT,
};

inline constexpr int32_t kMaxFitParameters = 3;

// Location and scale with their standard errors and packed covariance; the
// proc_context's is the current fit, each group keeps a copy.
struct fit_estimates {
  int32_t count;  // npar
  double* estimates;
  double* std_errors;  // 0 for a fixed or non-estimable parameter
  double* covariance;  // packed, order npar
};

// What a group keeps of its distribution fit.
struct dist_group_fit {
  fit_estimates estimates;  // the group's copy
  curve_point mean, mode, median, std_dev;  // `value` on the lifetime scale
  curve_point* percentile_points;  // one per percent-list entry
  curve_point* survival_points;    // survival at those percentiles, one per entry
  curve_point* user_percentile_points;
  curve_point* survival_time_points;
  int32_t percent_count, user_percent_count, survival_time_count;
};

struct dist_analysis_state {
  analysis_table_slot tables[TABLE_COUNT];

  // Column buffers the writers fill before each row (row_label is the
  // proc_context's own).
  // Blank-padded, of group_label_size bytes (analysis_group_label): at least
  // 40, and room for the widest label shown.
  char* group_label;
  int32_t group_label_size;
  int32_t group_label_length;
  double buf_argument;
  double buf_life_lower;
  double buf_life_upper;
  host_text buf_reason;
  double buf_estimate;
  double buf_km;
  double buf_stderr;
  double buf_upper;
  double buf_lower;
  double buf_cumhaz;
  double buf_cumhaz_sd;
  double buf_survival;
  double buf_surv_upper;
  double buf_surv_lower;
  char label[8];  // the statement's label, blank-padded
  // Iteration histories: number, ridge, log-likelihood, then each parameter.
  double iteration_row[3 + kMaxFitParameters];
  double turnbull_grad_row[5];  // left, right, probability, gradient, multiplier

  // Table presence, read once when the tables are defined.
  uint8_t intervals_shown;  // method MLE or MODEL: Stderr and limit columns
  uint8_t fmode_combine;
  uint8_t has_groups;
  uint8_t label_column;
  // Set by the driver for each group: its number in reporting order, and
  // whether groups follow it (its tables' rows go on in their output groups).
  int32_t group_number;
  uint8_t more_groups;

  // The maximum-likelihood fit.
  double ridge;
  int32_t iteration_counter;
  int32_t optimizer_code;
  uint8_t converged;
  uint8_t no_confidence;  // NOCONF: limits cannot be computed
  uint8_t reserved[2];
  double saved_parameters[kMaxFitParameters + 1];
  double step[kMaxFitParameters + 1];
  double optimizer_work[32];
  double general_work[16];

  // Results and summaries of the current fit.
  fit_estimates estimates;  // `fit_estimates` of the current fit
  double log_likelihood_sum;  // of the converged groups
  double relative_gradient;   // g'H^-1 g / |LL| at the estimate
  double score_location;      // score statistics of a fixed location / scale
  double score_scale;
  double wald_location[2];    // lower, upper
  double wald_scale[2];
  double lr_limits[kMaxFitParameters][2];
  int32_t lr_counter;
  output_object* lr_table;    // the open iteration table of the likelihood-ratio search
  output_object* lr_handle;
  profile_limits_request* lr_request;
  double lr_start[kMaxFitParameters];  // (x_p, sigma) at the estimate
  double lr_base[kMaxFitParameters];
  double lr_coefficients[kMaxFitParameters];

  // PERCENTILES= as the statement gives them (none by default).
  int32_t user_percent_count;
  const double* user_percents;
};
