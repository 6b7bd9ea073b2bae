// The MODEL statement: a location-scale regression of lifetimes on covariates
// and CLASS effects, with an optional LOGSCALE model for the scale, fitted by
// maximum likelihood. The statement's state lives in one record of the BY
// group's pool, hung on the context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "design/design_records.h"
#include "frame/context.h"
#include "numerics/error_families.h"
#include "numerics/optimizer.h"

typedef int32_t (*model_quantile_fn)(double* out, double p, const double* shape);

// One cell of a stored design row.
struct design_cell {
  double value;
  int32_t index;
  int32_t unused;
};
static_assert(sizeof(design_cell) == 16);

// What the likelihood's row loop needs of the effects, fixed for the fit,
// and room for one row's entries.
struct model_row_links {
  int32_t* first;  // per effect, MODEL then LOGSCALE: its first parameter column
  uint8_t* cont;   // per effect: it has a continuous member (else its value is 1)
  int32_t* cols;   // per entry: the parameter column
  size_t* rows;    // per entry: where its row of the packed triangle starts
  double* vals;    // per entry: the value
};

// The last log-likelihood value and what it came from: a pass at the same
// parameters with the same terms gives it again, bit for bit.
struct model_value_memo {
  double* parameters;  // room for `capacity`
  int32_t capacity, count, form, extra;
  double zp, value;
  family_value_fn family;
  uint8_t shape, valid;
};

// The derivatives of the last pass that had them and what they came from:
// the derivative call at the point of an accepted step, or a second one at
// the same point, copies them instead of reading the rows again.
struct model_deriv_memo {
  double* parameters;  // room for `capacity`
  double* gradient;
  double* hessian;     // packed
  int32_t capacity, count, form, extra;
  double zp;
  family_value_fn family_value;
  family_derivs_fn family_derivs;
  uint8_t shape, valid;
};

struct model_state {
  // Options.
  uint8_t covb, corrb, lr_limits, wald_limits, itprint, readout, no_center_scale, xcenter, obstats;
  uint8_t intercept_fixed, scale_fixed, shape_fixed, has_shape_parm, log_scale, log10_scale, threshold_on;
  uint8_t has_logscale, logscale_intercept_fixed, form_single, form_censor_var, form_interval, model_ready;
  double converge_criterion, singular_criterion, gradient_criterion, alpha;
  int32_t max_iterations;
  double model_intercept, model_scale, model_shape, pstable, threshold;
  double logscale_intercept;
  int32_t model_order;
  int32_t model_extra_parms;
  int32_t initial_count, logscale_initial_count;
  const double* initial_values;
  const double* logscale_initial;
  family_value_fn family_value;
  family_derivs_fn family_derivs;
  family_setup_fn family_setup;
  model_quantile_fn model_quantile;
  char parm_labels[4][40];  // location, scale, shape, distribution name
  char method_label[40];
  int32_t relation_code[4];  // entries 1 to 3
  int32_t relation_var[4];
  relation_transform_fn relation_fn[4];
  char relation_label[4][40];
  host_variable_info relation_var_info[4];
  int32_t response_form;
  int32_t response_count;
  int32_t response_vars[3];
  host_variable_info response_info[3];
  int32_t censor_value_count;
  const double* censor_values;
  int32_t single_effect_ncont, single_effect_nclass;

  // Design records.
  lev_context* model_context;
  lev_context* logscale_context;
  lev_cont_var* responses;
  lev_cont_var frequency;
  double response_buffer[3];

  // Data pass.
  // The rows stay in memory, in segments of segment_rows rows, while
  // rows_in_memory is set; past the memory budget they go to the design-row
  // store (ctx->design_row_store) in whole blocks, and `rows` holds all of
  // them when they can be read back into one buffer (rows_in_memory set
  // again), else one block read back from the store.
  design_cell* rows;
  int32_t row_count;
  int32_t row_cells;     // cells per row
  int32_t freq_cell;     // -1 without a frequency cell
  int32_t rows_per_block;
  uint8_t rows_in_memory;
  design_cell** row_segments;  // null once the rows are in one buffer or the store
  int32_t segment_rows;        // a multiple of rows_per_block
  int32_t segment_count, segment_capacity;
  int64_t row_budget;          // bytes of rows that memory may hold
  // 1020 once the store could not be read back, 1008 once the derivatives
  // failed and ended the step: nothing more is evaluated or written.
  int32_t read_status;
  int32_t derivative_calls;  // of this fit: the first is at its start values
  uint8_t in_limits;         // the likelihood-ratio limits are being sought
  int32_t obs_read, obs_used, obs_skipped, nonpositive_count;
  double right_count, left_count, interval_count;
  double mode_censored_count;  // failures of modes not analysed, right-censored
  double total_weight, failure_weight, freq_sum_read, dropped_weight;
  double y_data_min, y_data_max, response_mean, response_sd;
  double* column_center;  // centres of every design column, then their scales
  double* cov_mean;       // per continuous variable: mean, first, minimum, maximum (4 arrays)

  // The fit.
  int32_t model_columns, logscale_columns;
  int32_t param_count, free_param_count;
  char* param_status;
  int32_t* param_index;
  host_text* model_param_names;
  char* param_name_chars;  // 16 per parameter index: the column names
  double* parameters;    // full order, on the centred and scaled columns
  double* gradient;      // full order
  double* hessian;       // full order, packed, order param_count + 1
  double* estimates;     // reported
  double* covariance;    // packed, order param_count
  double* std_errors;
  double* internal_parameters;
  double pstable_quantile;
  double log_likelihood, final_log_likelihood;
  double ridge;
  int32_t optimizer_code;
  uint8_t converged;
  int32_t iteration_count;
  double* iteration_row;
  output_object* iteration_table;
  output_object* iteration_handle;
  // The optimizer's compact vectors (free parameters only).
  optim_workspace workspace;
  int32_t* free_positions;
  model_row_links links;
  model_value_memo memo;
  model_deriv_memo deriv_memo;
  double intercept_score, scale_score, shape_score, logscale_intercept_score;
  uint8_t score_table;
  int32_t convergence_status;
  // OBSTATS: the statistics asked for (bits in table order: CEN, Xbeta, Surv,
  // Resid, SRESID, Gresid, Dresid, Aresid), the probabilities of percentiles.
  uint32_t obstats_flags;
  int32_t obstats_q_count;
  const double* obstats_q;
  double resid_adjust, resid_alpha;
  int32_t control_var;
  // Limits: a lower and upper value per parameter; the profile search's state.
  double* limits;
  void* lr_search;
};

inline model_state* model_of(proc_context* ctx) { return static_cast<model_state*>(ctx->model_fit); }

// The MODEL statement, as the step driver dispatches it.
int32_t run_model_statement(proc_context* ctx);

// Options (status as the statement driver returns it).
int32_t read_model_options(proc_context* ctx);
int32_t build_logscale_effects(proc_context* ctx, lev_model* model, statement_node* node);
int32_t model_sev_quantile(double* out, double p, const double* shape);
int32_t model_normal_quantile(double* out, double p, const double* shape);
int32_t model_logistic_quantile(double* out, double p, const double* shape);
int32_t model_log_gamma_quantile(double* out, double p, const double* shape);

// Relation transforms of the current observation's covariates: 0.0, or the
// missing value when a transform has none. The effects' products follow, and
// their combination rows too unless rows_known (the classification found them).
double apply_relation_transforms(proc_context* ctx, bool rows_known = false);
// Classifies the current observation for the LOGSCALE model; false when its
// levels are not usable there.
bool classify_logscale_observation(model_state* s);
int32_t find_level_combination_row(const lev_effect* effect, const int32_t* level_index);

// The data pass and the tables it writes.
int32_t model_data_pass(proc_context* ctx);
int32_t write_model_info_table(proc_context* ctx);
void write_model_nobs_table(proc_context* ctx);
void write_class_levels_table(proc_context* ctx);
void write_parameter_info_table(proc_context* ctx);

// Reads the next `rows` rows of the store into the block buffer; 1020 after
// message 510/22 when they cannot all be read.
int32_t read_design_block(proc_context* ctx, int32_t rows);
// The rows per piece that the fit walks: a segment, all rows, or a block.
int32_t design_piece_rows(const model_state* s);
// The `rows` rows from row `start` (the start of a piece) on; the store is
// read in order from its start. Null (1020 in read_status) after a failed read.
const design_cell* design_piece(proc_context* ctx, int32_t start, int32_t rows);

// The fit.
int32_t model_log_likelihood(proc_context* ctx, int32_t with_derivatives);
void model_initial_values(proc_context* ctx);
int32_t fit_model(proc_context* ctx);
void write_model_last_gradhess(proc_context* ctx);
void write_model_convergence_status(proc_context* ctx);
// The reported value of parameter i from parameters on the centred columns.
double model_reported_value(const model_state* s, const double* th, int32_t i);
int32_t model_confidence_limits(proc_context* ctx);
void write_model_fit_tables(proc_context* ctx);
int32_t write_model_obstats(proc_context* ctx);
void model_zero_packed_row_column(double* packed, int32_t i, int32_t n);
double estimate_over_stderr(const double* values, const double* packed, int32_t i);
