#include "numerics/probability.h"

#include <cmath>

#include "numerics/dist_detail.h"
#include "numerics/normal.h"
#include "numerics/gamma_functions.h"

namespace {

constexpr double kTiny = 2.225073858507202e-308;
constexpr double kHuge = 1.7976931348623157e308;
constexpr double kLnSqrt2Pi = 0.9189385332046728;
constexpr double kExpMin = -708.3964185;
constexpr double kExpMax = 709.782712893384;
constexpr double kLogSmallestDouble = -744.4400719213812;  // ln 4.9406564584124654e-324
constexpr double kGammaTol = 5.551115123125785e-16;

// Temme's form is used from this shape on near the mean, where the power series and
// the continued fraction need O(√shape) terms, and for the largest shapes their
// terms run out long before they converge.
constexpr double kTemmeMinShape = 100.0;
constexpr double kTemmeMaxDeviation = 0.3;  // |x/shape − 1|

// ln(x^(f−1) e^(−x)/Γ(f)); for f ≥ 10 through Stirling's series with the large
// parts cancelled analytically, so that it keeps its accuracy for huge shapes.
double log_gamma_kernel(double x, double f) {
  if (f < 10.0) return (f - 1.0) * std::log(x) - x - log_gamma(f);
  double d = (x - f) / f;
  double base = -kLnSqrt2Pi - 0.5 * std::log(f) - stirling_correction(f);
  if (std::fabs(d) <= 0.5) return f * log1p_minus_x(d) - log1p_function(d) + base;
  return (f - 1.0) * (std::log(x) - std::log(f)) - (x - f) + base;
}

// P and Q for a large shape a near the mean by Temme's expansion, each tail computed
// directly so that the smaller one keeps its relative accuracy.
void incomplete_gamma_temme(double x, double a, double* p, double* q) {
  double d = (x - a) / a;
  double half_eta2 = -log1p_minus_x(d);  // λ − 1 − ln λ ≥ 0
  double eta = std::sqrt(2.0 * half_eta2);
  if (d < 0.0) eta = -eta;
  double u = 1.0 / a;
  double series = horner(kTemme0, eta) +
                  u * (horner(kTemme1, eta) +
                       u * (horner(kTemme2, eta) +
                            u * (horner(kTemme3, eta) + u * (horner(kTemme4, eta) + u * horner(kTemme5, eta)))));
  double e = a * half_eta2;
  double scale = e > -kExpMin ? 0.0 : std::exp(-e);
  double y = std::fabs(eta) * std::sqrt(0.5 * a);
  double r = series / std::sqrt(6.283185307179586 * a);
  double lead = 0.5 * erfc_scaled(y);
  if (eta >= 0.0) {
    *q = scale * (lead + r);
    *p = 1.0 - *q;
  } else {
    *p = scale * (lead - r);
    *q = 1.0 - *p;
  }
}

// Rescale the four values of a forward recurrence by a power of two when the older
// numerator leaves the safe range.
inline void rescale(double& a_old, double& a, double& b_old, double& b) {
  double m = std::fabs(a_old);
  if (m < 1.491668147e-154 || m > 1.3407807929943e154) {
    if (m == 0.0) return;
    int e;
    std::frexp(m, &e);
    a_old = std::ldexp(a_old, -e);
    a = std::ldexp(a, -e);
    b_old = std::ldexp(b_old, -e);
    b = std::ldexp(b, -e);
  }
}

}  // namespace

double log1p_minus_x(double d) {
  if (std::fabs(d) > 0.5) return std::log1p(d) - d;
  // ln(1 + d) = 2 atanh(r), r = d/(2 + d); 2r − d = −r·d
  double r = d / (2.0 + d), r2 = r * r;
  double s = 0.0, pw = r * r2;
  for (int k = 3; k < 60; k += 2) {
    double term = pw / k;
    s += term;
    if (std::fabs(term) <= 1e-17 * std::fabs(s)) break;
    pw *= r2;
  }
  return -r * d + 2.0 * s;
}

int incomplete_gamma(double x, double s, double* p, double* q, double* density) {
  if (std::isnan(x) || std::isnan(s)) {
    *p = *q = *density = library_missing_value;
    return 1;
  }
  if (x < 0.0 || s < 0.0) {
    *p = *q = -2.0;
    *density = 0.0;
    return 1;
  }
  if (s == 0.0) {
    *p = 1.0;
    *q = 0.0;
    *density = 0.0;
    return 0;
  }
  if (x == 0.0) {
    *p = 0.0;
    *q = 1.0;
    *density = s == 1.0 ? 1.0 : 0.0;
    return 0;
  }
  if (std::isinf(x) || std::isinf(s)) {
    if (std::isinf(x) && std::isinf(s)) {
      *p = *q = *density = library_missing_value;
      return 1;
    }
    *p = std::isinf(x) ? 1.0 : 0.0;
    *q = 1.0 - *p;
    *density = 0.0;
    return 0;
  }
  bool shifted = s < 1.0;
  double f = shifted ? s + 1.0 : s;
  bool lower = x <= f || x <= 1.0;
  // Below shape 1 the upper tail is summed with the shape itself: subtracting the
  // density term from the shifted tail would cancel all digits for large x.
  if (!lower && shifted) {
    f = s;
    shifted = false;
  }
  double l = log_gamma_kernel(x, f);
  double dens = l < -kExpMax ? 0.0 : (l > kExpMax ? kHuge : std::exp(l));
  double t;
  if (f >= kTemmeMinShape && std::fabs(x - f) <= kTemmeMaxDeviation * f) {
    incomplete_gamma_temme(x, f, p, q);
    *density = dens;
    t = *p < *q ? *p : *q;
    lower = *p < *q;
  } else if (lower) {
    double term = 1.0 / f, sum = term;
    int n = 1;
    for (; n <= 2000; ++n) {
      term *= x / (f + n);
      sum += term;
      if (term <= kGammaTol * sum) break;
    }
    if (n > 2000) {
      *p = *q = -2.0;
      *density = 0.0;
      return 1;
    }
    double lc = std::log(x * sum) + l;
    t = lc < kExpMin ? 0.0 : std::exp(lc);
  } else {
    // 1/(1 + a₀/(1 + a₁/(1 + …))), a₂ₖ = (k + 1 − f)/x, a₂ₖ₊₁ = (k + 1)/x
    double a_old = 0.0, a = 1.0, b_old = 1.0, b = 1.0, prev = 1.0, cf = 0.0;
    bool converged = false;
    for (int i = 0; i <= 1000; ++i) {
      int k = i / 2;
      double c = (i % 2 == 0) ? (k + 1 - f) / x : (k + 1) / x;
      double a_new = a + c * a_old, b_new = b + c * b_old;
      a_old = a;
      a = a_new;
      b_old = b;
      b = b_new;
      rescale(a_old, a, b_old, b);
      cf = a / b;
      if (std::fabs(cf - prev) < kGammaTol * std::fabs(cf)) {
        converged = true;
        break;
      }
      prev = cf;
    }
    if (!converged) {
      *p = *q = -2.0;
      *density = 0.0;
      return 1;
    }
    double lc = std::log(cf) + l;
    t = lc < kExpMin ? 0.0 : std::exp(lc);
  }
  if (shifted) {
    t += dens;  // lower tail only: P(s, x) = P(s + 1, x) + x^s e^(−x)/Γ(s + 1)
    dens = dens * s / x;
  }
  *density = dens;
  if (t > 1.0) t = 1.0;
  if (t < 0.0) t = 0.0;
  if (lower) {
    *p = t;
    *q = 1.0 - t;
  } else {
    *q = t;
    *p = 1.0 - t;
  }
  return 0;
}

double incomplete_gamma_large_shape(double s, double x, double* q) {
  if (std::isnan(s) || std::isnan(x)) {
    *q = library_missing_value;
    return library_missing_value;
  }
  double r = x / s;
  if (r > 1000.0) {
    *q = 0.0;
    return 1.0;
  }
  if (r < 0.001) {
    *q = 1.0;
    return 0.0;
  }
  double A = 9.0 * s, rA = std::sqrt(A);
  // ∛r − 1 from (x − s)/s: forming ∛r first would lose the digits that √A magnifies
  double cbrt_m1 = std::expm1(std::log1p((x - s) / s) / 3.0);
  double c = (cbrt_m1 + 1.0 / A) * rA;
  double c2 = c * c;
  double phi = 0.3989422804014327 * std::exp(-0.5 * c2);
  double corr = phi * (((c2 / 3.0 - 1.0) * c / 4.0) - (7.0 - 4.0 * c2 - c2 * c2) / (15.0 * rA)) / A;
  double p;
  if (c > 0.0) {
    *q = normal_cdf(-c) - corr;
    p = 1.0 - *q;
  } else {
    p = normal_cdf(c) + corr;
    *q = 1.0 - p;
  }
  return p;
}

double chisq_upper_prob_real(double x, double df) {
  double p, q, d;
  if (incomplete_gamma(0.5 * x, 0.5 * df, &p, &q, &d) != 0) return library_missing_value;
  return q;
}

double chisq_upper_prob(double x, int df) { return chisq_upper_prob_real(x, static_cast<double>(df)); }

double chisq_upper_prob_1df(double x) {
  if (x <= kTiny) return 1.0;
  return chisq_upper_prob_real(x, 1.0);
}

int chisq_quantile(double p, double df, double* out) {
  *out = library_missing_value;
  if (!(p >= 0.0 && p < 0.9999999999999) || !(df > 0.0 && df < 1e14)) return 1;
  if (p == 0.0) {
    *out = 0.0;
    return 0;
  }
  double a = 0.5 * df;
  bool upper = p > 0.5;
  double q = upper ? 1.0 - p : p;  // exact
  double tol = 1e-7 * q;
  double y = std::sqrt(-2.0 * std::log(q));
  double z = y - (2.30753 + 0.27061 * y) / (1.0 + 0.99229 * y + 0.04481 * y * y);
  if (p < 0.5) z = -z;
  double w = 1.0 - 1.0 / (9.0 * a) + z / std::sqrt(9.0 * a);
  double g;
  if (w > 0.0) {
    g = a * w * w * w;
  } else {
    double e = (log_gamma(a) + std::log(p * a)) / a;
    // x^a ≈ p·Γ(a + 1) puts the quantile below the smallest double: it is 0
    if (e < kExpMin) {
      *out = 0.0;
      return 0;
    }
    g = std::exp(e);
  }
  if (g <= kTiny) g = a;
  for (int pass = 0; pass < 11; ++pass) {
    double P, Q, d;
    if (g <= kTiny || incomplete_gamma(g, a, &P, &Q, &d) != 0) return 1;
    if (Q == 0.0 || d == 0.0) {
      g *= 0.5;
      continue;
    }
    if (P == 0.0) {
      g *= 2.0;
      continue;
    }
    if (P == 1.0 && !upper) return 1;  // upper: Q > 0 still steers the step
    // Compare and step on the smaller tail: near p = 1 the spacing of doubles
    // would hide a tolerance of 1e-7 of the upper tail.
    double err = upper ? Q - q : p - P;
    double next;
    if (p < 0.2) {
      next = g * std::pow(p / P, P / (g * d));
    } else if (p <= 0.8) {
      next = g + (p - P) / (d + 0.5 * (p - P) * (std::fmax(a - 1.0, 0.0) / g - 1.0));
    } else {
      next = g - std::log(q / Q) * Q / d;
    }
    if (std::fabs(err) <= tol) {
      *out = 2.0 * next;
      return 0;
    }
    g = next;
  }
  return 1;
}

int incomplete_beta(double x, double a, double b, double* i_out, double* density) {
  double upper;
  return incomplete_beta_pair(x, 1.0 - x, a, b, i_out, &upper, density);
}

int incomplete_beta_pair(double x, double xc, double a, double b, double* i_out, double* i_upper,
                         double* density) {
  if (std::isnan(x) || std::isnan(xc) || std::isnan(a) || std::isnan(b)) {
    *i_out = *i_upper = *density = library_missing_value;
    return -1;
  }
  if (a > 2147483647.0 || b > 2147483647.0) return 1;
  if (x < 0.0 || x > 1.0 || a <= 0.0 || b <= 0.0) {
    *i_out = *i_upper = -1.0;
    *density = 0.0;
    return -1;
  }
  if (x == 0.0 || xc == 0.0) {
    *i_out = x == 0.0 ? 0.0 : 1.0;
    *i_upper = 1.0 - *i_out;
    *density = 0.0;
    return 0;
  }
  // each logarithm from whichever of x and 1 − x is the smaller, exact, one
  double ln_x = x <= 0.5 ? std::log(x) : log1p_function(-xc);
  double ln_xc = xc <= 0.5 ? std::log(xc) : log1p_function(-x);
  double f = (a - 1.0) * ln_x + (b - 1.0) * ln_xc - log_beta(a, b);
  if (f < kExpMin) {
    *i_out = x > a / (a + b) ? 1.0 : 0.0;
    *i_upper = 1.0 - *i_out;
    *density = 0.0;
    return 0;
  }
  double dens = f > kExpMax ? kHuge : std::exp(f);
  bool swap = x * (a + b) > a + 2.0 * std::sqrt(a * b / (a + b + 1.0)) || x * (a + b + 6.0) > a + 3.0;
  // m is the complement of the working argument
  double xw = swap ? xc : x, m = swap ? x : xc;
  double aw = swap ? b : a, bw = swap ? a : b;
  bool shifted = aw < 1.0;
  double r = shifted ? aw + 1.0 : aw;
  double i2 = 2.0 * m / xw, t = bw + r;
  double v = -r * (bw - 1.0), D = r * (1.0 + r) * m / xw, E = r - bw, w = r * i2;
  double B = t, K = t, A = 1.0, F = 1.0, G = 1.0, S = 0.0, u = 1.0, u_prev = 0.0;
  bool converged = false;
  for (int step = 0; step < 400; ++step) {
    if (step > 0 && std::fabs(u - u_prev) < 8.881784197001256e-16 * u) {
      converged = true;
      break;
    }
    if (step == 399) break;
    u_prev = u;
    double q1 = v / D;
    F = F * q1 + A;
    S = S * q1 + G;
    E += 2.0;
    v += E;
    w += i2;
    double J = D + w;
    double q2 = K / J;
    A = A * q2 + F;
    G = G * q2 + S;
    B += 2.0;
    K += B;
    w += i2;
    D = J + w;
    u = A == 0.0 ? kHuge : G / A;
    int e;
    double mant = std::frexp(A, &e);
    if (e > 354 || e < -354) {
      A = mant;
      F = std::ldexp(F, -e);
      G = std::ldexp(G, -e);
      S = std::ldexp(S, -e);
    }
  }
  double lo, hi;
  if (converged) {
    // r - 1 would lose the digits of a tiny working shape
    double h = shifted ? (m + u * xw * (t - 1.0) / r) / aw : u / r;
    // a density beyond the largest double (a tiny shape at a subnormal x) is capped;
    // the tail is not
    double tail = f > kExpMax && h > 0.0 ? std::exp(std::log(xw) + f + std::log(h)) : xw * dens * h;
    if (tail > 1.0) tail = 1.0;
    if (tail < 0.0) tail = 0.0;
    lo = swap ? 1.0 - tail : tail;
    hi = swap ? tail : 1.0 - tail;
  } else if ((a > 5000.0 && b > 100.0) || (a <= 5000.0 && b > 5000.0 && a > 100.0)) {
    // Paulson's normal approximation through the F correspondence
    double k = std::cbrt(b * x / (xc * a));
    double z = (k * (1.0 - 1.0 / (9.0 * b)) - 1.0 + 1.0 / (9.0 * a)) / std::sqrt(k * k / (9.0 * b) + 1.0 / (9.0 * a));
    lo = normal_cdf(z);
    hi = normal_cdf(-z);
  } else {
    *i_out = *i_upper = -1.0;
    *density = 0.0;
    return -1;
  }
  *i_out = lo < 0.0 ? 0.0 : (lo > 1.0 ? 1.0 : lo);
  *i_upper = hi < 0.0 ? 0.0 : (hi > 1.0 ? 1.0 : hi);
  *density = dens;
  return 0;
}

int beta_quantile(double p, double a, double b, double* out) {
  if (std::isnan(p) || std::isnan(a) || std::isnan(b) || p < 0.0 || p > 1.0) {
    *out = library_missing_value;
    return 1;
  }
  if (p == 0.0 || p == 1.0) {
    *out = p;
    return 0;
  }
  bool upper = p > 0.5;
  if (upper) {
    p = 1.0 - p;
    double t = a;
    a = b;
    b = t;
  }
  double y0 = std::sqrt(-2.0 * std::log(p));
  double y = y0 - (2.30753 + 0.27061 * y0) / (1.0 + 0.99229 * y0 + 0.04481 * y0 * y0);
  double x;
  bool halley = a > 1.0 && b > 1.0;
  if (halley) {
    double r = (y * y - 3.0) / 6.0, s = 1.0 / (2.0 * a - 1.0), t = 1.0 / (2.0 * b - 1.0);
    double h = 2.0 / (s + t);
    double w = y * std::sqrt(h + r) / h - (t - s) * (r + 0.8333 - 0.6666 / h);
    x = 2.0 * w > kExpMax ? 0.0 : a / (a + b * std::exp(2.0 * w));
  } else {
    x = a / (a + b) - y * std::sqrt(a * b / ((a + b + 1.0) * (a + b)));
    if (!(x >= 1e-9)) x = std::pow(p, 1.0 / a);
  }
  // Far in the lower tail both starts can lie decades away from the root, more than
  // the halving of 30 passes can cover; Iₓ ≈ xᵃ/(a·B(a, b)) is close there.
  double ln_small = (std::log(p) + std::log(a) + log_beta(a, b)) / a;
  if (ln_small < kLogSmallestDouble) {
    *out = upper ? 1.0 : 0.0;  // below the smallest (subnormal) double
    return 0;
  }
  if (ln_small < std::log(1e-6)) x = std::exp(ln_small);
  *out = -1.0;
  // lo and hi bracket the root from the values seen: steps that leave the bracket,
  // which happen where the density underflows, bisect it instead
  double lo = 0.0, hi = 1.0;
  for (int pass = 0; pass < 30; ++pass) {
    double P, d;
    if (incomplete_beta(x, a, b, &P, &d) != 0) return 1;
    if (P < p)
      lo = x;
    else
      hi = x;
    double cand;
    if (d < 5.562684646268004e-305) {
      cand = P > p ? 0.0 : 1.0;
    } else if (p < 1e-8 && P > 0.0) {
      // far in the tail Iₓ is close to a power of x: a Newton step on ln Iₓ keeps
      // its aim where the linear steps overshoot by decades
      cand = x - std::log(P / p) * P / d;
    } else if (halley) {
      cand = x - (P - p) / (d + (p - P) * 0.5 * ((a - 1.0) / x - (b - 1.0) / (1.0 - x)));
    } else {
      cand = x - (P - p) / d;
    }
    if (cand >= 1.0) cand = 0.5 * (x + 1.0);
    if (cand <= 0.0) cand = 0.5 * x;
    if (std::fabs(p - P) < 1e-7 * p) {
      *out = upper ? 1.0 - cand : cand;
      return 0;
    }
    if (!(cand >= lo && cand <= hi)) cand = 0.5 * (lo + hi);
    x = cand;
  }
  return 1;
}

int f_cdf(double x, double n1, double n2, double lambda, double* p) {
  *p = 0.0;
  if (std::isnan(x) || std::isnan(n1) || std::isnan(n2) || std::isnan(lambda)) {
    *p = library_missing_value;
    return 1;
  }
  if (n1 <= 0.0 || n2 <= 0.0 || lambda < 0.0 || x < 0.0) return 1;
  if (x == 0.0) return 0;
  if (std::isinf(x)) {
    *p = 1.0;
    return 0;
  }
  double y, e;
  if (n1 >= n2) {
    double k = n2 / n1;
    e = k / (x + k);
    y = x / (x + k);
  } else {
    double k = n1 / n2;
    e = 1.0 / (1.0 + x * k);
    y = x * k * e;
  }
  double a = 0.5 * n1, b = 0.5 * n2, dens;
  double upper;
  if (lambda == 0.0) {
    if (incomplete_beta_pair(y, e, a, b, p, &upper, &dens) == 0) return 0;
    *p = 0.0;
    return 1;
  }
  double d = 0.5 * lambda;
  if (1.16 * d > 2147483647.0) return 1;
  double k0 = std::floor(1.16 * d);
  if (k0 < 1.0) k0 = 0.0;
  double ln_y = y <= e ? std::log(y) : log1p_function(-e);
  double ln_e = y <= e ? log1p_function(-y) : std::log(e);
  double ak = a + k0;
  double ln_t = ak * ln_y + b * ln_e - std::log(ak) - log_beta(ak, b);
  if (!(ln_t >= kExpMin && ln_t <= kExpMax)) return 1;
  double i0;
  if (incomplete_beta_pair(y, e, ak, b, &i0, &upper, &dens) != 0) return 1;
  double ln_pi = k0 * std::log(d) - d - log_gamma(k0 + 1.0);
  if (ln_pi < kExpMin) return 1;
  double t0 = std::exp(ln_t), pi0 = std::exp(ln_pi);
  // backward and forward sums of π_k (I_y(a + k, b) − I_y(a + k₀, b))
  double tb = t0, sb = 0.0, pib = pi0, kb = k0;
  double tf = t0, sf = 0.0, pif = pi0, kf = k0;
  double w = 0.0;
  bool back = k0 >= 1.0, fwd = true;
  int evals = 0;
  const double tol = 1.110223024625157e-16;
  while (back || fwd) {
    if (back) {
      tb *= (a + kb) / ((a + b + kb - 1.0) * y);
      sb += tb;
      pib *= kb / d;
      kb -= 1.0;
      double inc = pib * sb;
      w += inc;
      back = kb >= 1.0 && std::fabs(inc) > tol * std::fabs(w);
      ++evals;
    }
    if (fwd) {
      pif *= d / (kf + 1.0);
      sf -= tf;
      tf *= (a + b + kf) * y / (a + kf + 1.0);
      kf += 1.0;
      double inc = pif * sf;
      w += inc;
      fwd = std::fabs(inc) > tol * std::fabs(w);
      ++evals;
    }
    if (evals > 999) return 1;
  }
  double r = w + i0;
  *p = r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
  return 0;
}

int f_quantile(double p, double n1, double n2, double lambda, double* out) {
  *out = library_missing_value;
  if (!(p >= 0.0 && p < 0.999999) || !(n1 > 0.4) || !(n2 > 0.9) || !(lambda >= 0.0)) return 1;
  if (p == 0.0) {
    *out = 0.0;
    return 0;
  }
  if (lambda == 0.0) {
    double bq;
    if (beta_quantile(p, 0.5 * n1, 0.5 * n2, &bq) != 0 || bq == 1.0) return 1;
    *out = bq * n2 / (n1 * (1.0 - bq));
    return 0;
  }
  double z = normal_quantile(p);
  double g = (2.0 / 9.0) * (n1 + 2.0 * lambda) / ((n1 + lambda) * (n1 + lambda));
  double h = (2.0 / 9.0) / n2, l = 1.0 - h, m = (1.0 - g) / l;
  double o = 2.0 * m + h * z * z / (l * l);
  double c = m * m - z * z * g / l;
  double disc = o * o - 4.0 * c;
  double x0;
  if (disc >= 0.0) {
    double sq = std::sqrt(disc);
    double t = 0.5 * (o + sq), small = 0.5 * (o - sq);
    if (p <= 0.5 && small > 0.0) t = small;
    x0 = t * t * t * (n1 + lambda) / n1;
  } else {
    x0 = 0.5 * o;
  }
  double x1 = 1.01 * x0, p1;
  if (f_cdf(x1, n1, n2, lambda, &p1) != 0 || !(p1 > 0.0 && p1 < 1.0)) return 1;
  // secant steps on (ln x, logit P); the newest point is evaluated in each pass
  double x = x0, x_other = x1, p_other = p1;
  for (int evals = 0; evals < 31; ++evals) {
    double P;
    if (f_cdf(x, n1, n2, lambda, &P) != 0 || !(P > 0.0 && P < 1.0)) return 1;
    double lp = 1.0 / P - 1.0;
    double v = std::log((1.0 / p - 1.0) / lp), w = std::log((1.0 / p_other - 1.0) / lp);
    if (w == 0.0) return 1;  // the pair no longer brackets any change
    double next = x * std::pow(x_other / x, v / w);
    if (std::fabs(P - p) <= 1e-6 * p) {
      *out = next;
      return 0;
    }
    x_other = x;
    p_other = P;
    x = next;
  }
  return 1;
}
