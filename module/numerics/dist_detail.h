// Helpers shared by the distribution routines of this folder; not for other subsystems.
#pragma once

// Polynomial c[0] + c[1] x + ... by Horner's rule.
template <int N>
inline double horner(const double (&c)[N], double x) {
  double r = c[N - 1];
  for (int i = N - 2; i >= 0; --i) r = r * x + c[i];
  return r;
}

// e^{x²}·erfc(x) for x ≥ 0 without forming e^{x²} (Cody's scaled forms).
double erfc_scaled(double x);
// ln(1 + d) − d, accurate for small d (d > −1).
double log1p_minus_x(double d);
// Iₓ(a, b) and 1 − Iₓ(a, b) from x and its complement xc = 1 − x given separately,
// so that an argument close to 1 keeps its digits; the routine of incomplete_beta.
int incomplete_beta_pair(double x, double xc, double a, double b, double* i_lower, double* i_upper,
                         double* density);
