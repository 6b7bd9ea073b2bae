// Prediction limits for a future count from an observed one, through the F
// distribution with the future count taken as continuous. Pure functions.
#pragma once

// The d > 0 with f_cdf(r·d; df1, 2d, 0) = p. Status 0, or 1 for rejected arguments
// (result untouched), a failing F evaluation or no convergence.
int poisson_prediction_upper(double p, double df1, double* out, double r);
// The e ≥ 0 with f_cdf(c/(1 + e); 2 + 2e, df2, 0) = p. Status 0, 1 as above, or 2
// when the limit would be negative (result 0).
int poisson_prediction_lower(double p, double* out, double df2, double c);
