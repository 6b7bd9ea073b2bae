// The gamma and beta routines have no caller in an analysis yet: kept as part of the library.
#include "numerics/log_tails.h"

#include <cmath>

#include "numerics/dist_detail.h"
#include "numerics/gamma_functions.h"
#include "numerics/log_tails_detail.h"
#include "numerics/normal.h"
#include "numerics/probability.h"
#include "numerics/quadrature.h"

namespace {

constexpr double kBig = 1.3407807929943e154;
constexpr double kHuge = 1.7976931348623157e308;
constexpr double kTiny = 2.225073858507202e-308;
constexpr double kLnSqrt2Pi = 0.9189385332046728;
constexpr double kMaxQuantileP = 0.9999999894632878;

bool is_missing(double v) { return std::isnan(v); }

// Rounding can leave a certain tail a hair above ln 1.
bool settle_log_prob(double* v) {
  if (*v > 0.0) {
    if (*v > 1e-12) return false;
    *v = 0.0;
  }
  return true;
}

// ln(x^(a−1)e^(−x)/Γ(a)); for large shapes near the mean the big parts cancel
// analytically, so that the density keeps its digits.
double gamma_log_kernel(double x, double a) {
  if (a >= 10.0 && std::fabs(x / a - 1.0) <= 0.3) {
    double d = (x - a) / a;
    return a * log1p_minus_x(d) - log1p_function(d) - kLnSqrt2Pi - 0.5 * std::log(a) - stirling_correction(a);
  }
  return (a - 1.0) * std::log(x) - x - log_gamma(a);
}

// ln of the lower tail by the power series; false when it does not converge.
bool gamma_lower_series(double x, double a, double lk, double tol, double* out) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 2000; ++k) {
    term *= x / (a + k);
    sum += term;
    if (term <= tol * sum) {
      *out = lk + std::log(x / a) + std::log(sum);
      return true;
    }
  }
  return false;
}

// ln of the upper tail by its continued fraction (modified Lentz).
bool gamma_upper_fraction(double x, double a, double lk, double tol, double* out) {
  const double fpmin = 1e-300;
  double b = x + 1.0 - a, c = 1.0 / fpmin, d = 1.0 / b, h = d;
  for (int i = 1; i <= 1000; ++i) {
    double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < fpmin) d = fpmin;
    c = b + an / c;
    if (std::fabs(c) < fpmin) c = fpmin;
    d = 1.0 / d;
    double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) <= tol) {
      if (!(h > 0.0)) return false;
      *out = lk + std::log(x) + std::log(h);
      return true;
    }
  }
  return false;
}

// ln of the lower tail by the continued fraction of the series' ratio, for points
// far below the mean of a huge shape.
bool gamma_lower_fraction(double x, double a, double lk, double tol, double* out) {
  // P = e^lk·(x/a)·f, f = 1/(1 + c₁/(1 + c₂/(1 + ...))): the series as a continued fraction
  const double fpmin = 1e-300;
  double f = fpmin, c = fpmin, d = 0.0;
  for (int n = 1; n <= 1000; ++n) {
    double an = 1.0;
    if (n > 1) {
      int k = n - 1, m = k / 2;
      an = (k % 2 == 1) ? -(a + m) * x / ((a + 2.0 * m) * (a + 2.0 * m + 1.0))
                        : m * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m));
    }
    d = 1.0 + an * d;
    if (std::fabs(d) < fpmin) d = fpmin;
    c = 1.0 + an / c;
    if (std::fabs(c) < fpmin) c = fpmin;
    d = 1.0 / d;
    double del = c * d;
    f *= del;
    if (n > 1 && std::fabs(del - 1.0) <= tol) {
      if (!(f > 0.0)) return false;
      *out = lk + std::log(x / a) + std::log(f);
      return true;
    }
  }
  return false;
}

struct gamma_integrand_data {
  double a;
  quadrature_request* q;
};

int gamma_integrand(double t, void* user, double* value) {
  auto* g = static_cast<gamma_integrand_data*>(user);
  if (!(t > 0.0)) {
    *value = 0.0;
    return 0;
  }
  return scaled_from_log((g->a - 1.0) * std::log(t) - t, g->q, value);
}

// ln Q by integrating t^(a−1)e^(−t) from x; the fallback when the series fail.
bool gamma_upper_integral(gamma_dist_request* r, double* log_q) {
  quadrature_request q{};
  gamma_integrand_data d{r->a, &q};
  double a = r->a, x = r->x;
  double centre = std::fmax(a - 1.0, 0.0);
  if (x >= centre) centre = x * (1.0 / a + 1.0);
  q.tolerance = r->tolerance;
  q.lower = x;
  q.centre = centre;
  q.initial_step = 1.0 / std::fmax(std::log(a), 1.0);
  q.max_halvings = 30;
  q.transform = 2;
  q.user_data = &d;
  q.integrand = gamma_integrand;
  r->frame = &q;
  double v;
  int status = integrate_scaled_log(&q, &v);
  r->frame = nullptr;
  if (status != 0) return false;
  *log_q = std::fmin(v - log_gamma(a), 0.0);
  return true;
}

}  // namespace

double log1p_or_floor(double v) { return v == -1.0 ? -kBig : log1p_function(v); }

int solve_log_odds(const log_odds_search& s, double p, double u0, double* u_out) {
  double ln_p = std::log(p);
  double target = ln_p - log1p_function(-p);
  double lp, lq;
  double u = u0;
  if (s.tails(u, s.context, &lp, &lq) != 0) return 1;
  if (lp == ln_p) {
    *u_out = u;
    return 0;
  }
  double g = (lp - lq) - target;
  auto odds_met = [&](double gv) { return s.odds_tolerance > 0.0 && std::fabs(gv) < s.odds_tolerance * std::fabs(target); };
  if (odds_met(g)) {
    *u_out = u;
    return 0;
  }
  // bracket [ua, ub] with g(ua) < 0 < g(ub) in the order of the moves
  double ua = u, ga = g, ub = u, gb = g;
  bool down = lp > ln_p;
  int moves = 0;
  for (;;) {
    if (++moves > s.max_moves) return 1;
    ua = ub;
    ga = gb;
    ub = ua + (down ? s.down_move : s.up_move);
    if (s.tails(ub, s.context, &lp, &lq) != 0) return 1;
    if (lp == ln_p) {
      *u_out = ub;
      return 0;
    }
    gb = (lp - lq) - target;
    if (odds_met(gb)) {
      *u_out = ub;
      return 0;
    }
    if ((down && gb <= 0.0) || (!down && gb >= 0.0)) break;
  }
  int side = 0;
  double u_prev = ub, g_prev = gb;
  for (int step = 0; step < s.max_steps; ++step) {
    double un = gb == ga ? 0.5 * (ua + ub) : ub - gb * (ub - ua) / (gb - ga);
    if (!(std::fmin(ua, ub) <= un && un <= std::fmax(ua, ub))) un = 0.5 * (ua + ub);
    if (s.tails(un, s.context, &lp, &lq) != 0) return 1;
    double gn = (lp - lq) - target;
    double limit = s.relative_u ? s.tolerance * std::fabs(un) : s.tolerance;
    // A small change counts only across the root, where it bounds the distance to it.
    // From one side a step is cut short by the far end of the bracket rather than by
    // the root: when that end's log-odds are millions against the near end's few (a
    // gamma shape of 1e8, p = 1e-300), the steps are 1e-7 long at 4e-6 from the root
    // until the end's weight has been halved down.
    const bool across = (gn < 0.0) != (g_prev < 0.0);
    if (gn == 0.0 || odds_met(gn) || (across && std::fabs(un - u_prev) < limit)) {
      *u_out = un;
      return 0;
    }
    u_prev = un;
    g_prev = gn;
    // keep the root between the two ends; halve a stale end's value (Illinois)
    if ((gn < 0.0) == (gb < 0.0)) {
      ub = un;
      gb = gn;
      if (side == 1) ga *= 0.5;
      side = 1;
    } else {
      ua = ub;
      ga = gb;
      ub = un;
      gb = gn;
      side = 0;
    }
  }
  return 1;
}

void tails_from_one(double tail, bool is_lower, double* log_p, double* log_q) {
  tail = std::fmin(tail, 0.0);
  double other = log1p_or_floor(-std::exp(tail));
  *log_p = is_lower ? tail : other;
  *log_q = is_lower ? other : tail;
}

int quantile_on_log_scale(log_tails_at_fn tails, void* context, double p, double start, double* up_factor,
                          double* down_factor, double tolerance, double odds_tolerance, double* x) {
  if (!(*up_factor > 1.0)) *up_factor = 1.5;
  if (!(*down_factor > 0.0 && *down_factor < 1.0)) *down_factor = 0.7;
  log_odds_search s{tails, context, std::log(*down_factor), std::log(*up_factor), 50, 70, tolerance, false,
                    odds_tolerance};
  double u;
  if (solve_log_odds(s, p, std::log(start), &u) != 0) return 1;
  *x = std::exp(u);
  return 0;
}

// ---------------------------------------------------------------------------
// Gamma

int gamma_log_density(double x, double a, double* out) {
  if (is_missing(x) || is_missing(a) || x < 0.0 || a <= 0.0) return 1;
  if (x == 0.0) {
    *out = a == 1.0 ? 0.0 : library_missing_value;
    return 0;
  }
  *out = gamma_log_kernel(x, a);
  return 0;
}

int gamma_log_cdf(gamma_dist_request* r) {
  double x = r->x, a = r->a;
  if (is_missing(x) || is_missing(a) || x < 0.0 || a <= 1e-9 || std::isinf(a)) return 1;
  if (x == 0.0) {
    r->log_p = -kHuge;
    r->log_q = 0.0;
    r->log_density = a > 1.0 ? -kHuge : (a == 1.0 ? 0.0 : kHuge);
    return 0;
  }
  if (std::isinf(x)) {
    r->log_p = 0.0;
    r->log_q = -kHuge;
    r->log_density = -kHuge;
    return 0;
  }
  if (r->tolerance < 5.551115123125785e-16 || is_missing(r->tolerance)) r->tolerance = 5.551115123125785e-16;
  double tol = r->tolerance;
  double lk = gamma_log_kernel(x, a);
  r->log_density = lk;
  r->a_minus_1 = a - 1.0;
  bool done = false;
  if (x / a >= 100.0 && a >= 0.5) {
    double term = 1.0, sum = 0.0;
    for (int k = 1; k <= 99; ++k) {
      term *= (a - k) / x;
      sum += term;
      if (std::fabs(term) <= 1e-12 * std::fabs(1.0 + sum)) {
        done = true;
        break;
      }
    }
    if (done) {
      r->method = 3;
      r->sum = sum;
      r->log_q = log1p_or_floor(sum) + (a - 1.0) * std::log(x) - x - log_gamma(a);
      r->log_p = log1p_or_floor(-std::exp(r->log_q));
    }
  }
  if (!done) {
    bool lower;
    double tail = 0.0;
    if (a < 1e9) {
      lower = x < a + 1.0;
      if (lower) {
        r->method = 0;
        done = gamma_lower_series(x, a, lk, tol, &tail);
        if (!done) {
          r->method = 4;
          done = gamma_lower_fraction(x, a, lk, tol, &tail);
        }
      } else {
        r->method = 3;
        done = gamma_upper_fraction(x, a, lk, tol, &tail);
      }
    } else if (std::fabs(x - a) > 0.7 * std::sqrt(a) + 0.02 * a) {
      lower = x < a;
      r->method = lower ? 4 : 3;
      done = lower ? gamma_lower_fraction(x, a, lk, tol, &tail) : gamma_upper_fraction(x, a, lk, tol, &tail);
    } else {
      r->method = 2;
      // Temme's tails of the plain-scale routine where neither underflows: the
      // Wilson-Hilferty deviate alone is off by about 1e-11 at these shapes
      double pp, qq, dd;
      if (incomplete_gamma(x, a, &pp, &qq, &dd) == 0 && pp > 1e-300 && qq > 1e-300) {
        r->log_p = std::log(pp);
        r->log_q = std::log(qq);
        return 0;
      }
      double z = (std::cbrt(x / a) - 1.0 + 1.0 / (9.0 * a)) * std::sqrt(9.0 * a);
      double lc, ls, lp;
      if (normal_log_cdf_sf(z, &lc, &ls, &lp) == 0) {
        r->log_p = lc;
        r->log_q = ls;
        return 0;
      }
      lower = true;
    }
    if (done) {
      r->log_term = tail;
      tails_from_one(tail, lower, &r->log_p, &r->log_q);
    }
  }
  if (!done) {
    double lq;
    r->method = 5;
    if (!gamma_upper_integral(r, &lq)) return 1;
    r->log_q = lq;
    r->log_p = log1p_or_floor(-std::exp(lq));
  }
  if (!settle_log_prob(&r->log_p) || !settle_log_prob(&r->log_q)) return 1;
  return 0;
}

namespace {

int gamma_tails_at(double u, void* context, double* log_p, double* log_q) {
  auto* r = static_cast<gamma_dist_request*>(context);
  double x = std::exp(u);
  if (!(x >= kTiny) || std::isinf(x)) return 1;
  gamma_dist_request t = *r;
  t.x = x;
  if (gamma_log_cdf(&t) != 0) return 1;
  *log_p = t.log_p;
  *log_q = t.log_q;
  return 0;
}

}  // namespace

int gamma_dist_quantile(gamma_dist_request* r) {
  double a = r->a, p = r->p;
  if (is_missing(a) || is_missing(p) || a <= 1e-9 || std::isinf(a) || !(p > 0.0) || p > kMaxQuantileP) return 1;
  double start;
  if (a < 1.0) {
    // the lower tail behaves as x^a/Γ(a + 1) there
    start = std::exp((std::log(p) + log_gamma(a + 1.0)) / a);
    start = std::fmin(std::fmax(start, 1e-300), std::fmax(a + std::sqrt(a) * normal_quantile(p), 1.0));
  } else {
    start = std::fmax(a + std::sqrt(a) * normal_quantile(p), 1.0);
  }
  return quantile_on_log_scale(gamma_tails_at, r, p, start, &r->up_factor, &r->down_factor, 1e-7, 0.0, &r->x);
}

int gamma_dist_eval(gamma_dist_request* r) {
  if (!(r->tolerance >= 8.881784197001256e-16)) r->tolerance = 8.881784197001256e-16;
  double floor_x = 2.225073858507202e-305 / r->tolerance;
  if (!(r->smallest_abscissa >= floor_x)) r->smallest_abscissa = floor_x;
  return serve_by_mask(
      r->mask, [&] { return gamma_dist_quantile(r); }, [&] { return gamma_log_cdf(r); },
      [&] { return gamma_log_density(r->x, r->a, &r->log_density); });
}

// ---------------------------------------------------------------------------
// Beta

int beta_log_density(double x, double a, double b, double* out) {
  if (is_missing(x) || is_missing(a) || is_missing(b) || x < 0.0 || x > 1.0 || a <= 0.0 || b <= 0.0) return 1;
  if (x == 0.0) {
    *out = a == 1.0 ? std::log(b) : library_missing_value;
    return 0;
  }
  if (x == 1.0) {
    *out = b == 1.0 ? std::log(a) : library_missing_value;
    return 0;
  }
  *out = (a - 1.0) * std::log(x) + (b - 1.0) * log1p_function(-x) - log_beta(a, b);
  return 0;
}

namespace {

// A fraction that has not settled within its 399 steps is not a tail; nor is one that
// settles after many more (far from 0 with a tiny shape its steps shrink below the test
// long before the value stops moving): the quadrature takes such cases.
constexpr int kFractionSteps = 399;

// ln(x^a (1 − x)^b / B(a, b)). For large shapes its three parts are each of the size
// of the shapes and cancel to a small number; there it is taken in the deviation form
// a·(ln(1 + d₁) − d₁) + b·(ln(1 + d₂) − d₂) + ½ln(b·x₀/(2π)) − the Stirling
// corrections, with x₀ = a/(a + b) and d₁, d₂ the relative deviations of x and 1 − x
// from their means, which keep their digits.
double beta_log_kernel(double x, double y, double lx, double ly, double a, double b) {
  if (std::fmin(a, b) >= 15.0 && a + b > 1e5) {
    const double c = a + b, x0 = a / c;
    // the deviation from the smaller of x and 1 − x, which is the one known exactly
    const double lambda = x <= y ? a - c * x : c * y - b;
    // Far from the mean 1 + d has lost what the rounding of a shape-sized difference
    // leaves of it (x = 1e-13 with a = 1e4 keeps 4 digits, x = 1e-300 none): there
    // ln(1 + d) comes from ln x and ln(1 − x) instead.
    auto term = [](double shape, double d, double log_ratio) {
      return std::fabs(d) <= 0.5 ? shape * log1p_minus_x(d) : shape * (log_ratio - d);
    };
    return term(a, -lambda / a, lx + std::log(c / a)) + term(b, lambda / b, ly + std::log(c / b)) +
           0.5 * std::log(b * x0) - kLnSqrt2Pi -
           (stirling_correction(a) + stirling_correction(b) - stirling_correction(c));
  }
  return a * lx + b * ly - log_beta(a, b);
}

// Iₓ(a, b)'s continued fraction (modified Lentz); false when it has not settled
// within kFractionSteps steps.
bool beta_continued_fraction(double xw, double aw, double bw, double tolerance, double* h_out) {
  const double fpmin = 1e-300;
  double qab = aw + bw, qap = aw + 1.0, qam = aw - 1.0;
  double c = 1.0, d = 1.0 - qab * xw / qap;
  if (std::fabs(d) < fpmin) d = fpmin;
  d = 1.0 / d;
  double h = d;
  bool settled = false;
  for (int m = 1; m < kFractionSteps && !settled; ++m) {
    double m2 = 2.0 * m;
    double an = m * (bw - m) * xw / ((qam + m2) * (aw + m2));
    d = 1.0 + an * d;
    if (std::fabs(d) < fpmin) d = fpmin;
    c = 1.0 + an / c;
    if (std::fabs(c) < fpmin) c = fpmin;
    d = 1.0 / d;
    h *= d * c;
    an = -(aw + m) * (qab + m) * xw / ((aw + m2) * (qap + m2));
    d = 1.0 + an * d;
    if (std::fabs(d) < fpmin) d = fpmin;
    c = 1.0 + an / c;
    if (std::fabs(c) < fpmin) c = fpmin;
    d = 1.0 / d;
    double del = d * c;
    h *= del;
    settled = std::fabs(del - 1.0) <= tolerance;
  }
  *h_out = h;
  return settled;
}

}  // namespace

int beta_log_cdf(beta_dist_request* r) {
  double x = r->x, a = r->a, b = r->b;
  if (is_missing(x) || is_missing(a) || is_missing(b) || a > 2147483647.0 || b > 2147483647.0 || x < 0.0 ||
      x > 1.0 || a <= 0.0 || b <= 0.0 || (x == 0.0 && a != 1.0) || (x == 1.0 && b != 1.0))
    return 1;
  if (!(r->tolerance >= 5.551115123125785e-16)) r->tolerance = 5.551115123125785e-16;
  if (x == 0.0 || x == 1.0) {
    r->log_p = x == 0.0 ? -kHuge : 0.0;
    r->log_q = x == 0.0 ? 0.0 : -kHuge;
    return beta_log_density(x, a, b, &r->log_density);
  }
  double lx = std::log(x), l1x = log1p_function(-x);
  r->complement = 1.0 - x;
  r->a_minus_1 = a - 1.0;
  r->a_plus_b = a + b;
  r->x_copy = x;
  r->a_copy = a;
  r->b_copy = b;
  const double kernel = beta_log_kernel(x, r->complement, lx, l1x, a, b);
  r->log_density = kernel - lx - l1x;
  bool swap = x * (a + b) > a + 2.0 * std::sqrt(a * b / (a + b + 1.0)) || x * (a + b) + 6.0 * x > a + 3.0;
  r->swapped = swap;
  double xw = swap ? r->complement : x, aw = swap ? b : a, bw = swap ? a : b;
  double h;
  const bool settled = beta_continued_fraction(xw, aw, bw, r->tolerance, &h);
  r->fraction = h;
  if (!settled) return beta_log_cdf_quadrature(r);
  if (!(h > 0.0)) return 1;
  tails_from_one(kernel - std::log(aw) + std::log(h), !swap, &r->log_p, &r->log_q);
  if (!settle_log_prob(&r->log_p) || !settle_log_prob(&r->log_q)) return 1;
  return 0;
}

namespace {

struct beta_integrand_data {
  double a, b;  // u^(a−1)(1 + u)^(−a−b)/B(a, b)
  quadrature_request* q;
};

// With t = u/(1 + u) the integrand is tᵃ(1 − t)ᵇ/B(a, b)·(1 − t)/t, whose kernel
// keeps its digits for large shapes.
int beta_integrand(double u, void* user, double* value) {
  auto* d = static_cast<beta_integrand_data*>(user);
  if (!(u > 0.0)) {
    *value = 0.0;
    return 0;
  }
  const double lt = std::log(u) - log1p_function(u), l1t = -log1p_function(u);
  const double t = u / (1.0 + u), e = 1.0 / (1.0 + u);
  return scaled_from_log(beta_log_kernel(t, e, lt, l1t, d->a, d->b) + l1t - lt, d->q, value);
}

}  // namespace

int beta_log_cdf_quadrature(beta_dist_request* r) {
  double x = r->x, a = r->a, b = r->b;
  if (is_missing(x) || is_missing(a) || is_missing(b) || !(x > 0.0 && x < 1.0) || !(a > 0.0) || !(b > 0.0) ||
      a > 2147483647.0 || b > 2147483647.0)
    return 1;
  bool upper = x * (a + b) > a + 2.0 * std::sqrt(a * b / (a + b + 1.0)) || x * (a + b) + 6.0 * x > a + 3.0;
  // the upper tail of (a, b) from x/(1 − x); the lower one is the upper tail of (b, a)
  // from (1 − x)/x
  double start = upper ? x / (1.0 - x) : (1.0 - x) / x;
  quadrature_request q{};
  beta_integrand_data d{upper ? a : b, upper ? b : a, &q};
  q.tolerance = 1e-13;
  q.lower = start;
  q.centre = 1.1 * start;
  q.initial_step = 1.0;
  q.max_halvings = 10;
  q.transform = 2;
  q.user_data = &d;
  q.integrand = beta_integrand;
  r->frame = &q;
  double v;
  int status = integrate_scaled_log(&q, &v);
  r->frame = nullptr;
  if (status != 0) return 1;
  tails_from_one(v, !upper, &r->log_p, &r->log_q);
  return settle_log_prob(&r->log_p) && settle_log_prob(&r->log_q) ? 0 : 1;
}

int beta_dist_validate(beta_dist_request* r) {
  if (is_missing(r->a) || is_missing(r->b) || !(r->a > 0.0) || !(r->b > 0.0)) return 1;
  int mask = r->mask == 0 ? 1 : r->mask;
  if ((mask & 1) && !(r->x >= 0.0 && r->x <= 1.0)) return 1;
  if (!(mask & 1) && (mask & 4) && !(r->p >= 0.0 && r->p <= 1.0)) return 1;
  return 0;
}

namespace {

// u = −ln(−ln x), the scale of the beta quantile's secant.
double beta_point(const beta_dist_request* r, double u) {
  double x = std::exp(-std::exp(-u));
  return std::fmin(std::fmax(x, r->lower_bracket), r->upper_bracket);
}

int beta_tails_at(double u, void* context, double* log_p, double* log_q) {
  auto* r = static_cast<beta_dist_request*>(context);
  beta_dist_request t = *r;
  t.x = beta_point(r, u);
  if (beta_log_cdf(&t) != 0) return 1;
  *log_p = t.log_p;
  *log_q = t.log_q;
  return 0;
}

}  // namespace

int beta_dist_quantile(beta_dist_request* r) {
  double p = r->p, a = r->a, b = r->b;
  if (is_missing(p) || p < 0.0 || p > 1.0) return 1;
  if (p == 0.0 || p == 1.0) {
    r->x = p;
    return 0;
  }
  r->lower_bracket = 2.225073858507202e-293;
  r->upper_bracket = 0.999999999999889;
  r->secant_tolerance = 1e-7;
  double ln_p = std::log(p);
  r->log_target = ln_p;
  beta_dist_request t = *r;
  t.x = r->lower_bracket;
  if (beta_log_cdf(&t) != 0) return 1;
  r->log_p_lower = t.log_p;
  t.x = r->upper_bracket;
  if (beta_log_cdf(&t) != 0) return 1;
  r->log_p_upper = t.log_p;
  if (ln_p < r->log_p_lower) return 2;
  if (ln_p > r->log_p_upper) return 3;
  double start;
  if (beta_quantile(p, a, b, &start) == 0 && start > 0.0 && start < 1.0) {
    double i, dens;
    if (incomplete_beta(start, a, b, &i, &dens) == 0 && std::fabs(p - i) < 1e-7 * p) {
      r->x = start;
      return 0;
    }
  } else {
    start = a / (a + b);
  }
  r->start = start;
  if (a < 1e-12 || b < 0.001 || p > kMaxQuantileP) return 1;
  start = std::fmin(std::fmax(start, r->lower_bracket), r->upper_bracket);
  log_odds_search s{beta_tails_at, r, -1.0, 1.0, 30, 30, 1e-7, true, r->tolerance};
  double u;
  if (solve_log_odds(s, p, -std::log(-std::log(start)), &u) != 0) return 1;
  r->x = beta_point(r, u);
  return 0;
}

int beta_dist_eval(beta_dist_request* r) {
  if (r->mask == 0) r->mask = 1;
  if (!(r->tolerance >= 5.551115123125785e-16)) r->tolerance = 5.551115123125785e-16;
  if (!(r->smallest_scale >= 1.491668147e-154)) r->smallest_scale = 1.491668147e-154;
  if (beta_dist_validate(r) != 0) return 1;
  if (!r->moments_done) {
    double s = r->a + r->b;
    r->mean = r->a / s;
    r->sd = std::sqrt(r->a * r->b / (s * s * (s + 1.0)));
    r->moments_done = 1;
  }
  if (r->mask & 1) return beta_log_cdf(r);
  if (r->mask & 4) return beta_dist_quantile(r);
  if (r->mask & 2) return beta_log_density(r->x, r->a, r->b, &r->log_density);
  return 0;
}
