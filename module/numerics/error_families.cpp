#include "numerics/error_families.h"

#include <cfloat>
#include <cmath>

#include "numerics/normal.h"
#include "numerics/gamma_functions.h"
#include "numerics/dist_detail.h"

namespace {

constexpr double kLogSqrt2Pi = kNormalLogSqrt2Pi;
constexpr double kInvSqrt2Pi = 0.3989422804014327;
constexpr double kTiny = 2.225073858507202e-308;
// Below this a probability has lost digits to subnormal range (kTiny / 2^-52).
constexpr double kSubnormalSafe = 1.0020841800044864e-292;
constexpr double kExpHalfMax = 354.891356446692;
constexpr double kExpMax = 709.782712893384;
constexpr double kRatioFloor = 1.491668147e-153;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kLogTiny = -708.3964185322641;  // ln 2.225073858507202e-308

inline double phi(double x) { return std::exp(-0.5 * x * x) * kInvSqrt2Pi; }

// The interval scheme: derivatives of -log(F(w+h) - F(w-h)) from the densities
// f and their derivatives fp at both ends.
void interval_derivs(double P, double f_hi, double f_lo, double fp_hi, double fp_lo, family_deriv_record* out) {
  const double A = f_hi - f_lo, B = f_hi + f_lo, C = fp_hi - fp_lo, D = fp_hi + fp_lo;
  const double P2 = P * P;
  out->dz = -A / P;
  out->dh = -B / P;
  out->dzz = (A * A - P * C) / P2;
  out->dzh = (A * B - P * D) / P2;
  out->dhh = (B * B - P * C) / P2;
}

// Normal interval probability Phi(w+h) - Phi(w-h) at w = -|z|; short intervals
// by the Taylor series, which keeps the digits the difference would lose.
double normal_interval(double w, double h) {
  if (2.0 * h < 1e-4) return normal_interval_prob(w + h, w - h, 2.0 * h);
  return normal_cdf(w + h) - normal_cdf(w - h);
}

// ---------------------------------------------------------------------------
// Second-order jets in (z, h, k): value, gradient and packed Hessian, for the
// generalized log-gamma family, whose derivatives run through series.

struct jet {
  double v = 0;
  double g[3] = {0, 0, 0};
  double H[6] = {0, 0, 0, 0, 0, 0};  // (0,0) (1,0) (1,1) (2,0) (2,1) (2,2)
};
constexpr int kPairs[6][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}};

jet constant(double c) {
  jet r;
  r.v = c;
  return r;
}
jet operator+(const jet& a, const jet& b) {
  jet r;
  r.v = a.v + b.v;
  for (int i = 0; i < 3; ++i) r.g[i] = a.g[i] + b.g[i];
  for (int i = 0; i < 6; ++i) r.H[i] = a.H[i] + b.H[i];
  return r;
}
jet operator*(double c, const jet& a) {
  jet r;
  r.v = c * a.v;
  for (int i = 0; i < 3; ++i) r.g[i] = c * a.g[i];
  for (int i = 0; i < 6; ++i) r.H[i] = c * a.H[i];
  return r;
}
jet operator-(const jet& a, const jet& b) { return a + (-1.0) * b; }
jet operator+(const jet& a, double c) {
  jet r = a;
  r.v += c;
  return r;
}
jet operator*(const jet& a, const jet& b) {
  jet r;
  r.v = a.v * b.v;
  for (int i = 0; i < 3; ++i) r.g[i] = a.v * b.g[i] + b.v * a.g[i];
  for (int p = 0; p < 6; ++p) {
    const int i = kPairs[p][0], j = kPairs[p][1];
    r.H[p] = a.v * b.H[p] + b.v * a.H[p] + a.g[i] * b.g[j] + a.g[j] * b.g[i];
  }
  return r;
}
// f(a) given f, f' and f'' at a.v.
jet chain(const jet& a, double f0, double f1, double f2) {
  jet r;
  r.v = f0;
  for (int i = 0; i < 3; ++i) r.g[i] = f1 * a.g[i];
  for (int p = 0; p < 6; ++p) r.H[p] = f1 * a.H[p] + f2 * a.g[kPairs[p][0]] * a.g[kPairs[p][1]];
  return r;
}
// a/b without powers of b, which overflow for the continued fraction's
// numerators and denominators near their rescaling bound.
jet operator/(const jet& a, const jet& b) {
  jet r;
  r.v = a.v / b.v;
  for (int i = 0; i < 3; ++i) r.g[i] = (a.g[i] - r.v * b.g[i]) / b.v;
  for (int p = 0; p < 6; ++p) {
    const int i = kPairs[p][0], j = kPairs[p][1];
    r.H[p] = (a.H[p] - r.v * b.H[p] - r.g[i] * b.g[j] - r.g[j] * b.g[i]) / b.v;
  }
  return r;
}
jet jexp(const jet& a) {
  const double e = std::exp(a.v);
  return chain(a, e, e, e);
}
jet jlog(const jet& a) { return chain(a, std::log(a.v), 1.0 / a.v, -1.0 / (a.v * a.v)); }
jet jexpm1(const jet& a) {
  const double e = std::exp(a.v);
  return chain(a, expm1_function(a.v), e, e);
}
jet jlog1p(const jet& a) {
  const double d = 1.0 + a.v;
  return chain(a, log1p_function(a.v), 1.0 / d, -1.0 / (d * d));
}
// log(1 - e^a) for a < 0, without the cancellation of 1 - e^a (near 0) nor
// the loss of log(1 - tiny) (far below).
jet jlog1mexp(const jet& a) {
  const double em = -expm1_function(a.v);  // 1 - e^a
  const double e = std::exp(a.v);
  const double f1 = -e / em;
  const double v = a.v < -0.6931471805599453 ? log1p_function(-e) : std::log(em);
  return chain(a, v, f1, f1 - f1 * f1);
}
jet jsquare(const jet& a) { return a * a; }

// 1/(t + 2/(t + 3/(t + ...))) for t >= 5 (modified Lentz): the Mills ratio's
// continued fraction without its first partial denominator, so that phi/Phi at -t is t
// plus this. False when it has not settled.
bool mills_fraction_tail(double t, double* out) {
  const double tiny = 1e-300;
  double f = tiny, c = tiny, d = 0.0;
  for (int k = 1; k <= 200; ++k) {
    d = t + k * d;
    if (std::fabs(d) < tiny) d = tiny;
    d = 1.0 / d;
    c = t + k / c;
    if (std::fabs(c) < tiny) c = tiny;
    const double del = c * d;
    f *= del;
    if (std::fabs(del - 1.0) <= 2.220446049250313e-16) {
      *out = f;
      return true;
    }
  }
  return false;
}

// log Phi(x) with its derivatives.
bool log_phi(const jet& x, jet* out) {
  double lc, ls, lp;
  if (normal_log_cdf_sf(x.v, &lc, &ls, &lp) != 0) return false;
  if (x.v <= -5.0) {
    // Far below, r = phi/Phi from the two logarithms keeps only |x| eps x^2 of its
    // digits, and x + r in the second derivative cancels all but 1/x^2 of r: both
    // from the continued fraction's tail c = x + r.
    double c;
    if (!mills_fraction_tail(-x.v, &c)) return false;
    const double r = c - x.v;
    *out = chain(x, lc, r, -r * c);
    return true;
  }
  const double r = std::exp(lp - lc);  // phi / Phi
  *out = chain(x, lc, r, -r * (x.v + r));
  return true;
}

constexpr double kSmallShape = 0.015625;

// (e^d - 1 - d) / d^2.
jet exp_remainder(const jet& d) {
  if (std::fabs(d.v) < 0.5) {
    // Horner over 1/(j+2)!, j = 0..22.
    double coef[23];
    double f = 2.0;
    for (int j = 0; j < 23; ++j) {
      coef[j] = 1.0 / f;
      f *= (j + 3);
    }
    jet s = constant(coef[22]);
    for (int j = 21; j >= 0; --j) s = s * d + coef[j];
    return s;
  }
  return (jexpm1(d) - d) / jsquare(d);
}

// The shape record's jets: a = 1/k^2, log a, log Gamma(a).
struct shape_jets {
  jet k, a, log_a, lgamma_a;
};
shape_jets make_shape(const jet& k, const family_params* p) {
  shape_jets s;
  s.k = k;
  const double kv = k.v;
  s.a = chain(k, 1.0 / (kv * kv), -2.0 / (kv * kv * kv), 6.0 / (kv * kv * kv * kv));
  s.log_a = chain(k, -2.0 * std::log(std::fabs(kv)), -2.0 / kv, 2.0 / (kv * kv));
  s.lgamma_a = chain(s.a, p->log_gamma_a, p->digamma_a, p->trigamma_a);
  return s;
}

// V of an exact term.
bool loggamma_density(const jet& z, const jet& k, const family_params* p, jet* out) {
  const jet d = k * z;
  if (d.v >= kExpHalfMax) return false;
  const jet quad = jsquare(z) * exp_remainder(d);
  jet c0;
  if (std::fabs(k.v) <= 0.25) {
    // log Gamma(a) + a - (a - 1/2) log a = log sqrt(2 pi) + Stirling's series in 1/a = k^2.
    const jet w = jsquare(k);
    const double b[6] = {1.0 / 12, -1.0 / 360, 1.0 / 1260, -1.0 / 1680, 1.0 / 1188, -691.0 / 360360};
    const jet w2 = jsquare(w);
    jet s = constant(b[5]);
    for (int j = 4; j >= 0; --j) s = s * w2 + b[j];
    c0 = s * w + kLogSqrt2Pi;
  } else {
    const shape_jets s = make_shape(k, p);
    c0 = s.lgamma_a + s.a - (s.a + (-0.5)) * s.log_a;
  }
  *out = c0 + quad;
  return true;
}

// The value within tol of its new value, the gradient and the Hessian within
// 1e-14 of their largest entries (rounding keeps small entries from settling
// further).
// grace: terms taken since the value settled; past 40 the derivatives are as
// good as rounding lets them be.
bool settled(const jet& change, const jet& now, double tol, int& grace) {
  if (!(std::fabs(change.v) <= tol * std::fabs(now.v))) {
    grace = 0;
    return false;
  }
  if (++grace > 40) return true;
  double gmax = 0, dg = 0, hmax = 0, dh = 0;
  for (int i = 0; i < 3; ++i) {
    gmax = std::fmax(gmax, std::fabs(now.g[i]));
    dg = std::fmax(dg, std::fabs(change.g[i]));
  }
  for (int i = 0; i < 6; ++i) {
    hmax = std::fmax(hmax, std::fabs(now.H[i]));
    dh = std::fmax(dh, std::fabs(change.H[i]));
  }
  return dg <= 1e-15 * gmax + 1e-300 && dh <= 1e-15 * hmax + 1e-300;
}

constexpr double kRescaleAt = 1.3407807929943e154;
constexpr double kRescaleBy = 1.491668147e-154;

// log of the regularized upper (0) or lower (1) incomplete gamma of the working
// shape d at u, -1 on failure.
int incomplete_gamma_log(const jet& d, const jet& lgamma_d, const jet& u, const jet& log_u, jet* out) {
  const double tol = 1e-15;
  // Capped for the huge shapes of small |k|, which come here only far from
  // the mean, where a few dozen terms do.
  const int limit = static_cast<int>(std::fmin(2000.0, 120.0 + 20.0 * std::ceil(std::sqrt(d.v))));
  const jet prefactor = d * log_u - u - lgamma_d;
  if (u.v > d.v + 0.9) {
    // Continued fraction 1/(b1 + a2/(b2 + ...)), b_n = u + 2n - 1 - d,
    // a_n = -(n - 1)(n - 1 - d), by its forward recurrence.
    jet a_prev = constant(1.0), a_cur = constant(0.0), b_prev = constant(0.0), b_cur = constant(1.0);
    jet last;
    int grace = 0;
    for (int n = 1; n <= limit; ++n) {
      const jet bn = u - d + (2.0 * n - 1.0);
      const jet an = n == 1 ? constant(1.0) : (n - 1.0) * (d + (-(n - 1.0)));
      const jet a_next = bn * a_cur + an * a_prev;
      const jet b_next = bn * b_cur + an * b_prev;
      a_prev = a_cur;
      a_cur = a_next;
      b_prev = b_cur;
      b_cur = b_next;
      if (std::fabs(b_cur.v) > kRescaleAt) {
        a_prev = kRescaleBy * a_prev;
        a_cur = kRescaleBy * a_cur;
        b_prev = kRescaleBy * b_prev;
        b_cur = kRescaleBy * b_cur;
      }
      // The derivatives settle too: for a whole shape a partial numerator is
      // 0 and the value alone would stop too early.
      const jet r = a_cur / b_cur;
      if (n > 1 && settled(r - last, r, tol, grace)) {
        *out = prefactor + jlog(r);
        return 0;
      }
      last = r;
    }
    return -1;
  }
  jet term = constant(1.0), sum = constant(1.0);
  int grace = 0;
  for (int n = 1; n <= limit; ++n) {
    term = term * u / (d + static_cast<double>(n));
    sum = sum + term;
    if (settled(term, sum, tol, grace)) {
      *out = prefactor - jlog(d) + jlog(sum);
      return 1;
    }
  }
  return -1;
}

jet jsqrt(const jet& a) {
  const double r = std::sqrt(a.v);
  return chain(a, r, 0.5 / r, -0.25 / (r * a.v));
}


template <int N>
jet horner(const double (&c)[N], const jet& x) {
  jet s = constant(c[N - 1]);
  for (int j = N - 2; j >= 0; --j) s = s * x + c[j];
  return s;
}

// The truncated Taylor series of c_1 ... c_3 lose digits beyond this |eta|; the
// tails there go to the incomplete gamma, which converges fast so far out.
constexpr double kTemmeEtaMax = 1.0;

// One tail of a small shape (|k| <= 1/64, a = 1/k^2 >= 4096) by Temme's uniform
// expansion, written in k: with w = z sqrt(2 (e^kz - 1 - kz)) / |kz| (w = z at
// k = 0) and eta = k w,
//   F(z) = Phi(w) - k phi(w) sum_n c_n(eta) k^2n,  S(z) = Phi(-w) + k phi(w) sum.
// The mirror relation of negative shapes is built in, k = 0 is the normal, and
// the smaller tail is carried as log Phi(-|w|) + log1p(correction / Phi), so it
// keeps its relative accuracy far out. 1 done, 0 |eta| too large, -1 failure.
int small_shape_tail(const jet& z, const jet& k, bool* is_f, jet* log_tail) {
  const jet d = k * z;
  const jet w = z * jsqrt(2.0 * exp_remainder(d));
  const jet eta = k * w;
  if (!(std::fabs(eta.v) <= kTemmeEtaMax)) return 0;
  // c_0 = 1/(lambda - 1) - 1/eta, lambda = e^kz; near 0 by its series, which
  // avoids the cancellation.
  const jet c0 = std::fabs(eta.v) < 0.5 ? horner(kTemme0, eta)
                                        : constant(1.0) / jexpm1(d) - constant(1.0) / eta;
  const jet k2 = jsquare(k);
  const jet sum = c0 + k2 * (horner(kTemme1, eta) + k2 * (horner(kTemme2, eta) + k2 * horner(kTemme3, eta)));
  const bool lower = w.v <= 0;
  const jet s = lower ? w : (-1.0) * w;
  jet log_cdf;
  if (!log_phi(s, &log_cdf)) return -1;
  const jet log_pdf = (-0.5) * jsquare(s) + (-kLogSqrt2Pi);
  const jet t = (lower ? -1.0 : 1.0) * (k * sum * jexp(log_pdf - log_cdf));
  if (!(t.v > -1.0)) return -1;
  *log_tail = log_cdf + jlog1p(t);
  *is_f = lower;
  return 1;
}

void fill_shape(double kv, family_params* out);

// h times the density's own scale up to which an interval is short: the series
// below then errs by (h scale)^6/5040, while the differences of the interval
// scheme lose (h scale)^-3 of their digits in d2V/dz dh.
constexpr double kShortInterval = 1e-2;

// V of a short interval from the exact term's V0 and the derivatives L1..L4 of
// log f at the centre: P = 2h f (1 + g h^2/6 + q h^4/120), g = f^(2)/f and
// q = f^(4)/f, which keeps the digits that F(z+h) - F(z-h) and f(z+h) - f(z-h)
// would cancel. False when h is not short on the density's scale.
bool short_interval(const jet& V0, const jet& L1, const jet& L2, const jet& L3, const jet& L4, const jet& h,
                    jet* V) {
  const double scale = std::fmax(std::fmax(std::fabs(L1.v), std::sqrt(std::fabs(L2.v))),
                                 std::fmax(std::cbrt(std::fabs(L3.v)), std::sqrt(std::sqrt(std::fabs(L4.v)))));
  if (!(h.v <= kShortInterval && h.v * scale <= kShortInterval)) return false;
  const jet L1sq = jsquare(L1);
  const jet g = L1sq + L2;
  const jet q = jsquare(L1sq) + 6.0 * L1sq * L2 + 4.0 * L1 * L3 + 3.0 * jsquare(L2) + L4;
  const jet h2 = jsquare(h);
  *V = V0 - jlog(2.0 * h) - jlog1p(h2 * ((1.0 / 6.0) * g + (1.0 / 120.0) * h2 * q));
  return true;
}

// One tail at z: which (1 the distribution function F, 0 the survival S) and
// its log. False on failure.
bool loggamma_tail(const jet& z, const jet& k, const family_params* p, bool* is_f, jet* log_tail) {
  family_params far;
  if (std::fabs(k.v) <= kSmallShape) {
    const int code = small_shape_tail(z, k, is_f, log_tail);
    if (code != 0) return code > 0;
    // Far from the mean: the incomplete gamma, with the shape record a small
    // shape's set-up leaves empty.
    fill_shape(k.v, &far);
    p = &far;
  }
  const shape_jets s = make_shape(k, p);
  if (!(s.a.v > 0)) return false;
  const jet log_u = s.log_a + k * z;
  const jet u = jexp(log_u);
  if (!(u.v >= 0)) return false;
  int code;
  jet lt;
  if (u.v == 0.0) {
    code = 0;
    lt = constant(0.0);
  } else if (s.a.v < 1.0 && u.v > s.a.v + 0.9 && u.v <= s.a.v + 1.9) {
    // Working shape a + 1, brought back with Gamma(a+1, u) = a Gamma(a, u) + u^a e^-u.
    // Only for the series: brought back from the upper tail the recurrence
    // subtracts u^a e^-u from a tail larger by a factor 1 + a/u only, and far out
    // (u = 1e10) loses every digit; the continued fraction at a itself does not.
    const jet d = s.a + 1.0;
    const jet lg_d = s.lgamma_a + s.log_a;
    jet ld;
    code = incomplete_gamma_log(d, lg_d, u, log_u, &ld);
    if (code < 0) return false;
    const jet term = s.a * log_u - u - lg_d;  // log of u^a e^-u / Gamma(a + 1)
    lt = code == 0 ? ld + jlog1mexp(term - ld) : ld + jlog1p(jexp(term - ld));
  } else {
    code = incomplete_gamma_log(s.a, s.lgamma_a, u, log_u, &lt);
    if (code < 0) return false;
  }
  // P is F for a positive shape, S for a negative one.
  *is_f = (code == 1) == (k.v > 0);
  *log_tail = lt;
  return true;
}

jet variable(double v, int i) {
  jet r;
  r.v = v;
  r.g[i] = 1.0;
  return r;
}

// V of a term of the generalized log-gamma family, as a jet in (z, h, k).
int loggamma_term(int32_t type, const double z[2], const family_params* p, jet* V) {
  const jet zj = variable(z[0], 0);
  const jet kj = variable(p->k, 2);
  if (type == 0) return loggamma_density(zj, kj, p, V) ? 0 : 1;
  if (type == -1 || type == -2) {
    bool is_f;
    jet l;
    if (!loggamma_tail(zj, kj, p, &is_f, &l)) return 1;
    const bool want_f = type == -2;
    *V = is_f == want_f ? (-1.0) * l : (-1.0) * jlog1mexp(l);
    return 0;
  }
  if (type != -3) return 1;
  if (!(z[1] > 0)) return 1;
  {
    // log f = -c0 - a (e^kz - 1 - kz): L1 = -(e^kz - 1)/k = -z (1 + kz R(kz)),
    // R the exponential's remainder, L2 = -e^kz, L3 = k L2, L4 = k^2 L2.
    jet V0;
    if (!loggamma_density(zj, kj, p, &V0)) return 1;
    const jet d = kj * zj;
    const jet L2 = (-1.0) * jexp(d);
    const jet L1 = (-1.0) * zj * (d * exp_remainder(d) + 1.0);
    if (short_interval(V0, L1, L2, kj * L2, jsquare(kj) * L2, variable(z[1], 1), V)) return 0;
  }
  jet z1 = zj, z2 = zj;
  z1.v -= z[1];
  z1.g[1] = -1.0;
  z2.v += z[1];
  z2.g[1] = 1.0;
  bool f1, f2;
  jet l1, l2;
  if (!loggamma_tail(z1, kj, p, &f1, &l1) || !loggamma_tail(z2, kj, p, &f2, &l2)) return 1;
  if (f1 == f2) {
    // F(z2) - F(z1) or S(z1) - S(z2): the larger tail times 1 - e^(smaller - larger).
    const jet& big = f1 ? l2 : l1;
    const jet& small = f1 ? l1 : l2;
    if (!(small.v < big.v)) return 1;
    *V = (-1.0) * big - jlog1mexp(small - big);
    return 0;
  }
  // 1 - F(z1) - S(z2).
  const jet rest = constant(1.0) - jexp(l1) - jexp(l2);
  *V = rest.v > 1.110223024625157e-16 ? (-1.0) * jlog(rest) : constant(-std::log(1.110223024625157e-16));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Normal.

namespace {

// h times max(|z|, 1) up to which the alternative routines sum the interval's series:
// below it the derivatives of the difference of the two log tails cancel all but
// about (h z)^2 of their digits.
constexpr double kNormalSeriesReach = 1.0;

// V of a normal interval from its series about the centre,
// P = 2h phi(z) sum_k He_2k(z) h^2k / (2k + 1)!, with the Hermite terms scaled as
// T_n = He_n(z) h^n / n! (T_n+1 = (z h T_n - h^2 T_n-1)/(n + 1)), so that they neither
// overflow nor lose the digits that the difference of the tails would. False beyond
// the reach or when the sum has not settled.
bool normal_interval_series(const double z[2], jet* V) {
  const double h = z[1];
  if (!(h > 0 && h * std::fmax(std::fabs(z[0]), 1.0) <= kNormalSeriesReach)) return false;
  const jet zj = variable(z[0], 0), hj = variable(h, 1);
  const jet zh = zj * hj, h2 = jsquare(hj);
  jet t_prev = constant(1.0), t = zh;  // T_0, T_1
  jet sum = constant(1.0);
  int grace = 0;
  for (int k = 1; k <= 80; ++k) {
    const double n = 2.0 * k;
    const jet t_even = (1.0 / n) * (zh * t - h2 * t_prev);
    const jet t_odd = (1.0 / (n + 1.0)) * (zh * t_even - h2 * t);
    const jet term = (1.0 / (n + 1.0)) * t_even;
    sum = sum + term;
    t_prev = t_even;
    t = t_odd;
    if (settled(term, sum, 1e-17, grace)) {
      if (!(sum.v > 0)) return false;
      *V = 0.5 * jsquare(zj) + kLogSqrt2Pi - jlog(2.0 * hj) - jlog(sum);
      return true;
    }
  }
  return false;
}

// V of the alternative normal routines, as a jet in (z, h).
int normal_alt_term(int32_t type, const double z[2], jet* V) {
  const jet zj = variable(z[0], 0);
  if (type == 0) {
    *V = 0.5 * jsquare(zj) + kLogSqrt2Pi;
    return 0;
  }
  if (type == -1 || type == -2) {
    jet l;
    if (!log_phi(type == -1 ? (-1.0) * zj : zj, &l)) return 1;
    *V = (-1.0) * l;
    return 0;
  }
  if (type != -3) return 1;
  const double h = z[1];
  if (!(h > 0)) return 1;
  const jet hj = variable(h, 1);
  if (h >= 1e-5) {
    // the limit on the size of the log probability holds for the series too
    if (normal_interval_series(z, V)) return std::fabs(V->v) < 2147483647.0 ? 0 : 1;
    // Lower tails at w -/+ h, w = -|z|, scaled by the larger.
    const double sign = z[0] > 0 ? -1.0 : 1.0;
    const jet w = sign * zj;
    jet lhi, llo;
    if (!log_phi(w + hj, &lhi) || !log_phi(w - hj, &llo)) return 1;
    if (!(std::fabs(lhi.v) < 2147483647.0)) return 1;
    *V = (-1.0) * lhi - jlog1mexp(llo - lhi);
    return 0;
  }
  // Short intervals: P = 2h phi(z) (1 + (z^2 - 1) h^2/6 + (z^4 - 6z^2 + 3) h^4/120).
  if (!(std::fabs(h * z[0]) <= 0.001)) return 1;
  const jet z2 = jsquare(zj), h2 = jsquare(hj);
  const jet s = (1.0 / 6.0) * (z2 + (-1.0)) * h2 + (1.0 / 120.0) * (jsquare(z2) - 6.0 * z2 + 3.0) * jsquare(h2);
  *V = 0.5 * z2 + kLogSqrt2Pi - jlog(2.0 * hj) - jlog1p(s);
  return 0;
}

void copy_derivs(int32_t type, const jet& V, bool shape, family_deriv_record* out) {
  out->dz = V.g[0];
  out->dzz = V.H[0];
  if (type == -3) {
    out->dh = V.g[1];
    out->dzh = V.H[1];
    out->dhh = V.H[2];
  }
  if (shape) {
    out->dk = V.g[2];
    out->dzk = V.H[3];
    out->dkk = V.H[5];
    if (type == -3) out->dhk = V.H[4];
  }
}

// Short normal intervals by the series: log f = -z^2/2 - log sqrt(2 pi).
bool normal_short_interval(const double z[2], jet* V) {
  const jet zj = variable(z[0], 0);
  return short_interval(0.5 * jsquare(zj) + kLogSqrt2Pi, (-1.0) * zj, constant(-1.0), constant(0.0), constant(0.0),
                        variable(z[1], 1), V);
}
}  // namespace

int normal_family_value(int32_t type, const double z[2], const family_params*, double* out) {
  const double x = z[0];
  switch (type) {
    case 0:
      *out = 0.5 * x * x + kLogSqrt2Pi;
      return 0;
    case -1:
    case -2: {
      const double s = type == -1 ? -x : x;
      if (s > -10.0) {
        *out = -std::log(normal_cdf(s));
      } else {
        const double t = -s;
        const double R = 1.0 / (t + 1.0 / (t + 2.0 / (t + 3.0 / t)));
        *out = kLogSqrt2Pi + 0.5 * t * t - std::log(R);
      }
      return 0;
    }
    case -3: {
      const double P = normal_interval(-std::fabs(x), z[1]);
      if (P >= kSubnormalSafe) {
        *out = -std::log(P);
        return 0;
      }
      // Far out the density, or the difference of the tails, is subnormal and has lost
      // its digits before the interval's width multiplies it: there the log
      // probabilities of the alternative form, which keep them. A probability that
      // underflows to 0 stays a failure, which callers answer with that form.
      jet V;
      if (P > 0 && normal_alt_term(-3, z, &V) == 0 && std::isfinite(V.v)) {
        *out = V.v;
        return 0;
      }
      *out = kFamilyIntervalFailure;
      return 1;
    }
    default:
      return 1;
  }
}

namespace {
double normal_q(double z) {
  const double z2 = z * z;
  return z / (1.0 - 1.0 / (3.0 + z2) - 6.0 / (z2 * ((13.0 + z2) * z2 + 25.0) + 145.0));
}
}  // namespace

int normal_family_derivs(int32_t type, const double z[2], const family_params*, family_deriv_record* out) {
  const double x = z[0];
  switch (type) {
    case 0:
      out->dz = x;
      out->dzz = 1.0;
      return 0;
    case -1:
    case -2: {
      double c;
      if (type == -1)
        c = x < -20.0 ? 0.0 : x < 6.0 ? phi(x) / normal_cdf(-x) : normal_q(x);
      else
        c = x > 20.0 ? 0.0 : x > -6.0 ? -phi(x) / normal_cdf(x) : normal_q(x);
      out->dz = c;
      out->dzz = c * (c - x);
      return 0;
    }
    case -3: {
      const double w = -std::fabs(x), h = z[1];
      const double P = normal_interval(w, h);
      if (!(P * P > kTiny)) return 1;
      // Short intervals by the series; beyond -20, where the density would be
      // taken as 0, the log probabilities of the alternative routines.
      jet V;
      if (normal_short_interval(z, &V) || (w - h < -20.0 && normal_alt_term(-3, z, &V) == 0)) {
        copy_derivs(-3, V, false, out);
        return 0;
      }
      auto f = [](double t) { return t < -20.0 ? 0.0 : phi(t); };
      const double fh = f(w + h), fl = f(w - h);
      interval_derivs(P, fh, fl, -(w + h) * fh, -(w - h) * fl, out);
      if (x > 0) {
        out->dz = -out->dz;
        out->dzh = -out->dzh;
      }
      return 0;
    }
    default:
      return 1;
  }
}

int normal_family_value_derivs(int32_t type, const double z[2], double* value, family_deriv_record* out) {
  const double x = z[0];
  if (type == 0) {
    normal_exact_term(x, value, out);
    return 0;
  }
  if (type == -1 || type == -2) {
    // s is the tail's point in both routines: the value's -log(Phi(s)), the
    // derivatives' ratio of the density to Phi(s).
    const double s = type == -1 ? -x : x;
    const bool ratio = type == -1 ? (x >= -20.0 && x < 6.0) : (x <= 20.0 && x > -6.0);
    const double P = s > -10.0 || ratio ? normal_cdf(s) : 0.0;
    if (s > -10.0) {
      *value = -std::log(P);
    } else {
      const double t = -s;
      const double R = 1.0 / (t + 1.0 / (t + 2.0 / (t + 3.0 / t)));
      *value = kLogSqrt2Pi + 0.5 * t * t - std::log(R);
    }
    double c;
    if (type == -1)
      c = x < -20.0 ? 0.0 : x < 6.0 ? phi(x) / P : normal_q(x);
    else
      c = x > 20.0 ? 0.0 : x > -6.0 ? -phi(x) / P : normal_q(x);
    out->dz = c;
    out->dzz = c * (c - x);
    return 0;
  }
  const int v = normal_family_value(type, z, nullptr, value) != 0 ? 1 : 0;
  const int d = normal_family_derivs(type, z, nullptr, out) != 0 ? 2 : 0;
  return v | d;
}

int normal_family_value_alt(int32_t type, const double z[2], const family_params*, double* out) {
  jet V;
  if (normal_alt_term(type, z, &V) != 0) return 1;
  *out = V.v;
  return 0;
}

int normal_family_derivs_alt(int32_t type, const double z[2], const family_params*, family_deriv_record* out) {
  jet V;
  if (normal_alt_term(type, z, &V) != 0) return 1;
  copy_derivs(type, V, false, out);
  return 0;
}

// ---------------------------------------------------------------------------
// Logistic.

int logistic_family_value(int32_t type, const double z[2], const family_params*, double* out) {
  const double x = z[0];
  const double e = std::exp(-std::fabs(x));
  switch (type) {
    case 0:
      *out = 2.0 * log1p_function(e) + std::fabs(x);
      return 0;
    case -1:
      *out = x <= 0 ? log1p_function(e) : log1p_function(e) + std::fabs(x);
      return 0;
    case -2:
      *out = x > 0 ? log1p_function(e) : log1p_function(e) + std::fabs(x);
      return 0;
    case -3: {
      const double w = -std::fabs(x), h = z[1];
      const double s = std::exp(-h) + std::exp(w);
      if (s > kTiny && h > kTiny) {
        // log(1 - e^-2h) without cancellation.
        const double L = h >= 1.053671212772351e-8 ? std::log(-expm1_function(-2.0 * h)) : std::log(2.0 * h) - h;
        *out = log1p_function(std::exp(w - h)) - w + std::log(s) - L;
        return 0;
      }
      *out = kFamilyIntervalFailure;
      return 1;
    }
    default:
      return 1;
  }
}

namespace {
inline double logistic_cdf(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}
inline double logistic_pdf(double x) {
  const double e = std::exp(-std::fabs(x));
  return e / ((1.0 + e) * (1.0 + e));
}
}  // namespace

int logistic_family_derivs(int32_t type, const double z[2], const family_params*, family_deriv_record* out) {
  const double x = z[0];
  const double e = std::exp(-std::fabs(x));
  const double f = e / ((1.0 + e) * (1.0 + e));
  const double F = x >= 0 ? 1.0 / (1.0 + e) : e / (1.0 + e);
  switch (type) {
    case 0:
      out->dz = (x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0) * (1.0 - e) / (1.0 + e);
      out->dzz = 2.0 * f;
      return 0;
    case -1:
      out->dz = F;
      out->dzz = f;
      return 0;
    case -2:
      out->dz = -(1.0 - F);
      out->dzz = f;
      return 0;
    case -3: {
      const double w = -std::fabs(x), h = z[1];
      const double P = logistic_cdf(w + h) - logistic_cdf(w - h);
      if (!(std::fabs(P) >= kRatioFloor)) return 1;
      {
        // Short intervals by the series, in w = -|z| (g and q are even):
        // log f = w - 2 log(1 + e^w), L1 = 1 - 2F, L2 = -2f, L3 = L2 L1, L4 = L2 (1 - 6f).
        const jet zj = variable(x, 0);
        const jet wj = (x > 0 ? -1.0 : 1.0) * zj;
        const jet ew = jexp(wj);
        const jet F = ew / (ew + 1.0);
        const jet fj = F * (constant(1.0) - F);
        const jet L1 = constant(1.0) - 2.0 * F, L2 = (-2.0) * fj;
        jet V;
        if (short_interval(2.0 * jlog1p(ew) - wj, L1, L2, L2 * L1, L2 * (constant(1.0) - 6.0 * fj),
                           variable(h, 1), &V)) {
          copy_derivs(-3, V, false, out);
          return 0;
        }
      }
      auto fp = [](double t) {
        return -(t > 0 ? 1.0 : t < 0 ? -1.0 : 0.0) * std::tanh(std::fabs(t) / 2.0) * logistic_pdf(t);
      };
      interval_derivs(P, logistic_pdf(w + h), logistic_pdf(w - h), fp(w + h), fp(w - h), out);
      if (x > 0) {
        out->dz = -out->dz;
        out->dzh = -out->dzh;
      }
      return 0;
    }
    default:
      return 1;
  }
}

// ---------------------------------------------------------------------------
// Smallest extreme value.

namespace {
// -log(S(z - h) - S(z + h)) with S(x) = exp(-e^x): S(z-h) (1 - e^-(U - L)),
// U - L = 2 e^z sinh h computed directly so that short intervals keep their digits.
// Below the normal range that product has lost them (z = -732, h = 1e-6 leaves one
// bit): there 1 - e^-gap is the gap itself, and its logarithm is taken in one piece.
double sev_interval_neglog(double x, double h) {
  const double L = std::exp(x - h);
  const double log_gap = x + kLn2 + std::log(std::sinh(h));
  if (log_gap < kLogTiny) return L - log_gap;
  // e^z itself is subnormal there while the gap is not
  const double gap = x < kLogTiny ? std::exp(log_gap) : 2.0 * std::exp(x) * std::sinh(h);
  return L - std::log(-expm1_function(-gap));
}
}  // namespace

int extreme_value_family_value(int32_t type, const double z[2], const family_params*, double* out) {
  const double x = z[0];
  if (x >= kExpHalfMax) {
    if (type == -2) {
      *out = 0.0;
      return 0;
    }
    *out = kFamilyResidualFailure;
    return 1;
  }
  const double u = std::exp(x);
  switch (type) {
    case 0:
      *out = u - x;
      return 0;
    case -1:
      *out = u;
      return 0;
    case -2:
      // -log(1 - e^-u); below z = -21 its expansion -z + u/2.
      *out = x >= -21.0 ? -std::log(-expm1_function(-u)) : -x + 0.5 * u;
      return 0;
    case -3: {
      const double h = z[1];
      if (h >= kExpMax) {
        *out = kFamilyIntervalFailure;
        return 1;
      }
      const double V = sev_interval_neglog(x, h);
      if (!(V < INFINITY)) {
        *out = kFamilyIntervalFailure;
        return 1;
      }
      *out = V;
      return 0;
    }
    default:
      return 1;
  }
}

int extreme_value_family_derivs(int32_t type, const double z[2], const family_params*, family_deriv_record* out) {
  const double x = z[0];
  if (x >= kExpMax) {
    if (type == -2) {
      out->dz = 0.0;
      out->dzz = 0.0;
      return 0;
    }
    return 1;
  }
  const double u = std::exp(x);
  switch (type) {
    case 0:
      out->dz = u - 1.0;
      out->dzz = u;
      return 0;
    case -1:
      out->dz = u;
      out->dzz = u;
      return 0;
    case -2: {
      if (x <= -70.9782712893384) {
        out->dz = -1.0;
        out->dzz = 0.0;
        return 0;
      }
      const double c = u >= 1.053671212772351e-8 ? -std::exp(x - u) / -expm1_function(-u) : -std::exp(x - u) / u;
      out->dz = c;
      out->dzz = c * (1.0 - u + c);
      return 0;
    }
    case -3: {
      const double h = z[1];
      if (h >= kExpMax) return 1;
      const double P = std::exp(-sev_interval_neglog(x, h));
      if (!(std::fabs(P) >= kRatioFloor)) return 1;
      {
        // Short intervals by the series: log f = z - e^z, L1 = 1 - e^z, L2 = L3 = L4 = -e^z.
        const jet zj = variable(x, 0);
        const jet uj = jexp(zj);
        const jet L2 = (-1.0) * uj;
        jet V;
        if (short_interval(uj - zj, L2 + 1.0, L2, L2, L2, variable(h, 1), &V)) {
          copy_derivs(-3, V, false, out);
          return 0;
        }
      }
      auto f = [](double t) { return std::exp(t - std::exp(t)); };
      const double fh = f(x + h), fl = f(x - h);
      interval_derivs(P, fh, fl, (1.0 - std::exp(x + h)) * fh, (1.0 - std::exp(x - h)) * fl, out);
      return 0;
    }
    default:
      return 1;
  }
}

// ---------------------------------------------------------------------------
// Generalized log-gamma.

namespace {

void fill_shape(double kv, family_params* out) {
  *out = family_params{};
  out->k = kv;
  const double k2 = kv * kv;
  const double a = 1.0 / k2;
  out->a = a;
  out->log_gamma_a = log_gamma(a);
  digamma_function(a, &out->digamma_a);
  int status = 0;
  out->trigamma_a = trigamma_function(a, &status);
  const double la = std::log(a);
  out->c0 = out->log_gamma_a + a - (a - 0.5) * la;
  out->c1 = -2.0 * (out->digamma_a + k2 / 2.0 - la) / (k2 * kv);
  const double t = 2.0 / (k2 * kv);
  out->c2 = -3.0 * out->c1 / kv + t * t * (out->trigamma_a - k2 * (k2 / 2.0 + 1.0));
}

}  // namespace

int loggamma_family_setup(const double* k, family_params* out) {
  const double kv = *k;
  *out = family_params{};
  out->k = kv;
  if (std::fabs(kv) <= kSmallShape) return 0;
  fill_shape(kv, out);
  return 0;
}

namespace {
// Far tails can still overflow a derivative; a NaN answered as success would
// poison the fit.
bool finite_jet(const jet& V) {
  bool ok = std::isfinite(V.v);
  for (double g : V.g) ok = ok && std::isfinite(g);
  for (double h : V.H) ok = ok && std::isfinite(h);
  return ok;
}
}  // namespace

int loggamma_family_value(int32_t type, const double z[2], const family_params* params, double* out) {
  jet V;
  if (loggamma_term(type, z, params, &V) != 0 || !std::isfinite(V.v)) {
    if (type == -3) *out = kFamilyIntervalFailure;
    return 1;
  }
  *out = V.v;
  return 0;
}

int loggamma_family_derivs(int32_t type, const double z[2], const family_params* params, family_deriv_record* out) {
  jet V;
  if (loggamma_term(type, z, params, &V) != 0 || !finite_jet(V)) return 1;
  if (type == -1 || type == -2) {
    // The derivatives are ratios of the density to the probability.
    jet V0;
    const jet zj = variable(z[0], 0), kj = variable(params->k, 2);
    if (!loggamma_density(zj, kj, params, &V0) || V.v - V0.v > kExpHalfMax) return 1;
  }
  copy_derivs(type, V, true, out);
  return 0;
}

int log_incomplete_gamma(double z, const family_params* params, int want_derivatives, int small_shape,
                         log_incomplete_gamma_record* out) {
  const jet zj = constant(z);
  const jet kj = variable(params->k, 2);
  if ((small_shape != 0) != (std::fabs(params->k) <= kSmallShape)) return -1;
  bool is_f;
  jet l;
  if (!loggamma_tail(zj, kj, params, &is_f, &l)) return -1;
  out->log_tail = l.v;
  out->dk = want_derivatives ? l.g[2] : 0.0;
  out->dkk = want_derivatives ? l.H[5] : 0.0;
  out->log_density_term = 0.0;
  if (!small_shape) {
    const double a = params->a;
    const double log_u = std::log(a) + params->k * z;
    out->log_density_term = (a - 1.0) * log_u - params->log_gamma_a - std::exp(log_u);
  }
  // P(a, u) is F for a positive shape; the small-shape form reports its own tail.
  const bool lower = small_shape ? is_f : is_f == (params->k > 0);
  return lower ? 1 : 0;
}
