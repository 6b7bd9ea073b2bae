// No analysis calls these yet: kept as part of the library's distribution routines.
#include "numerics/noncentral.h"

#include <cmath>

#include "numerics/bessel.h"
#include "numerics/gamma_functions.h"
#include "numerics/log_tails.h"
#include "numerics/log_tails_detail.h"
#include "numerics/normal.h"
#include "numerics/probability.h"
#include "numerics/quadrature.h"

namespace {

constexpr double kBig = 1.3407807929943e154;
constexpr double kHuge = 1.7976931348623157e308;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kMaxQuantileP = 0.9999999894632878;
constexpr double kMinDf = 0.0009765625;  // 2⁻¹⁰
constexpr double kMaxDf = 2147483647.0;
constexpr int kSeriesLimit = 998;

bool bad(double v) { return std::isnan(v); }

// ln(e^a + e^b) that accepts −∞.
double log_add(double a, double b) {
  if (a == -HUGE_VAL) return b;
  if (b == -HUGE_VAL) return a;
  return log_add_exp(a, b);
}

double log_poisson_weight(double j, double mean) { return j * std::log(mean) - mean - log_gamma(j + 1.0); }

// Σⱼ wⱼ·Pⱼ and Σⱼ wⱼ·Qⱼ in logarithms, wⱼ the Poisson(mean) weights and (Pⱼ, Qⱼ) the
// tails of term j, summed outward from the mode of the weights; each direction stops
// when both new contributions are below tol of their sums (every contribution is
// unimodal in j). 0, 1 when a term fails, −1 beyond the term limit.
template <class Tails>
int poisson_mixture_log_tails(double mean, double tol, int limit, Tails tails, double* log_p, double* log_q) {
  double mode = std::floor(mean);
  if (mode > 2147483647.0) return 1;
  double sp = -HUGE_VAL, sq = -HUGE_VAL, ln_tol = std::log(tol);
  int terms = 0;
  for (int dir = 0; dir < 2; ++dir) {
    for (double j = dir == 0 ? mode : mode + 1.0; j >= 0.0; j += dir == 0 ? -1.0 : 1.0) {
      if (++terms > limit) return -1;
      double lp, lq;
      if (tails(j, &lp, &lq) != 0) return 1;
      double w = log_poisson_weight(j, mean);
      double cp = w + lp, cq = w + lq;
      sp = log_add(sp, cp);
      sq = log_add(sq, cq);
      if (cp < ln_tol + sp && cq < ln_tol + sq && (dir == 1 || j < mode)) break;
    }
  }
  if (sp == -HUGE_VAL && sq == -HUGE_VAL) return 1;
  // the smaller sum keeps its relative digits; a sum close to 1 does not, so the
  // larger tail follows from the smaller one
  tails_from_one(sq < sp ? sq : sp, sq >= sp, log_p, log_q);
  return 0;
}

// The gamma tails of x with shape a, from the log-scale routines.
int gamma_tails(double x, double a, double tol, double* lp, double* lq) {
  gamma_dist_request g{};
  g.x = x;
  g.a = a;
  g.tolerance = tol;
  if (gamma_log_cdf(&g) != 0) return 1;
  *lp = g.log_p;
  *lq = g.log_q;
  return 0;
}

// Beta tails at y with shapes a and b, computed from whichever of y and its
// complement e = 1 − y is the smaller (given separately, so neither loses digits).
int beta_tails(double y, double e, double a, double b, double tol, double* lp, double* lq, double* ld) {
  beta_dist_request r{};
  r.tolerance = tol;
  bool flip = e < y;
  r.x = flip ? e : y;
  r.a = flip ? b : a;
  r.b = flip ? a : b;
  if (beta_log_cdf(&r) != 0) return 1;
  *lp = flip ? r.log_q : r.log_p;
  *lq = flip ? r.log_p : r.log_q;
  if (ld) *ld = r.log_density;
  return 0;
}

struct log_density_integrand {
  double (*log_value)(double t, const log_density_integrand* d, int* status);
  double df, df2, noncentrality, x;
  int lower;
  quadrature_request* q;
};

int integrand_from_log(double t, void* user, double* value) {
  auto* d = static_cast<log_density_integrand*>(user);
  if (!(t > 0.0)) {
    *value = 0.0;
    return 0;
  }
  int status = 0;
  double lv = d->log_value(t, d, &status);
  if (status != 0) return 1;
  return scaled_from_log(lv, d->q, value);
}

double ncchisq_log_value(double t, const log_density_integrand* d, int* status) {
  double v = 0;  // left unset by a failed density, which the caller does not read
  *status = ncchisq_log_density(t, d->df, d->noncentrality, &v);
  return v;
}

// The integral of a log-known integrand; ln of it, or status 1.
int integrate_log(quadrature_request& q, log_density_integrand& d, double* out) {
  q.user_data = &d;
  q.integrand = integrand_from_log;
  d.q = &q;
  return integrate_scaled_log(&q, out);
}

// Half the relative width of a peak of spread s seen from distance y0 on the log scale
// of the change of variable.
double peak_step(double spread, double y0) { return 0.5 * std::fmin(1.0, spread / std::fmax(y0, 1e-300)); }

int ncchisq_tails_by_integration(ncchisq_request* r) {
  quadrature_request q{};
  log_density_integrand d{ncchisq_log_value, r->df, 0.0, r->noncentrality, r->x, r->lower_tail, &q};
  q.tolerance = r->tolerance;
  q.max_halvings = 10;
  double x = r->x;
  if (r->lower_tail) {
    q.transform = 3;
    q.lower = 0.0;
    q.upper = x;
    q.centre = 0.999 * x;
    q.initial_step = 0.5;
  } else {
    q.transform = 2;
    q.lower = x;
    q.centre = std::fmax(1.0 + x, r->noncentrality);
    q.initial_step = peak_step(r->spread, q.centre - x);
  }
  r->frame = &q;
  double tail;
  int s = integrate_log(q, d, &tail);
  r->frame = nullptr;
  if (s != 0) return 1;
  tails_from_one(tail, r->lower_tail, &r->log_p, &r->log_q);
  return 0;
}

}  // namespace

int ncchisq_log_density(double x, double df, double lambda, double* out) {
  if (bad(x) || bad(df) || bad(lambda) || x < 0.0 || !(df > 0.0) || lambda < 0.0) return 1;
  if (lambda == 0.0) {
    double g;
    if (gamma_log_density(0.5 * x, 0.5 * df, &g) != 0) return 1;
    *out = std::isnan(g) ? g : g - kLn2;
    return 0;
  }
  if (x == 0.0) {
    *out = df == 2.0 ? -kLn2 - 0.5 * lambda : (df < 2.0 ? kHuge : -kHuge);
    return 0;
  }
  bessel_request b{};
  b.x = std::sqrt(lambda * x);
  b.order = 0.5 * df - 1.0;
  b.mode = 2;
  bessel_i_any_order(&b);
  if (bad(b.result) || b.result <= -kHuge) return 1;
  *out = -kLn2 - 0.5 * (x + lambda) + 0.5 * (0.5 * df - 1.0) * std::log(x / lambda) + b.result;
  return 0;
}

int ncchisq_log_cdf(ncchisq_request* r) {
  double x = r->x, df = r->df, lambda = r->noncentrality;
  if (bad(x) || bad(df) || bad(lambda) || !(x > 0.0) || df < 1e-8 || lambda < 0.0 || std::isinf(df) ||
      std::isinf(lambda))
    return 1;
  if (!(r->tolerance >= 5.551115123125785e-16)) r->tolerance = 5.551115123125785e-16;
  if (!r->moments_done) {
    r->mean = df + lambda;
    r->spread = std::sqrt(2.0 * (df + 2.0 * lambda));
    r->moments_done = 1;
  }
  r->bessel_order = 0.5 * (df - 2.0);
  r->half_order = 0.5 * r->bessel_order;
  r->sqrt_noncentrality = std::sqrt(lambda);
  if (lambda == 0.0) {
    gamma_dist_request g{};
    g.x = 0.5 * x;
    g.a = 0.5 * df;
    g.tolerance = r->tolerance;
    if (gamma_log_cdf(&g) != 0) return 1;
    r->log_p = g.log_p;
    r->log_q = g.log_q;
    r->log_density = g.log_density - kLn2;
    return 0;
  }
  double m = df + lambda, e = (2.0 / 9.0) * (1.0 + lambda / m) / m;
  r->lower_tail = (std::sqrt(x / m) - 1.0 + e) / std::sqrt(e) <= -2.0;
  if (lambda <= 500.0) {
    double tol = r->tolerance;
    int s = poisson_mixture_log_tails(
        0.5 * lambda, tol, kSeriesLimit,
        [&](double j, double* lp, double* lq) { return gamma_tails(0.5 * x, 0.5 * df + j, tol, lp, lq); }, &r->log_p,
        &r->log_q);
    if (s == 0) return 0;
  }
  return ncchisq_tails_by_integration(r);
}

namespace {

int ncchisq_tails_at(double u, void* context, double* log_p, double* log_q) {
  auto* r = static_cast<ncchisq_request*>(context);
  ncchisq_request t = *r;
  t.x = std::exp(u);
  if (!(t.x >= 2.225073858507202e-308) || std::isinf(t.x)) return 1;
  if (ncchisq_log_cdf(&t) != 0) return 1;
  *log_p = t.log_p;
  *log_q = t.log_q;
  return 0;
}

}  // namespace

int ncchisq_quantile(ncchisq_request* r) {
  double p = r->p, df = r->df, lambda = r->noncentrality;
  if (bad(p) || bad(df) || bad(lambda) || !(df > 1e-8) || df > kMaxDf || lambda < 0.0 || std::isinf(lambda) ||
      !(p > 0.0) || p > kMaxQuantileP)
    return 1;
  // two-moment start: b times a central chi-square with (ν + λ)/b degrees of freedom
  double b = 1.0 + lambda / (df + lambda), start;
  if (chisq_quantile(p, (df + lambda) / b, &start) == 0 && start > 0.0 && std::isfinite(start)) {
    start *= b;
  } else {
    start = std::fabs(1.0 - (2.0 / 9.0) * b + normal_quantile(p) * std::sqrt(2.0 * b));
    if (!(start > 0.0)) start = df + lambda;
  }
  return quantile_on_log_scale(ncchisq_tails_at, r, p, start, &r->up_factor, &r->down_factor, 1e-7, 1e-7, &r->x);
}

int ncchisq_eval(ncchisq_request* r) {
  if (!(r->tolerance >= 8.881784197001256e-16)) r->tolerance = 8.881784197001256e-16;
  double floor_x = 2.225073858507202e-308 / r->tolerance;
  if (!(r->smallest_abscissa >= floor_x)) r->smallest_abscissa = floor_x;
  return serve_by_mask(
      r->mask, [&] { return ncchisq_quantile(r); }, [&] { return ncchisq_log_cdf(r); },
      [&] { return ncchisq_log_density(r->x, r->df, r->noncentrality, &r->log_density); });
}

int ncchisq_cdf(double x, double df, double lambda, double* p, double* q) {
  *p = *q = library_missing_value;
  if (bad(x) || bad(df) || bad(lambda) || x < 0.0 || !(df > 0.0) || lambda < 0.0 || std::isinf(lambda)) return 1;
  if (x == 0.0) {
    *p = 0.0;
    *q = 1.0;
    return 0;
  }
  double pp, qq, dens;
  if (lambda == 0.0) {
    if (incomplete_gamma(0.5 * x, 0.5 * df, &pp, &qq, &dens) != 0) return 1;
    *p = pp;
    *q = qq;
    return 0;
  }
  double f = 0.5 * lambda, mode = std::floor(f), sum = 0.0;
  if (mode > 2147483647.0) return 1;
  int terms = 0;
  for (int dir = 0; dir < 2; ++dir) {
    for (double j = dir == 0 ? mode : mode + 1.0; j >= 0.0; j += dir == 0 ? -1.0 : 1.0) {
      if (++terms > kSeriesLimit) return -1;
      if (incomplete_gamma(0.5 * x, 0.5 * df + j, &pp, &qq, &dens) != 0) return 1;
      double t = std::exp(log_poisson_weight(j, f)) * pp;
      sum += t;
      if (t < 1.110223024625157e-16 * sum && (dir == 1 || j < mode)) break;
      if (dir == 1 && t == 0.0 && j > f) break;
    }
  }
  *p = std::fmin(std::fmax(sum, 0.0), 1.0);
  *q = 1.0 - *p;
  return 0;
}

int chisq_quantile_by_request(double p, double df, double* out) {
  if (bad(p) || bad(df) || !(p >= 0.0 && p < 1.0) || !(df > 0.0)) return 1;
  if (p == 0.0) {
    *out = 0.0;
    return 0;
  }
  ncchisq_request r{};
  r.mask = 4;
  r.p = p;
  r.df = df;
  if (ncchisq_eval(&r) != 0) return 1;
  *out = r.x;
  return 0;
}

// ---------------------------------------------------------------------------
// Noncentral F

namespace {

bool ncf_args_ok(double df1, double df2, double lambda) {
  return !bad(df1) && !bad(df2) && !bad(lambda) && df1 > kMinDf && df1 <= kMaxDf && df2 > kMinDf && df2 <= kMaxDf &&
         lambda >= 0.0 && std::isfinite(lambda);
}

// y = ν₁x/(ν₁x + ν₂) and its complement, each without cancellation.
void ncf_beta_point(double x, double df1, double df2, double* y, double* e) {
  double s = df1 * x + df2;
  *y = df1 * x / s;
  *e = df2 / s;
}

double ncf_log_value(double t, const log_density_integrand* d, int* status) {
  double ld, lp, lq;
  if (ncchisq_log_density(t, d->df, d->noncentrality, &ld) != 0 ||
      gamma_tails(t * d->df2 / (2.0 * d->x * d->df), 0.5 * d->df2, 1e-13, &lp, &lq) != 0) {
    *status = 1;
    return 0.0;
  }
  *status = 0;
  // x in the lower tail: P(F ≤ x) through the upper chi-square tail; else Q(F) directly
  return ld + (d->lower ? lq : lp);
}

int ncf_tails_by_integration(ncf_request* r) {
  quadrature_request q{};
  log_density_integrand d{ncf_log_value, r->df1, r->df2, r->noncentrality, r->x, r->lower_tail, &q};
  double m = r->df1 + r->noncentrality;
  q.tolerance = 1.110223024625157e-15;
  q.max_halvings = 10;
  q.transform = 2;
  q.lower = 0.0;
  q.centre = m;
  q.initial_step = peak_step(std::sqrt(2.0 * (r->df1 + 2.0 * r->noncentrality)), m);
  r->frame = &q;
  double v;
  int s = integrate_log(q, d, &v);
  r->frame = nullptr;
  if (s != 0) return 1;
  tails_from_one(v, r->lower_tail, &r->log_p, &r->log_q);
  return 0;
}

// ln P and ln Q of the chi-square with df degrees of freedom and noncentrality λ at y;
// 0 or a status.
int ncchisq_tails(double y, double df, double lambda, double* log_p, double* log_q) {
  ncchisq_request c{};
  c.mask = 1;
  c.x = y;
  c.df = df;
  c.noncentrality = lambda;
  if (ncchisq_eval(&c) != 0) return 1;
  *log_p = c.log_p;
  *log_q = c.log_q;
  return 0;
}

// The F tails in the limit of one huge number of degrees of freedom: the chi-square
// tails at y, where the other chi-square's ratio W to its mean, of relative variance v,
// is taken as 1 (tails exchanged when W divides y). That error grows with the slope of
// the log tail, and far out it is no longer small (x = 2.0002 with 1e6 and 1e10
// degrees of freedom: 25 in ln Q). It is measured by the two-point rule for E T(y W)
// at W = 1 ± √v, and a limit that misses the tolerance on the log scale is refused.
int large_df_limit(double y, double df, double lambda, double v, bool exchanged, double tol, double* log_p,
                   double* log_q) {
  double lp, lq, lp_up, lq_up, lp_down, lq_down;
  const double s = std::sqrt(v);
  if (ncchisq_tails(y, df, lambda, &lp, &lq) != 0 || ncchisq_tails(y * (1.0 + s), df, lambda, &lp_up, &lq_up) != 0 ||
      ncchisq_tails(y * (1.0 - s), df, lambda, &lp_down, &lq_down) != 0)
    return 1;
  auto within = [tol](double centre, double up, double down) {
    return std::fabs(log_add(up, down) - kLn2 - centre) <= tol * std::fmax(1.0, std::fabs(centre));
  };
  if (!within(lp, lp_up, lp_down) || !within(lq, lq_up, lq_down)) return 1;
  *log_p = exchanged ? lq : lp;
  *log_q = exchanged ? lp : lq;
  return 0;
}

}  // namespace

int ncf_log_density(double x, double df1, double df2, double lambda, double* out) {
  if (bad(x) || x < 0.0 || !(df1 > 0.0) || !(df2 > 0.0) || bad(lambda) || lambda < 0.0) return 1;
  double y, e;
  ncf_beta_point(x, df1, df2, &y, &e);
  double a = 0.5 * df1, b = 0.5 * df2, k = df2 / df1;
  if (x == 0.0) {
    double bd;
    if (beta_log_density(0.0, a, b, &bd) != 0) return 1;
    *out = std::isnan(bd) ? bd : bd - std::log(k) - lambda * 0.5;
    return 0;
  }
  double jac = std::log(k) - 2.0 * std::log(x + k);
  double ly = std::log(y), le = std::log(e);
  auto beta_ld = [&](double aa) { return (aa - 1.0) * ly + (b - 1.0) * le - log_beta(aa, b); };
  if (lambda == 0.0) {
    *out = beta_ld(a) + jac;
    return 0;
  }
  // Poisson(λ/2) mixture of beta densities with shapes a + j and b, from its peak:
  // the ratio of neighbouring terms, l(a + b − 1 + n)/(n(a − 1 + n)), passes 1 at the
  // positive root of n² + (a − 1 − l)n − l(a + b − 1) = 0. (Started anywhere else, the
  // relative terms grow from 1 and their sum overflows for large λ.)
  double l = y * lambda / 2.0, mh = (a - 1.0 - l) / 2.0, cl = l * (a + b - 1.0);
  double rad = mh * mh + cl;
  double root = rad > 0.0 ? (mh <= 0.0 ? std::sqrt(rad) - mh : cl / (std::sqrt(rad) + mh)) : 0.0;
  double peak = std::fmax(0.0, std::floor(root));
  double d = lambda / 2.0;
  double anchor = log_poisson_weight(peak, d) + beta_ld(a + peak);
  if (!std::isfinite(anchor)) return 1;
  double sum = 0.0, term = 1.0;
  int n_terms = 0;
  for (double n = peak; n >= 1.0; n -= 1.0) {
    term *= (a - 1.0 + n) * n / ((a + b - 1.0 + n) * l);
    sum += term;
    if (++n_terms > 1000) return 1;
    if (term <= 1.110223024625157e-16 * (1.0 + sum)) break;
  }
  term = 1.0;
  for (double n = peak + 1.0;; n += 1.0) {
    term *= (a + b - 1.0 + n) * (l / n) / (a - 1.0 + n);
    sum += term;
    if (++n_terms > 1000) return 1;
    if (term <= 1.110223024625157e-16 * (1.0 + sum)) break;
  }
  if (!std::isfinite(sum)) return 1;
  *out = anchor + jac + log1p_function(sum);
  return 0;
}

int ncf_log_cdf(ncf_request* r) {
  double x = r->x, df1 = r->df1, df2 = r->df2, lambda = r->noncentrality;
  if (!ncf_args_ok(df1, df2, lambda) || bad(x) || x < 0.0) return 1;
  if (!(r->tolerance >= 5.551115123125785e-16)) r->tolerance = 5.551115123125785e-16;
  if (!r->moments_done) {
    r->mean = library_missing_value;
    r->spread = library_missing_value;
    if (df2 > 2.000000010536712) r->mean = df2 * (df1 + lambda) / (df1 * (df2 - 2.0));
    if (df2 > 4.000000010536712)
      r->spread = r->mean * std::sqrt(2.0) *
                  std::sqrt(((df1 + 2.0 * lambda) * (df2 - 2.0) / ((df1 + lambda) * (df1 + lambda)) + 1.0) /
                            (df2 - 4.0));
    r->moments_done = 1;
  }
  if (x == 0.0) {
    r->log_p = -kHuge;
    r->log_q = 0.0;
    r->log_density = df1 < 2.0 ? kHuge : (df1 == 2.0 ? 0.0 : -kHuge);
    return 0;
  }
  if (std::isinf(x)) {
    r->log_p = 0.0;
    r->log_q = -kHuge;
    r->log_density = -kHuge;
    return 0;
  }
  double y, e;
  ncf_beta_point(x, df1, df2, &y, &e);
  double a = 0.5 * df1, b = 0.5 * df2, tol = r->tolerance;
  r->ratio = df2 / (2.0 * x * df1);
  r->half_df1_m1 = a - 1.0;
  r->quarter_df1_m1 = 0.5 * (a - 1.0);
  r->half_df2 = b;
  r->half_df2_m1 = b - 1.0;
  r->sqrt_noncentrality = std::sqrt(lambda);
  r->log_gamma_half_df2 = log_gamma(b);
  r->log_noncentrality = lambda > 0.0 ? std::log(lambda) : -kHuge;
  if (lambda == 0.0) {
    double ld;
    if (beta_tails(y, e, a, b, tol, &r->log_p, &r->log_q, &ld) != 0) return 1;
    double k = df2 / df1;
    r->log_density = ld + std::log(k) - 2.0 * std::log(x + k);
    return 0;
  }
  double k3 = std::cbrt(x * df1 / (df1 + lambda));
  double g = (2.0 / 9.0) * (df1 + 2.0 * lambda) / ((df1 + lambda) * (df1 + lambda));
  double c2 = 2.0 / (9.0 * df2);
  r->lower_tail = ((1.0 - c2) * k3 - 1.0 + g) / std::sqrt(k3 * k3 * c2 + g) <= -2.0;
  if (lambda <= 500.0) {
    int s = poisson_mixture_log_tails(
        0.5 * lambda, tol, 1000,
        [&](double j, double* lp, double* lq) { return beta_tails(y, e, a + j, b, tol, lp, lq, nullptr); },
        &r->log_p, &r->log_q);
    if (s == 0) return 0;
  }
  return ncf_tails_by_integration(r);
}

namespace {

int ncf_tails_at(double u, void* context, double* log_p, double* log_q) {
  auto* r = static_cast<ncf_request*>(context);
  ncf_request t = *r;
  t.x = std::exp(u);
  if (!(t.x > 0.0) || std::isinf(t.x)) return 1;
  if (ncf_log_cdf(&t) != 0) return 1;
  *log_p = t.log_p;
  *log_q = t.log_q;
  return 0;
}

}  // namespace

int ncf_quantile(ncf_request* r) {
  double p = r->p;
  if (!ncf_args_ok(r->df1, r->df2, r->noncentrality) || bad(p) || !(p > 0.0) || p > kMaxQuantileP) return 1;
  double start;
  if (f_quantile(p, r->df1, r->df2, r->noncentrality, &start) != 0 || !(start > 0.0) || !std::isfinite(start))
    start = (r->df1 + r->noncentrality) / r->df1;
  double tol = std::fmax(r->quantile_tolerance, 1.053671212772351e-8);
  return quantile_on_log_scale(ncf_tails_at, r, p, start, &r->up_factor, &r->down_factor, tol, 0.0, &r->x);
}

int ncf_eval(ncf_request* r) {
  if (!(r->tolerance >= 8.881784197001256e-16)) r->tolerance = 8.881784197001256e-16;
  r->floor_x = 1.110223024625157e-16;
  if (!(r->quantile_tolerance >= 1.053671212772351e-8)) r->quantile_tolerance = 1.053671212772351e-8;
  return serve_by_mask(
      r->mask, [&] { return ncf_quantile(r); }, [&] { return ncf_log_cdf(r); },
      [&] { return ncf_log_density(r->x, r->df1, r->df2, r->noncentrality, &r->log_density); });
}

int ncf_log_cdf_simple(double x, double df1, double df2, double lambda, double* log_p, double* log_q) {
  if (bad(x) || bad(df1) || bad(df2) || bad(lambda) || x < 0.0 || !(df1 > 0.0) || !(df2 > 0.0) || lambda < 0.0)
    return 1234567;
  if (x == 0.0) {
    *log_q = 0.0;
    *log_p = -kBig;
    return 0;
  }
  ncf_request r{};
  r.mask = 1;
  r.x = x;
  r.df1 = df1;
  r.df2 = df2;
  r.noncentrality = lambda;
  r.tolerance = 1.053671212772351e-8;
  if (ncf_eval(&r) == 0) {
    *log_p = r.log_p;
    *log_q = r.log_q;
    return 0;
  }
  // Beyond 10^7 degrees of freedom one of the two chi-squares is close to its mean:
  // ν₂ → ∞ leaves χ²(ν₁, λ)/ν₁, ν₁ → ∞ leaves (1 + λ/ν₁)·ν₂/χ²(ν₂). No approximation
  // short of the tolerance, nor one that drops λ, is returned as a result.
  const double tol = 1.053671212772351e-8;
  if (df2 > 1e7 && df1 < 1e7) return large_df_limit(x * df1, df1, lambda, 2.0 / df2, false, tol, log_p, log_q);
  if (df1 > 1e7 && df2 < 1e7) {
    const double v = 2.0 * (df1 + 2.0 * lambda) / ((df1 + lambda) * (df1 + lambda));
    return large_df_limit(df2 * (1.0 + lambda / df1) / x, df2, 0.0, v, true, tol, log_p, log_q);
  }
  return 1;
}
