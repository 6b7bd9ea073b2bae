/*
 * Computes where a spline effect's knots go and evaluates B-spline rows over them. Both bases
 * share one routine for the interior knots; the B-spline builder then adds a boundary run on each
 * side, while the truncated-power basis uses the interior knots alone. Percentile plans expect
 * their values ready beforehand, in the form lev_percentile_knots produces. Nothing is kept
 * between calls: results go into arrays the caller has sized.
 */
#include "design/spline_knots.h"

#include <algorithm>
#include <cmath>

#include "util/numeric.h"

namespace {

constexpr double kKnotEps = 1.110223024625157e-14;
constexpr double kPositionEps = 1.110223024625157e-13;

// The nearest representable step beyond the data: the smallest power-of-ten
// multiple of the tolerance that changes the value.
double just_beyond(double v, double direction) {
  // At 0 the first step already changes the value. At 1000, where neighbouring doubles lie about
  // 1.1e-13 apart, adding 1.1e-14 rounds back to 1000, so the loop moves on to 1.1e-13.
  double e = kKnotEps;
  while (v + direction * e == v) e *= 10;
  return v + direction * e;
}

bool is_listed(int32_t method) { return method == 3 || method == 4; }

int32_t interior_count(const lev_knot_plan* plan) {
  return is_listed(plan->method) ? plan->list_count : plan->count;
}

// Interior knots shared by both bases; 1 when a listed knot is outside.
int32_t place_interior(const lev_knot_plan* plan, double min, double max, const double* percentiles,
                       double* out) {
  const double w = max - min;
  const int32_t c = interior_count(plan);
  for (int32_t k = 0; k < c; ++k) {
    switch (plan->method) {
      case 1:
      case 2:
        // The knots cut the range into c + 1 equal parts: for 0 to 10 with c = 4 they fall at 2,
        // 4, 6 and 8.
        out[k] = min + (k + 1) * w / (c + 1);
        break;
      case 3:
        // A knot exactly on either end is accepted. A failure returns midway, with the earlier
        // knots already written.
        if (plan->list[k] < min || plan->list[k] > max) return 1;
        out[k] = plan->list[k];
        break;
      case 4:
        out[k] = min + plan->list[k] * w;
        break;
      default:
        out[k] = percentiles[k];
        break;
    }
  }
  return 0;
}

}  // namespace

int32_t lev_bspline_knot_total(const lev_knot_plan* plan) {
  if (plan->method == 6) return plan->list_count;
  // The upper run has one knot even at degree 0. Degree 3 with 4 interior knots gives 3 + 4 + 3 =
  // 10 knots, and so 10 - 3 + 1 = 8 columns.
  return plan->degree + interior_count(plan) + std::max(plan->degree, 1);
}

int32_t lev_bspline_column_count(int32_t degree, int32_t knot_total) {
  return degree > 0 ? knot_total - degree + 1 : knot_total;
}

int32_t lev_bspline_knots(const lev_knot_plan* plan, double min, double max, const double* percentiles,
                          double* knots) {
  if (plan->method == 6) {
    std::copy(plan->list, plan->list + plan->list_count, knots);
    return 0;
  }
  const int32_t d = plan->degree;
  const int32_t m = std::max(d, 1);
  const int32_t c = interior_count(plan);
  const double lo = just_beyond(min, -1);
  const double hi = just_beyond(max, 1);
  const double s = (max - min) / (c + 1);
  const bool spaced = (plan->method == 1 || plan->method == 2) && !plan->repeat_boundary;
  // The interior knots start after the d slots kept for the lower run.
  if (place_interior(plan, min, max, percentiles, knots + d) != 0) return 1;

  // The basis is complete (its columns sum to 1) on [last lower knot, first
  // upper knot], so the lower run ends at the point just below the data as
  // the upper one starts at the point just above it.
  for (int32_t k = 0; k < d; ++k) {
    if (plan->has_lower_end && plan->lower_end < lo) {
      // Degree 1 is split off because d - 1 would divide by zero. With degree 3, a lower end of -6
      // and data from 0, the run is -6, about -3 and lo.
      knots[k] = d == 1 ? plan->lower_end : plan->lower_end + k * (lo - plan->lower_end) / (d - 1);
    } else if (spaced) {
      // The interior spacing carries on outwards: degree 3, min 0 and s = 2 give -4, -2 and lo.
      knots[k] = k == d - 1 ? lo : min - (d - 1 - k) * s;
    } else {
      knots[k] = lo;
    }
  }
  double* upper = knots + d + c;
  for (int32_t k = 0; k < m; ++k) {
    if (plan->has_upper_end && plan->upper_end > hi) {
      // The test is d < 2 because degree 0 also places one upper knot.
      upper[k] = d < 2 ? plan->upper_end : hi + k * (plan->upper_end - hi) / (d - 1);
    } else if (spaced) {
      upper[k] = k == 0 ? hi : max + k * s;
    } else {
      upper[k] = hi;
    }
  }
  return 0;
}

int32_t lev_truncated_power_knots(const lev_knot_plan* plan, double min, double max, const double* percentiles,
                                  double* knots) {
  return place_interior(plan, min, max, percentiles, knots);
}

void lev_bspline_row(double x, int32_t degree, int32_t knot_total, const double* knots, double* row, double* work) {
  const int32_t columns = lev_bspline_column_count(degree, knot_total);
  std::fill(row, row + columns, 0.0);
  int32_t interval = 0;
  double* values = work;
  // The work array is cut into degree + 1 basis values and two scratch stretches of degree doubles
  // each.
  bspline_basis_values(x, degree, knot_total, &interval, knots, values, work + degree + 1, work + 2 * degree + 1);
  for (int32_t r = 0; r <= degree; ++r) {
    const int32_t col = interval - degree + r;
    if (col >= 0 && col < columns) row[col] = values[r];
  }
}

void lev_percentile_knots(const double* sorted_values, const double* frequencies, int32_t value_count, int32_t count,
                          double* knots) {
  if (value_count <= 0) return;
  double n = value_count;
  if (frequencies != nullptr) {
    n = 0;
    for (int32_t i = 0; i < value_count; ++i) n += frequencies[i];
  }
  // The value at a 1-based position of the data, each record repeated by its
  // frequency; positions past the end give the largest value.
  int32_t record = 0;
  double reached = frequencies != nullptr ? frequencies[0] : 1;
  // With frequencies, record and reached only move forward, so positions must be asked for in
  // ascending order, as the loop over k does.
  auto value_at = [&](double position) {
    if (position < 1) return sorted_values[0];
    if (frequencies == nullptr) {
      const int64_t p = static_cast<int64_t>(position);
      return sorted_values[std::min<int64_t>(p, value_count) - 1];
    }
    while (reached < position && record + 1 < value_count) reached += frequencies[++record];
    return sorted_values[record];
  };
  for (int32_t k = 1; k <= count; ++k) {
    const double r = k * n / (count + 1);
    // The tolerance keeps a position that rounding left just under a whole number integral. Four
    // values and one knot give r = 2, the mean of the 2nd and 3rd values; five give r = 2.5, the
    // 3rd value.
    const double whole = std::floor(r + kPositionEps);
    const bool integral = std::fabs(r - whole) <= kPositionEps;
    if (whole <= 0) {
      knots[k - 1] = sorted_values[0];
    } else if (integral) {
      const double below = value_at(whole);
      knots[k - 1] = (below + value_at(whole + 1)) / 2;
    } else {
      knots[k - 1] = value_at(whole + 1);
    }
  }
}
