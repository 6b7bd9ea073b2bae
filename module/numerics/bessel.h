// Modified Bessel function of the first kind Iᵥ(x), ν ≥ 0 (and −1 ≤ ν < 0 through the
// recurrence), x ≥ 0, as value, scaled value e⁻ˣIᵥ(x) or logarithm. Every method works
// on logarithms, so that large orders and arguments do not overflow.
// Only the noncentral routines call it.
#pragma once
#include <cstdint>

struct bessel_request {
  double x;             // in
  double half_x;        // x/2
  double half_x_sq;     // (x/2)²
  double order;         // ν (in)
  double order_frac;    // fractional part of ν
  double two_over_x;    // 2/x
  double work_order;    // the order a method is applied to
  double seed_upper;    // ln I at the higher seed order of the recurrence
  double seed_lower;    // ln I at the lower seed order
  double result;        // out
  int32_t order_int;    // integer part of ν
  int32_t start_order;  // m: the recurrence starts from m + 1 and m
  int32_t scaled;       // set when the logarithm already includes −x
  int32_t mode;         // in: 0 value, 1 e⁻ˣIᵥ(x), 2 ln Iᵥ(x)
  int32_t error;        // out
};

// 0 or 1 (the error flag); the result in the request.
int bessel_i(bessel_request* r);
// As bessel_i, and for −1 ≤ ν < 0 by Iᵥ = Iᵥ₊₂ + (2(ν + 1)/x)·Iᵥ₊₁.
int bessel_i_any_order(bessel_request* r);

// ln Iᵥ(x) at order ν by each method.
double bessel_i_debye(bessel_request* r, double order);
double bessel_i_large_x(bessel_request* r);  // ln(e⁻ˣIᵥ(x))
double bessel_i_series(bessel_request* r, double order);
double bessel_i_recurrence(bessel_request* r);
// The eleven terms uₖ(t)/(cν)ᵏ of the uniform asymptotic (Debye) sum.
void debye_polynomials(double inv_order, double t, double* values);
