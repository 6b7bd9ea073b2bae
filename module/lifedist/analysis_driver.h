// The distribution analysis of the ANALYZE and plot statements: the driver,
// the probability-estimate rows with the least-squares line and start values,
// the estimate tables and the failure modes combined.
#pragma once
#include <cstdint>

#include "frame/context.h"
#include "frame/curve_point.h"

int32_t run_distribution_analysis(proc_context* ctx);
// The analysis of Poisson and binomial counts.
int32_t run_count_analysis(proc_context* ctx);
int32_t estimate_all_groups(proc_context* ctx);
int32_t fit_and_report_groups(proc_context* ctx);
void begin_group_output(proc_context* ctx, group_record* g, int32_t row, int32_t column, int32_t* group_number);
// Whether cell (row, column) of two group variables is the last one reported:
// no cell after it, in reporting order, holds observations.
bool last_reported_cell(const proc_context* ctx, int32_t row, int32_t column);

// Probability-estimate rows, the least-squares line and the start values.
int32_t write_probability_estimate_tables(proc_context* ctx, group_record* g);
// CENBIN: the group's right-censored frequency in each bin of the lifetime
// axis; lifetimes outside every bin are not counted. 0, or 1020.
int32_t count_censored_in_bins(proc_context* ctx, group_record* g);
// The percentile p, z_p and x_p that a maximum-likelihood fit starts from; the
// group's first parameter becomes x_p.
void percentile_start(proc_context* ctx, group_record* g);

// Least-squares sums of a probability-plot line, weighted: n, the means and
// the centred sums of squares and products of lifetime x and quantile q.
struct ls_sums {
  double n, xbar, qbar, sxx, sxq, sqq;
};
// The line of method LSXY (x on q) or any other (q on x) with the statement's
// fixed parameters: 0, or 1 when the sums are degenerate for that direction.
int32_t least_squares_line(const proc_context* ctx, const ls_sums& s, bool x_on_q, double* location, double* scale,
                           double* r_square);

// Table-writer protocol of the analysis tables: a missing table is skipped.
bool begin_analysis_table(proc_context* ctx, int32_t table, const char* template_name);
void add_analysis_row(proc_context* ctx, int32_t table);
// Ends the rows for this group (for good on the last group) and, when begun, the output.
void end_analysis_table(proc_context* ctx, int32_t table, bool begun);
// The lifetime of analysis-scale value x on the data scale, threshold added.
double data_scale_lifetime(const proc_context* ctx, double x);

// Estimate tables.
void write_data_summary_table(proc_context* ctx, group_record* g, int32_t row, int32_t column);
int32_t write_distribution_estimate_tables(proc_context* ctx, group_record* g, int32_t row, int32_t column);
void write_failure_mode_estimates_table(proc_context* ctx);
void write_estimate_rows(proc_context* ctx, double* weibull_scale, double* weibull_shape, double* var_scale,
                         double* cov, double* var_shape);
double correlation_from_packed_cov(const proc_context* ctx, int32_t a, int32_t b);

// Failure modes.
int32_t fit_group_with_failure_modes(proc_context* ctx, group_record* g);
int32_t plotting_positions_ls_sums(proc_context* ctx, group_record* g);
int32_t write_combined_survival_table(proc_context* ctx);
int32_t combined_cdf_with_limits(proc_context* ctx, double x, curve_point* out);
int32_t tabulate_combined_cdf(proc_context* ctx);
int32_t interpolate_curve_point(proc_context* ctx, double* prob, double* x, const curve_point* points, int32_t count,
                                uint32_t mode);
