/*
 * Counts, standardises and expands polynomial terms; the caller sizes the row by the count and
 * supplies the centres and scales.
 */
#include "design/polynomial_terms.h"

#include <cfloat>
#include <cmath>

// Two members at degree 2 go 1, 3, 6 and give 5: x, y, xx, xy, yy.
int32_t lev_polynomial_term_count(int32_t members, int32_t degree) {
  // C(members + degree, degree) - 1, built so that every step is exact.
  int64_t c = 1;
  for (int32_t k = 1; k <= degree; ++k) c = c * (members + k) / k;
  return static_cast<int32_t>(c - 1);
}

int32_t lev_standardize_member(double weighted_sum, double weighted_sum_squares, double weight_total,
                               double frequency_total, bool want_centre, bool want_scale, double* centre,
                               double* scale) {
  if ((want_centre || want_scale) && weight_total == 0) return 70;
  // The variance divides by the total less 1. Both error returns leave the outputs unwritten.
  if (want_scale && frequency_total < 2) return 71;
  if (want_centre) *centre = weighted_sum / weight_total;
  if (want_scale) {
    // Values 1 and 3 with unit weights: 10 - 16 / 2 = 2, so the scale is the root of 2.
    const double ss = weighted_sum_squares - weighted_sum * weighted_sum / weight_total;
    double s = std::sqrt(ss / (frequency_total - 1));
    // The sums leave a constant member a spread of rounding noise (or a
    // negative one); scaling by that would blow its values up.
    if (!(ss > 64 * DBL_EPSILON * weighted_sum_squares) || !std::isfinite(s)) s = 1;
    *scale = s;
  }
  return 0;
}

void lev_polynomial_row(const double* x, int32_t members, int32_t degree, int32_t mode, const double* centres,
                        const double* scales, double* row, int32_t* work) {
  if (members <= 0 || degree <= 0) return;
  for (int32_t j = 0; j < members; ++j) {
    double v = x[j];
    if (mode == 1 || mode == 3) v -= centres[j];
    if (mode == 2 || mode == 3) v /= scales[j];
    row[j] = v;
    work[j] = j;
  }
  int32_t prev_end = members;
  int32_t out = members;
  for (int32_t d = 2; d <= degree; ++d) {
    for (int32_t j = 0; j < members; ++j) {
      // Start of the previous degree's terms that member j may multiply. For two members at degree
      // 2, j=0 writes row[2] and row[3] from terms 0 and 1, and j=1 writes row[4] from term 1
      // alone, so xy appears once.
      const int32_t from = work[j];
      work[j] = out;
      for (int32_t t = from; t < prev_end; ++t) row[out++] = row[j] * row[t];
    }
    prev_end = out;
  }
}
