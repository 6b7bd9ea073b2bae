// Polynomial effects in continuous variables: the standardisation of their
// members and the row of monomials up to a degree, each monomial once.
#pragma once
#include <cstdint>

// The number of monomials of degree 1..degree in `members` variables.
int32_t lev_polynomial_term_count(int32_t members, int32_t degree);

// Centre and scale of one member from its weighted sums: 0; 70 when the
// weight total is 0 and a centre or a scale is wanted; 71 when a scale is
// wanted and the frequency total is below 2. A zero or undefined scale is 1.
int32_t lev_standardize_member(double weighted_sum, double weighted_sum_squares, double weight_total,
                               double frequency_total, bool want_centre, bool want_scale, double* centre,
                               double* scale);

// The monomials of the members: degree 1 first, then each degree in turn,
// member j multiplying the previous degree's terms that start at or after
// j. `mode`: 1 subtract the centre, 2 divide by the scale, 3 both, 0 as is.
// `work` holds `members` ints.
void lev_polynomial_row(const double* x, int32_t members, int32_t degree, int32_t mode, const double* centres,
                        const double* scales, double* row, int32_t* work);
