// Knot sequences of spline effects and the rows of their B-spline bases:
// the data-dependent placement works from a variable's range (and, for
// percentile knots, from its sorted values).
#pragma once
#include <cstdint>

// How one variable's knots are chosen.
struct lev_knot_plan {
  int32_t method;          // 1 equal, 2 dyadic, 3 listed, 4 fractions, 5 percentiles, 6 whole sequence
  int32_t degree;
  int32_t count;           // interior knots (methods 1, 2 and 5; for 2 the caller passes 2^scale)
  const double* list;      // methods 3, 4 and 6
  int32_t list_count;
  bool has_lower_end;      // a lower range end below the data
  double lower_end;
  bool has_upper_end;
  double upper_end;
  bool repeat_boundary;    // boundary knots repeated at the data's ends
};

// The number of knots the plan places.
int32_t lev_bspline_knot_total(const lev_knot_plan* plan);
// Basis columns over a sequence of that many knots.
int32_t lev_bspline_column_count(int32_t degree, int32_t knot_total);

// Places the B-spline knots for data in [min, max]; percentile knots come in
// `percentiles` (plan->count of them). 0, or 1 when a listed knot lies outside
// the data range.
int32_t lev_bspline_knots(const lev_knot_plan* plan, double min, double max, const double* percentiles,
                          double* knots);

// Places truncated-power knots (methods 1, 3, 4 and 5); 0, or 1 as above.
int32_t lev_truncated_power_knots(const lev_knot_plan* plan, double min, double max, const double* percentiles,
                                  double* knots);

// The basis row at x: every column set, the degree + 1 nonzero ones from the
// de Boor recurrence. `work` holds 3 * degree + 1 doubles.
void lev_bspline_row(double x, int32_t degree, int32_t knot_total, const double* knots, double* row, double* work);

// Percentile knots of sorted values: the k-th of `count` lies at position
// k n / (count + 1) of the data, with n the number of values or, with
// frequencies, their total. An integral position averages the values on
// either side of it, as without frequencies.
void lev_percentile_knots(const double* sorted_values, const double* frequencies, int32_t value_count, int32_t count,
                          double* knots);
