// Special functions of the numerical library: log-gamma and relatives, digamma,
// trigamma, expm1/log1p, a logarithmic sum and the multivariate gamma and beta.
// Pure functions without state; a missing (NaN) argument gives a missing result.
#pragma once
#include <bit>
#include <cstdint>

// The library's own missing value: a NaN whose top 16 bits are all set, so that the
// host's all-ones-exponent rule also counts it as missing.
inline constexpr double library_missing_value =
    std::bit_cast<double>(uint64_t{0xFFFFD10000000000ull});

// ln Γ(x); −99 for x ≤ 2.225073858507202e-308.
double log_gamma(double x);
// ln Γ(x) − ((x − ½) ln x − x + ln √(2π)), six terms of Stirling's series (large x).
double stirling_correction(double x);
// ln B(a, b); 99 when a ≤ 0 or b ≤ 0.
double log_beta(double a, double b);
// Γ(x); status 1 with library_missing_value at the poles and on overflow.
int gamma_function(double x, double* out);
// ψ(x); status 1 with library_missing_value at the poles.
int digamma_function(double x, double* out);
// ψ′(x); *status 1 and −1e35 at a pole.
double trigamma_function(double x, int* status);
double expm1_function(double x);
double log1p_function(double x);
// ln(eᵃ + eᵇ) without overflow.
double log_add_exp(double a, double b);
// ln Γₚ(x) = p(p − 1)/4 ln π + Σⱼ ln Γ(x − j/2), j = 0 … p − 1.
int log_multivariate_gamma(double x, int p, double* out);
// ln Bₚ(a, b) = ln Γₚ(a) + ln Γₚ(b) − ln Γₚ(a + b).
int log_multivariate_beta(double a, double b, int p, double* out);
