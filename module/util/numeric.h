// Small numeric helpers shared by the plots, the summaries and the design code.
#pragma once
#include <cstdint>

// 10^n, built from an exact table and repeated squaring of 10^8.
double power_of_ten(int32_t n);

// a^b, or the host's missing value with a nonzero status: 1 overflow, 2 a
// negative base with a non-integer exponent (or a missing argument), 3 zero to
// a power that is not positive.
double checked_pow(double a, double b, uint32_t* status);

// The k + 1 B-splines of degree k that do not vanish at x (de Boor's
// recurrence). *interval is the search start and ends at the first knot above
// x. Returns -1 left of the knots, 0 inside, 1 right of them.
int32_t bspline_basis_values(double x, int32_t k, int32_t knot_count, int32_t* interval, const double knots[],
                             double values[], double deltar[], double deltal[]);
