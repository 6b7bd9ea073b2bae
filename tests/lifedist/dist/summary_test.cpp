// Summaries, covariance, convergence status, and the Wald and
// likelihood-ratio limits of a fit, against survreg (the table of
// fit_test.cpp's script), closed forms and R's profile limits.
#include <cmath>
#include <string>

#include "data.h"
#include "lifedist/dist_fit.h"
#include "lifedist/std_quantiles.h"
#include "numerics/optimizer.h"
#include "util/text.h"

namespace {

using namespace dist_test;

// Checks fitted distributions by loading a small data set into a fresh context, running the whole
// fit through summarize, and reading the results from the context and from the group's dist_fit.
// Some tests then call the percentile and survival functions directly; these work from the
// estimates and covariance the fit left behind, so summarize has to come first. The last test
// needs no fit and calls the standardized quantile rules alone. The tolerance here scales with the
// second value, the expected one, so the argument order matters and an expected 0 leaves
// practically no room.
bool near_rel(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::fmax(std::fabs(b), 1e-300); }

// A failed ASSERT leaves this helper but not the test that called it, so the checks after the call
// still run on whatever the fit left.
void summarize(np_test::group_case& c) { ASSERT_EQ(fit_and_summarize_distribution(&c.ctx, &c.g), 0); }

TEST(DistributionSummaries, CovarianceAndPercentileErrorsMatchSurvreg) {
  struct ref {
    const char* dist;
    bool freq;
    double var_mu, cov, var_sigma, se10, se50;
  };
  // The exponential has its scale held at 1: the variance of mu is 1/7 for the seven failures of
  // D1, and both percentiles have the same error sqrt(1/7) = 0.378, because the scale adds
  // nothing.
  const ref refs[] = {
      {"Weibull", false, 0.0453800032613, 0.000628106651007, 0.0319349057909, 0.451969373188, 0.221832043917},
      {"lognormal", true, 0.0599950429862, 0.00861431708612, 0.0373902857612, 0.315157910578, 0.244938855607},
      {"logistic", false, 177.026144341, 10.8084548858, 44.3955184847, 18.5435012472, 13.3051172239},
      {"lognormal10", false, 0.0163654529628, 0.00269838053087, 0.0102942096191, 0.162345840346, 0.127927530121},
      {"exponential", false, 0.142857142857, 0, 0, 0.377964473009, 0.377964473009},
  };
  for (const ref& r : refs) {
    SCOPED_TRACE(r.dist);
    np_test::group_case c;
    load(c, d1(r.freq), distribution(r.dist));
    summarize(c);
    // The covariance is a packed lower triangle: var(mu), cov(mu, sigma), var(sigma).
    const double* V = c.ctx.analysis.estimates.covariance;
    EXPECT_PRED3(near_rel, V[0], r.var_mu, 1e-6);
    // The tolerance is taken from var(mu) here and for var(sigma), since both expected values are
    // 0 for the exponential and a relative check would demand an exact match.
    EXPECT_NEAR(V[1], r.cov, 1e-6 * r.var_mu);
    EXPECT_NEAR(V[2], r.var_sigma, 1e-6 * r.var_mu);
    EXPECT_EQ(c.ctx.convergence_status, 0);
    EXPECT_PRED3(near_rel, c.ctx.analysis.estimates.std_errors[0], std::sqrt(r.var_mu), 1e-6);
    // The error of a percentile is sqrt(var_mu + 2 w cov + w^2 var_sigma) with w the standardized
    // quantile. For the Weibull at 0.1, w = -2.2504 gives sqrt(0.04538 - 0.00283 + 0.16172) =
    // 0.452.
    for (auto [p, se] : {std::pair{0.1, r.se10}, std::pair{0.5, r.se50}}) {
      curve_point pt{};
      // The value goes into the point first because the limits are laid around it. Value, error
      // and limits are all on the scale of the fit, which is the log lifetime for the Weibull.
      fitted_quantile(&c.ctx, p, &pt.value);
      percentile_estimate_with_limits(&c.ctx, p, &pt);
      EXPECT_PRED3(near_rel, pt.std_err, se, 1e-6);
      EXPECT_NEAR(pt.upper - pt.value, 1.959963984540054 * se, 1e-5 * se);
    }
  }
}

TEST(DistributionSummaries, ClosedFormsWithGivenParameters) {
  struct summary_case {
    const char* dist;
    double mu, sigma, threshold;
    double mean, mode, sd, median;  // NAN: missing
  };
  const double e = std::exp(1.0);
  // The Weibull mean is exp(mu) Gamma(1 + sigma) and its mode exp(mu) (1 - sigma)^sigma, so sigma
  // 0.5 gives 2.409 and 1.922. A loglogistic mean exists for sigma below 1 and a standard
  // deviation for sigma below 0.5, hence the missing entries at 0.6 and 1.2. The extreme value
  // mean needs Euler's constant as 0.5772: more digits would move it by about 3e-5, far beyond the
  // tolerance. A threshold shifts mean, mode and median but not the standard deviation.
  const summary_case cases[] = {
      {"Weibull", 1, 1, 0, e, 0, e, e * std::log(2.0)},
      // The gamma-function values from R (tests/reference/lifedist_summaries.R).
      {"Weibull", 1, 0.5, 0, 2.4090145473493609, 1.9221155140795585, 1.2592477951498675, 2.2631180707097558},
      {"loglogistic", 1, 0.6, 0, 5.3875247641055992, 1.1832008884813199, NAN, e},
      {"loglogistic", 1, 0.3, 0, 3.1667076027017567, 2.2575682478959114, 2.1486678723414303, e},
      {"loglogistic", 1, 1.2, 0, NAN, 0, NAN, e},
      {"exponential", 1, 1, 5, e + 5, 5, e, e * std::log(2.0) + 5},
      {"extreme value", 10, 2, 0, 10 - 0.5772 * 2, 10, 2 * M_PI / std::sqrt(6.0), 10 + 2 * std::log(std::log(2.0))},
      {"lognormal", 1, 0.5, 0, std::exp(1.125), std::exp(0.75), std::exp(1.25) * std::sqrt(1 - std::exp(-0.25)), e},
      {"lognormal10", 1, 0.5, 0, std::pow(10.0, 1 + std::log(10.0) / 8), std::pow(10.0, 1 - std::log(10.0) / 4),
       std::pow(10.0, 1 + std::log(10.0) / 4) * std::sqrt(1 - std::exp(-std::log(10.0) * std::log(10.0) / 4)), 10},
  };
  for (const summary_case& k : cases) {
    SCOPED_TRACE(std::string(k.dist) + " sigma " + std::to_string(k.sigma));
    np_test::group_case c;
    load(c, d1(false), distribution(k.dist));
    // With both parameters marked fixed, the values stored in the group are taken as they are and
    // the data do not affect the expected summaries.
    c.ctx.fit.status[0] = c.ctx.fit.status[1] = 'C';
    c.g.parameters[0] = k.mu;
    c.g.parameters[1] = k.sigma;
    c.ctx.threshold_in_force = k.threshold != 0;
    c.ctx.threshold = k.threshold;
    summarize(c);
    EXPECT_EQ(c.ctx.fit_method_code, FIT_ALL_FIXED);
    const dist_group_fit* r = c.g.dist_fit;
    const std::pair<double, double> got[] = {
        {r->mean.value, k.mean}, {r->mode.value, k.mode}, {r->std_dev.value, k.sd}, {r->median.value, k.median}};
    for (auto [v, want] : got) {
      // NAN is just this table's marker; the code under test returns the host's missing value,
      // which needs its own predicate.
      if (std::isnan(want))
        EXPECT_TRUE(is_missing_value(v)) << v;
      else
        EXPECT_NEAR(v, want, 1e-13 * std::fmax(1, std::fabs(want)));
    }
  }
}

TEST(DistributionSummaries, ConvergenceStatusOfFailedAndPoorFits) {
  struct status_case {
    const char* name;
    bool constructed;  // else D1
    data_case data;
    // A zero in this field or in the two criteria below keeps the setting that load left.
    int32_t maxiter;
    double converge, convh;
    int32_t forced_code;  // -1: the optimizer's own
    int32_t status;
    const char* message;
    bool not_converged;  // 510/65 follows
  };
  const status_case cases[] = {
      {"iteration limit", false, {}, 1, 0, 0, -1, 2, "510/60 ", true},
      {"converged, but the gradient criterion is above CONVH", false, {}, 0, 0.5, 1e-30, -1, 2, "510/730 ", false},
      {"a flat likelihood: every row censored at one time", true,
       {RESPONSE_CENSORED, false, {{5, 1}, {5, 1}, {5, 1}}, 0}, 0, 0, 0, -1, 2, "510/60 ", true},
      {"no maximum: one failure and two units censored at its time, the scale going to 0", true,
       {RESPONSE_CENSORED, false, {{10, 0}, {10, 1}, {10, 1}}, 1}, 0, 0, 0, -1, 1, "510/62 ", true},
      // The distribution fit has no constraints, so its optimizer never reports
      // an infeasible start; the status of that code is checked on its own.
      {"an infeasible start", false, {}, 0, 0, 0, OPTIM_INFEASIBLE_START, 3, "510/64 ", true},
      {"the ridge over its limit", false, {}, 0, 0, 0, OPTIM_RIDGE_LIMIT, 1, "510/61 ", true},
      {"any other code", false, {}, 0, 0, 0, 2, 3, "510/63 ", true},
  };
  for (const status_case& k : cases) {
    SCOPED_TRACE(k.name);
    np_test::group_case c;
    load(c, k.constructed ? k.data : d1(false), distribution("Weibull"));
    if (k.maxiter > 0) c.ctx.criteria.maxiter = k.maxiter;
    if (k.converge > 0) c.ctx.criteria.converge = k.converge;
    if (k.convh > 0) c.ctx.criteria.convh = k.convh;
    summarize(c);
    // The real fit of D1 has just converged, so the flag is cleared along with the code before the
    // status is written a second time.
    if (k.forced_code >= 0) {
      c.ctx.analysis.optimizer_code = k.forced_code;
      c.ctx.analysis.converged = 0;
      write_dist_convergence_status(&c.ctx);
    }
    EXPECT_EQ(c.ctx.convergence_status, k.status);
    EXPECT_TRUE(c.logged(k.message));
    // Checked in both directions: the case that converged with too large a gradient must not log
    // this message.
    EXPECT_EQ(c.logged("510/65 "), k.not_converged);
  }
}

// One parameter fixed (tests/reference/lifedist_fixed_parameters.R): the
// score statistic of the fixed one (its gradient against the curvature left
// once the free one is swept out), likelihood-ratio limits of the free one
// with the estimate as both limits of the fixed one, and the median's limits,
// which get the fixed part of the percentile added after the search.
TEST(DistributionLimits, OneParameterFixed) {
  // The index fixed is 0 for the location and 1 for the scale; the free limits belong to the other
  // parameter.
  struct fixed_case {
    int fixed;
    double value, score, free_lower, free_upper, log_median_lower, log_median_upper;
  };
  const double zq = std::log(std::log(2.0));
  // With the scale fixed, the median's log limits are the location's plus 0.5 zq, so 4.0413 -
  // 0.1833 = 3.8581. With the location fixed at 4 the order turns round, because zq is negative:
  // the upper scale limit 1.3852 gives the lower median limit 4 - 0.5077 = 3.4923.
  const fixed_case cases[] = {
      {1, 0.5, -0.358299569076, 4.04131997798, 4.79345785549, 4.04131997798 + 0.5 * zq, 4.79345785549 + 0.5 * zq},
      {0, 4, -2.34124654749, 0.45672385531, 1.38515444057, 3.49232300053, 3.83260480589},
  };
  for (const fixed_case& k : cases) {
    SCOPED_TRACE(k.fixed);
    np_test::group_case c;
    // Requested percentiles are in percent, whereas percentile_estimate_with_limits takes a
    // probability.
    double median = 50;
    load_lr_case(c, &median);
    c.ctx.fit.status[k.fixed] = 'C';
    c.g.parameters[k.fixed] = k.value;
    summarize(c);
    const dist_analysis_state& a = c.ctx.analysis;
    EXPECT_EQ(c.ctx.convergence_status, 0);
    // A score statistic exists for the fixed parameter alone; the free one's is missing.
    EXPECT_PRED3(near_rel, k.fixed == 1 ? a.score_scale : a.score_location, k.score, 1e-7);
    EXPECT_TRUE(is_missing_value(k.fixed == 1 ? a.score_location : a.score_scale));
    EXPECT_EQ(a.estimates.std_errors[k.fixed], 0);
    if (k.fixed == 1) {
      EXPECT_EQ(a.wald_scale[0], 0.5) << "a scale without error: the factor is 1";
      EXPECT_EQ(a.wald_scale[1], 0.5);
    }
    EXPECT_EQ(a.lr_limits[k.fixed][0], k.value);
    EXPECT_EQ(a.lr_limits[k.fixed][1], k.value);
    EXPECT_PRED3(near_rel, a.lr_limits[1 - k.fixed][0], k.free_lower, 1e-7);
    EXPECT_PRED3(near_rel, a.lr_limits[1 - k.fixed][1], k.free_upper, 1e-7);
    // Percentile points hold lifetimes, so their logs are compared with limits found on the log
    // scale.
    const curve_point& m = c.g.dist_fit->percentile_points[0];
    EXPECT_PRED3(near_rel, std::log(m.lower), k.log_median_lower, 1e-7);
    EXPECT_PRED3(near_rel, std::log(m.upper), k.log_median_upper, 1e-7);
  }
}

// R's profile limits of D1 under the Weibull (optimize and uniroot on the
// same likelihood): mu, sigma and the log 10% quantile.
TEST(DistributionLimits, LikelihoodRatioLimitsMatchTheProfile) {
  np_test::group_case c;
  double tenth = 10;
  load_lr_case(c, &tenth);
  summarize(c);
  const dist_analysis_state& a = c.ctx.analysis;
  // These limits are not symmetric about the estimate 4.3707: the lower lies 0.437 below it and
  // the upper 0.585 above.
  EXPECT_PRED3(near_rel, a.lr_limits[0][0], 3.933914242, 1e-7);
  EXPECT_PRED3(near_rel, a.lr_limits[0][1], 4.956047105, 1e-7);
  EXPECT_PRED3(near_rel, a.lr_limits[1][0], 0.3244236618, 1e-7);
  EXPECT_PRED3(near_rel, a.lr_limits[1][1], 1.155482141, 1e-7);
  const curve_point& p = c.g.dist_fit->percentile_points[0];
  EXPECT_PRED3(near_rel, std::log(p.lower), 1.707421356, 1e-7);
  EXPECT_PRED3(near_rel, std::log(p.upper), 3.752984942, 1e-7);
  EXPECT_PRED3(near_rel, std::log(p.value), 3.102569859, 1e-8);
  // The survival point at the percentile: its lifetime, the probability of
  // surviving it, and Wald limits from survreg's covariance.
  const curve_point& sp = c.g.dist_fit->survival_points[0];
  EXPECT_PRED3(near_rel, std::log(sp.abscissa), 3.102569859, 1e-8);
  EXPECT_NEAR(sp.value, 0.9, 1e-15);
  const double w = std::log(-std::log(0.9)), sigma = 0.563536641296;
  // The half-width of the limits on the standardized scale, 1.96 * 0.452 / 0.5635 = 1.572.
  const double m = 1.959963984540054 *
                   std::sqrt(0.0453800032613 + 2 * w * 0.000628106651007 + w * w * 0.0319349057909) / sigma;
  // Survival falls as w rises, so adding m gives the lower limit: w = -2.250 leads to about 0.602
  // below and 0.978 above the estimate 0.9.
  EXPECT_NEAR(sp.lower, std::exp(-std::exp(w + m)), 1e-7);
  EXPECT_NEAR(sp.upper, std::exp(-std::exp(w - m)), 1e-7);
}

TEST(DistributionLimits, WaldLimitsAndSurvivalProbabilities) {
  np_test::group_case c;
  load(c, d1(false), distribution("Weibull"));
  const double times[] = {50};
  c.ctx.axes.survival_times = times;
  c.ctx.axes.survival_time_count = 1;
  summarize(c);
  const dist_analysis_state& a = c.ctx.analysis;
  const double z = 1.959963984540054, sigma = 0.563536641296, se_s = std::sqrt(0.0319349057909);
  // The scale's limits divide and multiply by one factor, which keeps them positive: exp(1.96 *
  // 0.1787 / 0.5635) = 1.862 gives 0.303 and 1.049.
  EXPECT_NEAR(a.wald_scale[0], sigma / std::exp(z * se_s / sigma), 1e-7);
  EXPECT_NEAR(a.wald_scale[1], sigma * std::exp(z * se_s / sigma), 1e-7);
  EXPECT_NEAR(a.wald_location[1] - a.wald_location[0], 2 * z * std::sqrt(0.0453800032613), 1e-7);
  const curve_point& s = c.g.dist_fit->survival_time_points[0];
  // The log lifetime standardized by survreg's estimates: w = -0.814, a survival probability of
  // about 0.642.
  const double w = (std::log(50.0) - 4.3707343042) / sigma;
  EXPECT_NEAR(s.value, std::exp(-std::exp(w)), 1e-9);
  EXPECT_LT(s.lower, s.value);
  EXPECT_GT(s.upper, s.value);
  // Probabilities outside the usable range give missing limits, not errors.
  curve_point pt{};
  percentile_estimate_with_limits(&c.ctx, 0, &pt);
  EXPECT_TRUE(is_missing_value(pt.lower) && is_missing_value(pt.upper));
  // A lifetime of 0 is survived for certain; a negative one has no log.
  curve_point at0{}, below{};
  survival_estimate_with_limits(&c.ctx, &c.g, 0, &at0);
  EXPECT_EQ(at0.value, 1);
  EXPECT_EQ(at0.lower, 1);
  EXPECT_EQ(at0.upper, 1);
  survival_estimate_with_limits(&c.ctx, &c.g, -1, &below);
  EXPECT_TRUE(is_missing_value(below.value) && is_missing_value(below.lower) && is_missing_value(below.upper));
  // A percentile without variance has the estimate as both limits.
  double* V = c.ctx.analysis.estimates.covariance;
  // This overwrites the context's own covariance, so anything that needs the fitted errors has to
  // come before it.
  V[0] = V[1] = V[2] = 0;
  curve_point flat{};
  flat.value = 4.2;
  percentile_estimate_with_limits(&c.ctx, 0.3, &flat);
  EXPECT_EQ(flat.std_err, 0);
  EXPECT_EQ(flat.lower, 4.2);
  EXPECT_EQ(flat.upper, 4.2);
}

// The axis rules hold extreme probabilities at the axis bounds (the normal
// one at the normal quantile's own); the fitted quantile is not clamped and
// has no value outside (0, 1).
TEST(DistributionLimits, StandardizedQuantilesClampOnTheAxesOnly) {
  np_test::group_case host;  // the missing value is the host's
  // The two bounds mirror each other: hi is 1 - lo to the digits given.
  const double lo = 1.110223024625157e-13, hi = 0.999999999999889;
  struct axis_case {
    const char* name;
    double (*rule)(double);
    double p, want;  // NAN: missing
  };
  // Both 0 and 1e-20 end at the lower bound, so the extreme value rule gives log(1.11e-13) =
  // -29.83 for each. A probability below 0 is missing, not clamped, under the normal rule, whose
  // two end values are no mirror images.
  const axis_case axis[] = {
      {"sev 0", sev_std_quantile, 0, std::log(-std::log1p(-lo))},
      {"sev 1e-20", sev_std_quantile, 1e-20, std::log(-std::log1p(-lo))},
      {"sev 1", sev_std_quantile, 1, std::log(-std::log1p(-hi))},
      {"sev 0.1", sev_std_quantile, 0.1, std::log(-std::log(0.9))},
      {"ev 0", ev_std_quantile, 0, std::log(-std::log1p(-lo))},
      {"logistic 0", logistic_std_quantile, 0, std::log(lo / (1 - lo))},
      {"logistic 1", logistic_std_quantile, 1, std::log(hi / (1 - hi))},
      {"normal 0", normal_std_quantile, 0, -37.64030867301701},
      {"normal 1", normal_std_quantile, 1, 7.941345326170997},
      {"normal below 0", normal_std_quantile, -0.1, NAN},
      {"sev missing", sev_std_quantile, NAN, NAN},
  };
  for (const axis_case& k : axis) {
    SCOPED_TRACE(k.name);
    const double v = k.rule(k.p);
    if (std::isnan(k.want))
      EXPECT_TRUE(is_missing_value(v)) << v;
    else
      EXPECT_NEAR(v, k.want, 1e-14 * std::fabs(k.want));
  }
  EXPECT_TRUE(is_missing_value(fitted_std_quantile(2, 0)));
  EXPECT_TRUE(is_missing_value(fitted_std_quantile(6, 1)));
  // Code 5 has no quantile even for a probability well inside (0, 1).
  EXPECT_TRUE(is_missing_value(fitted_std_quantile(5, 0.5)));
  // For so small a probability -log(1 - p) equals p, giving -46.05, far beyond the -29.83 where
  // the axis rule stops.
  EXPECT_DOUBLE_EQ(fitted_std_quantile(2, 1e-20), std::log(1e-20)) << "no clamping";
  EXPECT_DOUBLE_EQ(fitted_std_quantile(1, 0.975), 1.959963984540054);
}

}  // namespace
