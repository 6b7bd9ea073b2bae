// The location-scale log-likelihood: values against survreg, the analytic
// gradient and Hessian against differences and against survreg's covariance,
// the response forms, the fixed-parameter reordering and the failures.
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lifedist/loglik.h"
#include "lifedist/np/fixture.h"
#include "numerics/error_families.h"
#include "util/text.h"

namespace {

using np_test::group_case;
using rows_t = std::vector<std::vector<double>>;

struct family_pair {
  family_value_fn value;
  family_derivs_fn derivs;
};
const family_pair kSev{extreme_value_family_value, extreme_value_family_derivs};
const family_pair kNormal{normal_family_value, normal_family_derivs};
const family_pair kLogistic{logistic_family_value, logistic_family_derivs};

const double kD1Time[] = {10, 22, 35, 41, 53, 60, 75, 88, 92, 110};
const int kD1Failed[] = {1, 1, 0, 1, 1, 0, 1, 1, 0, 1};
const double kD1Freq[] = {2, 1, 1, 3, 1, 2, 1, 1, 1, 2};

// A data set as the observation reader stores it (log lifetimes).
struct data_case {
  int32_t form;
  bool freq;
  rows_t rows;
  double exact;  // weighted exact failures
};

data_case d1(bool freq) {
  data_case d{RESPONSE_CENSORED, freq, {}, 0};
  for (int i = 0; i < 10; ++i) {
    std::vector<double> r{std::log(kD1Time[i]), kD1Failed[i] ? 0.0 : 1.0};
    const double w = freq ? kD1Freq[i] : 1.0;
    if (freq) r.push_back(w);
    if (kD1Failed[i]) d.exact += w;
    d.rows.push_back(r);
  }
  return d;
}

data_case d2() {
  const double m = host_missing_value();
  const double l[] = {1, 2, 4, 3, 0.5}, u[] = {3, 5, 6, m, 2};
  data_case d{RESPONSE_INTERVAL, false, {}, 0};
  for (int i = 0; i < 5; ++i) d.rows.push_back({std::log(l[i]), is_missing_value(u[i]) ? m : std::log(u[i])});
  return d;
}

// Inspections (time, failing, inspected): one unit withdrawn after the second
// and after the third inspection, nine surviving the last.
data_case readout() {
  data_case d{RESPONSE_READOUT, true, {}, 0};
  const double t[] = {2, 4, 6, 8}, f[] = {3, 2, 3, 1}, n[] = {20, 17, 14, 10};
  for (int i = 0; i < 4; ++i) d.rows.push_back({std::log(t[i]), f[i], n[i]});
  return d;
}

void load(group_case& c, const data_case& d, const family_pair& fam, int32_t rows_per_block = 0) {
  c.ctx.response_form = d.form;
  c.ctx.freq_count = d.freq ? 1 : 0;
  c.ctx.nenter_count = d.form == RESPONSE_READOUT ? 1 : 0;
  c.set_rows(d.rows, rows_per_block);
  c.g.exact_failures = d.exact;
  c.ctx.current_group = &c.g;
  dist_fit_state& f = c.ctx.fit;
  f.count = f.free_count = 2;
  f.status[0] = f.status[1] = '1';
  f.family_value = fam.value;
  f.family_derivs = fam.derivs;
}

double value_at(group_case& c, double mu, double sigma) {
  c.ctx.fit.parameters[0] = mu;
  c.ctx.fit.parameters[1] = sigma;
  EXPECT_EQ(location_scale_log_likelihood(&c.ctx, 0), 0);
  return c.ctx.fit.log_likelihood;
}

void derivs_at(group_case& c, double mu, double sigma) {
  c.ctx.fit.parameters[0] = mu;
  c.ctx.fit.parameters[1] = sigma;
  EXPECT_EQ(location_scale_log_likelihood(&c.ctx, 1), 0);
}

struct reference_case {
  const char* name;
  data_case (*data)();  // called with a host in place (missing values need one)
  family_pair family;
  double mu, sigma, ll;
  double var_mu, cov, var_sigma;  // survreg's covariance in (mu, sigma)
};

data_case d1_plain() { return d1(false); }
data_case d1_freq() { return d1(true); }

std::vector<reference_case> references() {
  return {
      {"D1 Weibull", d1_plain, kSev, 4.3707343042, 0.563536641296, -10.1230179329, 0.0453800032613,
       0.000628106651007, 0.0319349057909},
      {"D1 lognormal", d1_plain, kNormal, 4.08928030523, 0.857153850625, -10.8912462775, 0.0867679641403,
       0.014306538638, 0.0545788505281},
      {"D1 loglogistic", d1_plain, kLogistic, 4.15444712066, 0.47956806287, -10.8358400829, 0.0757203148845,
       0.00230556247478, 0.0230118484563},
      {"D1 Weibull FREQ", d1_freq, kSev, 4.31786341469, 0.609845689717, -16.2077184604, 0.0338340511469,
       -0.000746076804299, 0.0232990803756},
      {"D2 Weibull", d2, kSev, 1.281945699, 0.412922157, -4.87164995, 0.0511566501393, -0.00554678120822,
       0.0376446425262},
      {"readout Weibull", readout, kSev, 2.52699763328, 0.998370710168, -25.5236019245, 0.17003475154,
       0.0920559610042, 0.143510500033},
  };
}

// At survreg's estimates: its log-likelihood, a vanishing gradient, and a
// Hessian whose inverse is survreg's covariance. Spilled rows (a row store
// read in blocks of three) give the same numbers.
TEST(LocationScaleLogLikelihood, MatchesSurvregAtItsEstimates) {
  for (const auto& rc : references()) {
    for (int32_t block : {0, 3}) {
      SCOPED_TRACE(std::string(rc.name) + (block ? " spilled" : ""));
      group_case c;
      load(c, rc.data(), rc.family, block);
      EXPECT_NEAR(value_at(c, rc.mu, rc.sigma), rc.ll, 1e-9 * std::fabs(rc.ll));
      derivs_at(c, rc.mu, rc.sigma);
      const double* g = c.ctx.fit.gradient;
      const double* h = c.ctx.fit.hessian;
      EXPECT_NEAR(g[0], 0, 1e-7);
      EXPECT_NEAR(g[1], 0, 1e-7);
      const double det = h[0] * h[2] - h[1] * h[1];
      EXPECT_NEAR(h[2] / det, rc.var_mu, 1e-6 * rc.var_mu);
      EXPECT_NEAR(-h[1] / det, rc.cov, 1e-6 * std::fabs(rc.var_mu));
      EXPECT_NEAR(h[0] / det, rc.var_sigma, 1e-6 * rc.var_sigma);
    }
  }
}

// Away from the estimates the analytic gradient and Hessian of -LL agree
// with central differences, for every family and response form, and at
// sigma = 1 (where nothing is rescaled) and in the percentile form.
TEST(LocationScaleLogLikelihood, DerivativesMatchCentralDifferences) {
  for (const auto& rc : references()) {
    for (double sigma : {rc.sigma * 1.4, 1.0}) {
      for (double zp : {0.0, -2.25036732}) {
        SCOPED_TRACE(std::string(rc.name) + " sigma " + std::to_string(sigma) + " zp " + std::to_string(zp));
        group_case c;
        load(c, rc.data(), rc.family);
        c.g.percentile_offset = zp;
        const double mu = rc.mu + 0.3, e = 1e-5;
        derivs_at(c, mu, sigma);
        const double g0 = c.ctx.fit.gradient[0], g1 = c.ctx.fit.gradient[1];
        const double h00 = c.ctx.fit.hessian[0], h10 = c.ctx.fit.hessian[1], h11 = c.ctx.fit.hessian[2];
        const double dmu = -(value_at(c, mu + e, sigma) - value_at(c, mu - e, sigma)) / (2 * e);
        const double dsg = -(value_at(c, mu, sigma + e) - value_at(c, mu, sigma - e)) / (2 * e);
        EXPECT_NEAR(g0, dmu, 1e-6 * (1 + std::fabs(dmu)));
        EXPECT_NEAR(g1, dsg, 1e-6 * (1 + std::fabs(dsg)));
        if (zp != 0) {
          // mu is then the percentile x_p = location + z_p sigma.
          const double ll = value_at(c, mu, sigma);
          c.g.percentile_offset = 0;
          EXPECT_NEAR(ll, value_at(c, mu - zp * sigma, sigma), 1e-12 * std::fabs(ll));
          c.g.percentile_offset = zp;
        }
        derivs_at(c, mu + e, sigma);
        const double gp0 = c.ctx.fit.gradient[0], gp1 = c.ctx.fit.gradient[1];
        derivs_at(c, mu - e, sigma);
        EXPECT_NEAR(h00, (gp0 - c.ctx.fit.gradient[0]) / (2 * e), 1e-6 * (1 + std::fabs(h00)));
        EXPECT_NEAR(h10, (gp1 - c.ctx.fit.gradient[1]) / (2 * e), 1e-6 * (1 + std::fabs(h10)));
        derivs_at(c, mu, sigma + e);
        const double gs1 = c.ctx.fit.gradient[1];
        derivs_at(c, mu, sigma - e);
        EXPECT_NEAR(h11, (gs1 - c.ctx.fit.gradient[1]) / (2 * e), 1e-6 * (1 + std::fabs(h11)));
      }
    }
  }
}

// Smallest extreme value terms written out: the interval rows that are not
// intervals, and the readout withdrawals.
double sev_exact(double z, double s) { return z - std::exp(z) - std::log(s); }
double sev_right(double z) { return -std::exp(z); }
double sev_left(double z) { return std::log(-std::expm1(-std::exp(z))); }
double sev_between(double a, double b) { return std::log(std::exp(-std::exp(a)) - std::exp(-std::exp(b))); }

TEST(LocationScaleLogLikelihood, ResponseFormsGiveTheirTerms) {
  const double mu = 1.2, s = 0.7;
  auto z = [&](double t) { return (t - mu) / s; };
  {
    SCOPED_TRACE("interval: equal ends exact, missing left end left-censored");
    group_case c;
    const double m = c.missing;
    load(c, {RESPONSE_INTERVAL, false, {{0.8, 0.8}, {m, 1.5}, {0.9, 0.4}}, 2}, kSev);
    EXPECT_NEAR(value_at(c, mu, s), sev_exact(z(0.8), s) + sev_left(z(1.5)) + sev_exact(z(0.9), s), 1e-13);
  }
  {
    SCOPED_TRACE("readout: no withdrawal, then three withdrawn, then survivors");
    group_case c;
    load(c, {RESPONSE_READOUT, true, {{0.5, 2, 10}, {1.0, 1, 8}, {1.5, 1, 4}}, 0}, kSev);
    const double want = 2 * sev_left(z(0.5)) + sev_between(z(0.5), z(1.0)) + sev_between(z(1.0), z(1.5)) +
                        3 * sev_right(z(1.0)) + 3 * sev_right(z(1.5));
    EXPECT_NEAR(value_at(c, mu, s), want, 1e-12);
  }
  {
    SCOPED_TRACE("FMODE COMBINE: rows of another mode are right-censored");
    group_case c;
    c.ctx.fmode.variable_count = 1;
    c.ctx.fmode.mode = FMODE_COMBINE;
    load(c, {RESPONSE_CENSORED, false, {{0.6, 0, 1}, {0.9, 0, 2.7}, {1.3, 1, 1}}, 1}, kSev);
    c.ctx.fit.current_mode = 1;
    EXPECT_NEAR(value_at(c, mu, s), sev_exact(z(0.6), s) + sev_right(z(0.9)) + sev_right(z(1.3)), 1e-13);
  }
}

// A fixed location ('C', '1'): the parameters arrive and leave in the
// optimizer's order (scale first), and so do the gradient and Hessian.
TEST(LocationScaleLogLikelihood, FixedLocationKeepsTheOptimizersOrder) {
  group_case c;  // one host session at a time
  load(c, d1(false), kSev);
  derivs_at(c, 4.1, 0.8);
  const dist_fit_state nat = c.ctx.fit;
  const double ll = value_at(c, 4.1, 0.8);
  dist_fit_state& f = c.ctx.fit;
  f.status[0] = 'C';
  f.free_count = 1;
  f.parameters[0] = 0.8;
  f.parameters[1] = 4.1;
  ASSERT_EQ(location_scale_log_likelihood(&c.ctx, 1), 0);
  EXPECT_EQ(f.parameters[0], 0.8);
  EXPECT_EQ(f.parameters[1], 4.1);
  EXPECT_EQ(f.gradient[0], nat.gradient[1]);
  EXPECT_EQ(f.gradient[1], nat.gradient[0]);
  EXPECT_EQ(f.hessian[0], nat.hessian[2]);
  EXPECT_EQ(f.hessian[1], nat.hessian[1]);
  EXPECT_EQ(f.hessian[2], nat.hessian[0]);
  f.log_likelihood = 0;
  ASSERT_EQ(location_scale_log_likelihood(&c.ctx, 0), 0);
  EXPECT_EQ(f.log_likelihood, ll);
}

TEST(PackedReordering, SwapsRowsAndColumnsAndIsItsOwnInverse) {
  // Symmetric 3 x 3: (i, j) holds 10 i + j for j <= i.
  double p[6] = {0, 10, 11, 20, 21, 22}, v[3] = {1, 2, 3};
  reorder_by_mask_packed(v, "C11", 3, p);  // entry 0 moves to the end
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 1);
  const double want[6] = {22, 21, 11, 20, 10, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], want[i]) << i;
  reorder_by_mask_packed(v, "C11", 3, p);
  const double back[6] = {0, 10, 11, 20, 21, 22};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], back[i]) << i;
  EXPECT_EQ(v[0], 1);
}

int failing_value(int32_t, const double*, const family_params*, double* out) {
  *out = kFamilyResidualFailure;
  return 1;
}
int failing_derivs(int32_t, const double*, const family_params*, family_deriv_record*) { return 1; }

TEST(LocationScaleLogLikelihood, FailuresAreReported) {
  {
    SCOPED_TRACE("a scale below the guard: -DBL_MAX in both modes, nothing evaluated");
    group_case c;
    load(c, d1(false), {failing_value, failing_derivs});
    EXPECT_EQ(value_at(c, 4, 1e-155), -DBL_MAX);
    c.ctx.fit.log_likelihood = 0;
    derivs_at(c, 4, 1e-155);
    EXPECT_EQ(c.ctx.fit.log_likelihood, -DBL_MAX);
    EXPECT_FALSE(c.logged("510/913"));
  }
  {
    SCOPED_TRACE("a failing value: -DBL_MAX, status 0");
    group_case c;
    load(c, d1(false), {failing_value, failing_derivs});
    EXPECT_EQ(value_at(c, 4, 0.5), -DBL_MAX);
    EXPECT_EQ(c.host.session().step_status(), 0);
  }
  {
    SCOPED_TRACE("failing derivatives end the step");
    group_case c;
    load(c, d1(false), {failing_value, failing_derivs});
    c.ctx.fit.parameters[0] = 4;
    c.ctx.fit.parameters[1] = 0.5;
    EXPECT_EQ(location_scale_log_likelihood(&c.ctx, 1), 1008);
    EXPECT_TRUE(c.logged("510/913"));
    EXPECT_EQ(c.host.session().step_status(), 1008);
  }
  {
    SCOPED_TRACE("an unreadable row store");
    group_case c;
    load(c, d1(false), kSev, 4);
    c.g.rows_stored = 12;  // two rows more than the store holds
    c.ctx.fit.parameters[0] = 4;
    c.ctx.fit.parameters[1] = 0.5;
    EXPECT_EQ(location_scale_log_likelihood(&c.ctx, 0), 1020);
    EXPECT_TRUE(c.logged("510/22"));
  }
}

// The same family behind other pointers: the likelihood then goes row by row
// through the callbacks instead of its closed form for the extreme-value family.
int sev_value_per_row(int32_t type, const double* z, const family_params* p, double* out) {
  return extreme_value_family_value(type, z, p, out);
}
int sev_derivs_per_row(int32_t type, const double* z, const family_params* p, family_deriv_record* out) {
  return extreme_value_family_derivs(type, z, p, out);
}

// Censored rows of 9 units (odd: the last pair has one row) with FREQ and a
// failure-mode column; the closed form and the callbacks agree to 1e-12 in
// value, gradient and Hessian, in memory, from a row store, in the
// percentile form and for other-mode rows taken as censored.
TEST(LocationScaleLogLikelihood, ClosedFormWeibullPassMatchesTheFamilyCallbacks) {
  struct variant {
    const char* name;
    bool freq, modes;
    int32_t block;
    double offset;
  };
  const variant kVariants[] = {
      {"plain", false, false, 0, 0},           {"FREQ", true, false, 0, 0},
      {"row store in blocks of 4", true, false, 4, 0}, {"percentile form", false, false, 0, -2.25},
      {"other-mode rows", true, true, 0, 0},
  };
  auto rows_of = [](const variant& v) {
    data_case d{RESPONSE_CENSORED, v.freq, {}, 0};
    for (int i = 0; i < 9; ++i) {
      std::vector<double> r{std::log(kD1Time[i]), kD1Failed[i] ? 0.0 : 1.0};
      if (v.freq) r.push_back(kD1Freq[i]);
      if (v.modes) r.push_back(i % 3 == 0 ? 2 : 1);
      const bool exact = kD1Failed[i] && (!v.modes || i % 3 != 0);
      if (exact) d.exact += v.freq ? kD1Freq[i] : 1.0;
      d.rows.push_back(r);
    }
    return d;
  };
  struct result {
    double ll, g[2], h[3];
  };
  auto evaluate = [&](const variant& v, const family_pair& fam, double mu, double sigma) {
    group_case c;
    load(c, rows_of(v), fam, v.block);
    if (v.modes) {
      c.ctx.fmode.variable_count = 1;
      c.ctx.fmode.mode = FMODE_COMBINE;
      c.ctx.fit.current_mode = 1;
    }
    c.g.percentile_offset = v.offset;
    result r{value_at(c, mu, sigma), {}, {}};
    derivs_at(c, mu, sigma);
    for (int i = 0; i < 2; ++i) r.g[i] = c.ctx.fit.gradient[i];
    for (int i = 0; i < 3; ++i) r.h[i] = c.ctx.fit.hessian[i];
    return r;
  };
  // Relative, with a floor of 1: near the maximum a gradient entry is a small
  // difference of sums of order 1.
  auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(b), 1.0); };
  for (const variant& v : kVariants)
    for (const double sigma : {0.3, 0.56, 2.0}) {
      SCOPED_TRACE(std::string(v.name) + " sigma " + std::to_string(sigma));
      const result a = evaluate(v, kSev, 4.2, sigma);
      const result b = evaluate(v, {sev_value_per_row, sev_derivs_per_row}, 4.2, sigma);
      EXPECT_PRED2(close, a.ll, b.ll);
      for (int i = 0; i < 2; ++i) EXPECT_PRED2(close, a.g[i], b.g[i]) << i;
      for (int i = 0; i < 3; ++i) EXPECT_PRED2(close, a.h[i], b.h[i]) << i;
    }
  {
    SCOPED_TRACE("a derivative call at the point just evaluated reuses its pass, and only there");
    const variant v{"FREQ", true, false, 0, 0};
    // One fixture at a time: a second one resets the session the first one's
    // pools live in. The fresh passes go first and their results are kept.
    result at56{}, at30{};
    {
      group_case fresh;
      load(fresh, rows_of(v), kSev);
      derivs_at(fresh, 4.2, 0.56);
      for (int i = 0; i < 2; ++i) at56.g[i] = fresh.ctx.fit.gradient[i];
      for (int i = 0; i < 3; ++i) at56.h[i] = fresh.ctx.fit.hessian[i];
      derivs_at(fresh, 4.2, 0.3);
      for (int i = 0; i < 3; ++i) at30.h[i] = fresh.ctx.fit.hessian[i];
    }
    group_case kept;
    load(kept, rows_of(v), kSev);
    value_at(kept, 4.2, 0.56);
    const int64_t after_value = kept.ctx.fit.row_passes;
    derivs_at(kept, 4.2, 0.56);
    EXPECT_EQ(kept.ctx.fit.row_passes, after_value);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(kept.ctx.fit.gradient[i], at56.g[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kept.ctx.fit.hessian[i], at56.h[i]) << i;
    // Another scale, another mode or another percentile offset is a new pass.
    value_at(kept, 4.2, 0.56);
    derivs_at(kept, 4.2, 0.3);
    EXPECT_EQ(kept.ctx.fit.row_passes, after_value + 1);
    EXPECT_EQ(kept.ctx.fit.hessian[2], at30.h[2]);
    kept.ctx.fit.current_mode = 7;
    derivs_at(kept, 4.2, 0.3);
    kept.g.percentile_offset = 0.5;
    derivs_at(kept, 4.2, 0.3);
    EXPECT_EQ(kept.ctx.fit.row_passes, after_value + 3);
  }
  {
    SCOPED_TRACE("a residual where the family fails: reported as the callbacks do");
    const variant v{"plain", false, false, 0, 0};
    group_case c;
    load(c, rows_of(v), kSev);
    EXPECT_EQ(value_at(c, -400, 1), -DBL_MAX);
    c.ctx.fit.parameters[0] = -800;
    EXPECT_EQ(location_scale_log_likelihood(&c.ctx, 1), 1008);
    EXPECT_TRUE(c.logged("510/913"));
  }
}

// The closed-form pass's exponential against std::exp wherever the pass uses
// it (|x| < 354): a grid, random points, and the reduction's hardest points
// (halfway between multiples of ln 2, where the remainder is largest) and its
// exact ones, each also a step nearer zero.
TEST(ClosedFormWeibullPass, ExponentialLanesMatchStdExpOverTheirRange) {
  const double kGuard = 354;
  std::vector<double> xs;
  for (int i = -35399; i <= 35399; ++i) xs.push_back(i * 0.01);
  std::mt19937 random(54);
  std::uniform_real_distribution<double> anywhere(-kGuard, kGuard);
  for (int i = 0; i < 20000; ++i) xs.push_back(anywhere(random));
  for (int k = -511; k <= 511; ++k)
    for (const double half : {-0.5, 0.0, 0.5}) {
      const double x = (k + half) * std::log(2.0);
      if (std::fabs(x) >= kGuard) continue;
      xs.push_back(x);
      xs.push_back(std::nextafter(x, 0.0));
    }
  for (const double x : {std::nextafter(kGuard, 0.0), -std::nextafter(kGuard, 0.0), 1e-300, -1e-300, 0.0})
    xs.push_back(x);
  while (xs.size() % 4 != 0) xs.push_back(1);
  double worst = 0, worst_at = 0;
  for (size_t i = 0; i < xs.size(); i += 4) {
    double out[4];
    closed_form_exp(&xs[i], out);
    for (size_t k = 0; k < 4; ++k) {
      const double x = xs[i + k], want = std::exp(x);
      const double ulps = std::fabs(out[k] - want) / (std::nextafter(want, INFINITY) - want);
      if (!(ulps <= worst)) worst = ulps, worst_at = x;
    }
  }
  EXPECT_LE(worst, 4) << "units in the last place at x = " << worst_at;
}

// Rows on either side of the pass's guard (|x| < 354), and past where the
// family itself fails (its value at 354.89, its derivatives at 709.78): the
// pass gives what the callbacks give, status and failure included. A row past
// the guard sends its whole block to the callbacks.
TEST(ClosedFormWeibullPass, RowsPastTheGuardGiveTheFamilysAnswer) {
  struct outcome {
    double ll;
    int32_t derivs_status;
    double g[2], h[3];
  };
  auto evaluate = [](double residual, const family_pair& fam) {
    group_case c;
    data_case d{RESPONSE_CENSORED, false, {}, 0};
    // An exact row at the residual, censored rows around it; mu 0, sigma 1.
    const double rows[][2] = {{residual, 0}, {0.5, 1}, {-1.25, 0}, {residual * 0.5, 1}, {2, 1}};
    for (const auto& r : rows) {
      d.rows.push_back({r[0], r[1]});
      if (r[1] == 0) d.exact += 1;
    }
    load(c, d, fam);
    outcome o{value_at(c, 0, 1), 0, {}, {}};
    c.ctx.fit.parameters[0] = 0;
    c.ctx.fit.parameters[1] = 1;
    o.derivs_status = location_scale_log_likelihood(&c.ctx, 1);
    for (int i = 0; i < 2; ++i) o.g[i] = c.ctx.fit.gradient[i];
    for (int i = 0; i < 3; ++i) o.h[i] = c.ctx.fit.hessian[i];
    return o;
  };
  auto close = [](double a, double b) { return a == b || std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(b), 1.0); };
  for (const double residual : {353.9, -353.9, 354.1, -354.1, 354.5, 355.0, -720.0, 720.0}) {
    SCOPED_TRACE("residual " + std::to_string(residual));
    const outcome a = evaluate(residual, kSev);
    const outcome b = evaluate(residual, {sev_value_per_row, sev_derivs_per_row});
    EXPECT_PRED2(close, a.ll, b.ll);
    ASSERT_EQ(a.derivs_status, b.derivs_status);
    if (b.derivs_status != 0) continue;
    for (int i = 0; i < 2; ++i) EXPECT_PRED2(close, a.g[i], b.g[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_PRED2(close, a.h[i], b.h[i]) << i;
  }
}

}  // namespace

namespace {
int normal_value_per_row(int32_t type, const double* z, const family_params* p, double* out) {
  return normal_family_value(type, z, p, out);
}
int normal_derivs_per_row(int32_t type, const double* z, const family_params* p, family_deriv_record* out) {
  return normal_family_derivs(type, z, p, out);
}
}  // namespace

// The normal family's value pass takes the derivatives along: the derivative
// call at the same point reads no rows and gives, bit for bit, what the
// separate routines give; any other point is a pass of its own.
TEST(LocationScaleLogLikelihood, NormalValuePassKeepsItsDerivatives) {
  struct form_case {
    const char* name;
    data_case (*data)();
    int32_t block;
  };
  const form_case kForms[] = {
      {"censored", d1_plain, 0}, {"censored FREQ", d1_freq, 0}, {"censored from a row store", d1_freq, 4},
      {"interval", d2, 0},       {"readout", readout, 0},
  };
  struct result {
    double ll, g[2], h[3];
    int64_t passes;
  };
  auto evaluate = [&](const form_case& fc, const family_pair& fam, double mu, double sigma) {
    group_case c;
    load(c, fc.data(), fam, fc.block);
    result r{value_at(c, mu, sigma), {}, {}, 0};
    derivs_at(c, mu, sigma);
    for (int i = 0; i < 2; ++i) r.g[i] = c.ctx.fit.gradient[i];
    for (int i = 0; i < 3; ++i) r.h[i] = c.ctx.fit.hessian[i];
    r.passes = c.ctx.fit.row_passes;
    // A value pass after moving the scale, and derivatives back at the first point.
    value_at(c, mu, sigma * 1.5);
    derivs_at(c, mu, sigma);
    EXPECT_EQ(c.ctx.fit.row_passes, r.passes + 2);
    EXPECT_EQ(c.ctx.fit.hessian[2], r.h[2]);
    return r;
  };
  for (const form_case& fc : kForms)
    // Residuals from about -22 to 12: every branch of the censored terms.
    for (const double mu : {1.0, 4.0, 6.0})
      for (const double sigma : {0.3, 0.86, 3.0}) {
        SCOPED_TRACE(std::string(fc.name) + " mu " + std::to_string(mu) + " sigma " + std::to_string(sigma));
        const result a = evaluate(fc, kNormal, mu, sigma);
        const result b = evaluate(fc, {normal_value_per_row, normal_derivs_per_row}, mu, sigma);
        EXPECT_EQ(a.passes, 1);
        EXPECT_EQ(b.passes, 2);
        EXPECT_EQ(a.ll, b.ll);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(a.g[i], b.g[i]) << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(a.h[i], b.h[i]) << i;
      }
}
