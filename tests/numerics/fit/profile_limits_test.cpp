// Profile-likelihood limits against intervals found by one-dimensional root
// finding on profile likelihoods (tests/reference/numerics_fit_profile.R).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "dense_reference.h"
#include "host/core/interface.h"
#include "numerics/optimizer.h"
#include "numerics/profile_limits.h"
#include "support/module_host.h"
#include "weibull_fixture.h"

namespace {

// Owns the buffers that the request points to and is itself the context handed to the callbacks.
// The trial vector is the meeting point: the search places a point there, and the callbacks read
// it from there because they get no coordinates as arguments.
struct profile_case {
  int n;
  std::function<bool(const double*, double*)> f;             // false: unusable
  std::function<void(const double*, double*, double*)> d;  // gradient, packed Hessian
  std::vector<double> trial, base, grad, hess, c, first, second;
  int counter = -1, reports = 0;
  std::vector<std::vector<double>> points;  // every evaluated trial point
  std::function<bool(int)> fail_at;         // the evaluation (1-based) reported as failed
  profile_limits_request req{};

  // The trial point starts at the estimates, so these must already be the minimum for the chosen
  // objective. A packed Hessian needs n(n+1)/2 values and a result n+1, the limit followed by its
  // n parameters: 3 and 3 for n = 2.
  profile_case(int n_, std::vector<double> estimates, std::vector<double> coef)
      : n(n_), trial(std::move(estimates)), base(n_), grad(n_), hess(n_ * (n_ + 1) / 2), c(std::move(coef)),
        first(n_ + 1), second(n_ + 1) {}

  // Returns the routine's status: in these tests 0 when both limits are found, 2 when at least one
  // is missing, 1 when storage is refused. The request is rebuilt with fresh pointers on each
  // call, so a case may be copied or moved before it runs. The trial vector is not reset, so a
  // second run would start where the first one ended.
  int run(double fmin, int limit = 50, double tol = 1e-12) {
    req = profile_limits_request{};
    req.report = 1;
    req.n = static_cast<uint32_t>(n);
    req.iteration_limit = limit;
    req.evaluation_counter = &counter;
    req.trial = trial.data();
    req.base = base.data();
    req.gradient = grad.data();
    req.hessian = hess.data();
    req.coefficients = c.data();
    req.first_result = first.data();
    req.second_result = second.data();
    req.singularity_tolerance = 1e-12;
    req.convergence_tolerance = tol;
    req.objective_minimum = fmin;
    req.alpha = 0.05;
    return profile_likelihood_limits(reinterpret_cast<proc_context*>(this), &req, &objective, &derivatives, &report,
                                     nullptr);
  }
  // Undoes the cast made in run(); it is valid only for a context that came from there.
  static profile_case& of(proc_context* ctx) { return *reinterpret_cast<profile_case*>(ctx); }
  static double objective(proc_context* ctx, int* fail) {
    profile_case& p = of(ctx);
    // Recorded before the failure test, so failed points are kept too and the size is already the
    // 1-based number of this evaluation.
    p.points.push_back(p.trial);
    if (p.fail_at && p.fail_at(static_cast<int>(p.points.size()))) {
      *fail = 1;
      return 0.0;
    }
    double v;
    // An unusable point returns DBL_MAX and leaves the fail flag alone, which is a different
    // signal from the failed evaluation above. The value is read only when f has set it.
    return p.f(p.trial.data(), &v) ? v : DBL_MAX;
  }
  static int derivatives(proc_context* ctx) {
    profile_case& p = of(ctx);
    p.d(p.trial.data(), p.grad.data(), p.hess.data());
    return 0;
  }
  static void report(proc_context* ctx) { of(ctx).reports++; }
};

TEST(ProfileLimits, ExponentialMean) {
  testing_support::part_host h;
  // r failures in total time T; the parameter is mu = log(mean).
  const double r = 7, T = 1234.5;
  // The gradient r - T exp(-mu) vanishes at exp(mu) = T/r, about 176.36 here.
  const double mu_hat = std::log(T / r);
  auto f = [=](const double* x, double* v) {
    *v = r * x[0] + T * std::exp(-x[0]);
    return true;
  };
  profile_case p(1, {mu_hat}, {1.0});
  p.f = f;
  p.d = [=](const double* x, double* g, double* hh) {
    g[0] = r - T * std::exp(-x[0]);
    hh[0] = T * std::exp(-x[0]);
  };
  double fmin;
  f(&mu_hat, &fmin);
  ASSERT_EQ(p.run(fmin), 0);
  // The search runs in mu, so the limits are taken back to the mean before they are compared.
  EXPECT_NEAR(std::exp(p.first[0]), 91.189689917251883, 1e-8 * 91.19);
  EXPECT_NEAR(std::exp(p.second[0]), 410.43500971693493, 1e-8 * 410.4);
  // With the single coefficient 1 the limited combination is the parameter itself, so both slots
  // must hold the same bits.
  EXPECT_EQ(p.first[1], p.first[0]);
  EXPECT_EQ(p.trial[0], p.second[1]);  // the last point of the second search
  EXPECT_EQ(p.reports, static_cast<int>(p.points.size()));
}

TEST(ProfileLimits, TwoParameterWeibull) {
  testing_support::part_host h;
  const numerics_test::weibull_sample w;
  // The estimates to full precision: a few Newton steps from survreg's.
  std::vector<double> est{numerics_test::kWeibullMu, numerics_test::kWeibullSigma};
  for (int it = 0; it < 3; ++it) {
    double g[2], hh[3];
    w.derivs(est.data(), g, hh);
    // The packed form holds the (1,1), (1,2) and (2,2) entries; the off-diagonal one is repeated
    // to fill the 2 by 2 matrix.
    const std::vector<double> s = dense_reference::solve_symmetric(2, {hh[0], hh[1], hh[1], hh[2]}, {g[0], g[1]});
    est[0] -= s[0];
    est[1] -= s[1];
  }
  double fmin;
  ASSERT_TRUE(w.value(est.data(), &fmin));
  // The fixture's value is a negative log-likelihood, hence the change of sign.
  EXPECT_NEAR(-fmin, numerics_test::kWeibullLogLik, 1e-11);

  struct want {
    std::vector<double> c;
    double lower, upper;
  };
  // The coefficients pick the parameter under study: (1, 0) gives limits for mu, (0, 1) for sigma.
  for (const want& k : {want{{1, 0}, 4.4001077219301195, 5.3111516436576993},
                        want{{0, 1}, 0.35406798313309068, 1.1205091676641672}}) {
    profile_case p(2, est, k.c);
    p.f = [&w](const double* x, double* v) { return w.value(x, v); };
    p.d = [&w](const double* x, double* g, double* hh) { w.derivs(x, g, hh); };
    ASSERT_EQ(p.run(fmin), 0);
    EXPECT_NEAR(p.first[0], k.lower, 1e-8 * k.lower);
    EXPECT_NEAR(p.second[0], k.upper, 1e-8 * k.upper);
    // The limit points lie on the likelihood contour.
    double v1, v2;
    // Slot 0 holds the limit, so the parameter vector starts one element later.
    w.value(p.first.data() + 1, &v1);
    w.value(p.second.data() + 1, &v2);
    // The 95% point of chi-square with one degree of freedom is 3.8415. Twice the rise in -log L
    // has to reach it, so the objective itself rises by 1.9207.
    EXPECT_NEAR(v1 - fmin, 3.841458820694124 / 2, 1e-10);
    EXPECT_NEAR(v2 - fmin, 3.841458820694124 / 2, 1e-10);
  }
}

// f = f_min + (theta - theta_hat)'H(theta - theta_hat)/2 with c = e1: the
// limits are theta_hat(1) -/+ sqrt(q H^-1(1,1)).
profile_case quadratic_case() {
  profile_case p(2, {1.0, -2.0}, {1.0, 0.0});
  // The minimum is 10 at (1, -2), with H = [[2, 0.5], [0.5, 1]]. That value is what the tests pass
  // to run().
  p.f = [](const double* x, double* v) {
    const double a = x[0] - 1.0, b = x[1] + 2.0;
    *v = 10.0 + 0.5 * (2 * a * a + 2 * 0.5 * a * b + b * b);
    return true;
  };
  p.d = [](const double* x, double* g, double* hh) {
    const double a = x[0] - 1.0, b = x[1] + 2.0;
    g[0] = 2 * a + 0.5 * b;
    g[1] = 0.5 * a + b;
    hh[0] = 2;
    hh[1] = 0.5;
    hh[2] = 1;
  };
  return p;
}

TEST(ProfileLimits, QuadraticObjectiveAndFailedTrialPoints) {
  testing_support::part_host h;
  // Eliminating the second parameter leaves the curvature 2 - 0.5²/1 = 1.75, so the half-width is
  // sqrt(3.8415/1.75), about 1.4816, and the limits are near -0.4816 and 2.4816.
  const double half = std::sqrt(3.841458820694124 * (1.0 / (2.0 - 0.25)));
  profile_case p = quadratic_case();
  ASSERT_EQ(p.run(10.0), 0);
  EXPECT_NEAR(p.first[0], 1.0 - half, 1e-12);
  EXPECT_NEAR(p.second[0], 1.0 + half, 1e-12);

  // The second evaluation fails: the third is half-way back to the base (the
  // estimates) along the same step, and the limits are unchanged.
  profile_case q = quadratic_case();
  q.fail_at = [](int k) { return k == 2; };
  ASSERT_EQ(q.run(10.0), 0);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(q.points[2][i], (q.points[0][i] + q.points[1][i]) / 2, 1e-15);
  EXPECT_NEAR(q.first[0], 1.0 - half, 1e-12);
  EXPECT_NEAR(q.second[0], 1.0 + half, 1e-12);
}

TEST(ProfileLimits, MissingLimitsAndNoWorkStorage) {
  testing_support::part_host h;
  profile_case p = quadratic_case();
  // With no iterations allowed neither limit can be reached. The limit slots become missing while
  // the parameter slots still report the estimates.
  EXPECT_EQ(p.run(10.0, 0), 2);
  EXPECT_TRUE(host::is_missing(p.first[0]));
  EXPECT_TRUE(host::is_missing(p.second[0]));
  EXPECT_EQ(std::vector<double>(p.first.begin() + 1, p.first.end()), (std::vector<double>{1.0, -2.0}));
  EXPECT_EQ(std::vector<double>(p.second.begin() + 1, p.second.end()), (std::vector<double>{1.0, -2.0}));

  // Every point after the estimates is unusable: the first limit is never
  // found, and the second is still searched.
  profile_case q = quadratic_case();
  // The first evaluation, at the estimates, must succeed. Failures stop after evaluation 20, so
  // the second search meets usable points again.
  q.fail_at = [](int k) { return k > 1 && k <= 20; };
  EXPECT_EQ(q.run(10.0, 20), 2);
  EXPECT_TRUE(host::is_missing(q.first[0]));
  EXPECT_NEAR(q.second[0], 1.0 + std::sqrt(3.841458820694124 / 1.75), 1e-12);

  // A host allocator that refuses: result 1, nothing evaluated or written.
  host_pool refusing{[](host_pool*, uint64_t, uint32_t) -> void* { return nullptr; },
                     [](host_pool*, void*, int32_t, int32_t) {}};
  // The pool pointer belongs to the host interface, and the refusing pool is a local object. The
  // original is put back right after the run, and the check between is an EXPECT so that a failure
  // can't skip the restore.
  host_pool* own = h.iface()->pool;
  h.iface()->pool = &refusing;
  profile_case r = quadratic_case();
  // A marker value of n+1 elements, to show that the results stay untouched.
  r.first.assign(3, 7.0);
  EXPECT_EQ(r.run(10.0), 1);
  h.iface()->pool = own;
  EXPECT_TRUE(r.points.empty());
  EXPECT_EQ(r.first, std::vector<double>(3, 7.0));
}

}  // namespace
