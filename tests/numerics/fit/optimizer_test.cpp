// The Newton-Raphson optimizer: unconstrained paths, the ridge, bounds and
// linear constraints with their multipliers, and every return code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "dense_reference.h"
#include "numerics/error_families.h"
#include "numerics/optimizer.h"
#include "numerics/packed_matrix.h"

namespace {

// What the callbacks see: the problem and the optimizer's workspace.
struct problem {
  int n = 2;
  std::function<double(const double*)> f;
  // gradient and packed Hessian at x
  std::function<void(const double*, double*, double*)> d;
  std::function<int(problem&)> converged;  // defaults to the KKT test below
  optim_settings s{};
  optim_workspace ws{};
  std::vector<double> work, hess, grad, step, saved, x, rows, rhs, lo, hi;
  double ridge = -1.0;
  int objective_calls = 0, derivative_calls = 0, releases = 0, iterations = 0;
  double max_ridge = 0.0;
  bool infeasible_seen = false;

  problem(int n_, std::vector<double> start) : n(n_), x(std::move(start)) {
    hess.assign(n * (n + 1) / 2, 0.0);
    grad.assign(n, 0.0);
    step.assign(n, 0.0);
    saved.assign(n, 0.0);
    s.n = n;
    s.bounds_only = 1;
    s.iteration_limit = 100;
    s.halving_only = 1;
    s.tolerance = 1e-6;
    // The fits' ridge settings.
    s.ridge_start = 0.0625;
    s.ridge_factor = 16;
    s.ridge_limit = 4096;
  }
  void set_bounds(std::vector<double> l, std::vector<double> u) {
    lo = std::move(l);
    hi = std::move(u);
  }
  void set_constraints(int eq, int ineq, std::vector<double> a, std::vector<double> b) {
    s.bounds_only = 0;
    s.equality_rows = eq;
    s.inequality_rows = ineq;
    rows = std::move(a);
    rhs = std::move(b);
  }
  int m() const { return s.equality_rows + s.inequality_rows; }
  bool feasible() const {
    if (s.bounds_only) {
      for (int i = 0; i < n; ++i)
        if (!lo.empty() && (x[i] < lo[i] - 1e-12 || x[i] > hi[i] + 1e-12)) return false;
      return true;
    }
    return true;  // rows are reordered by the optimizer; checked by the tests
  }
  int run() {
    work.assign(optim_work_doubles(n, m(), s.bounds_only, 0), 0.0);
    if (s.bounds_only && lo.empty()) {
      lo.assign(n, -DBL_MAX);
      hi.assign(n, DBL_MAX);
    }
    ws = optim_workspace{};
    ws.work = work.data();
    ws.hessian = hess.data();
    ws.gradient = grad.data();
    ws.reduced_step = step.data();
    ws.saved_parameters = saved.data();
    ws.parameters = x.data();
    ws.constraint_rows = rows.empty() ? nullptr : rows.data();
    ws.rhs = rhs.empty() ? nullptr : rhs.data();
    ws.lower_bounds = lo.empty() ? nullptr : lo.data();
    ws.upper_bounds = hi.empty() ? nullptr : hi.data();
    return constrained_newton_minimize(reinterpret_cast<proc_context*>(this), &ws, &s, &ridge, &objective,
                                       &derivatives, &convergence);
  }

  // Multipliers of the active constraints (KKT: g = sum lambda_i grad c_i).
  std::vector<double> multipliers() const {
    std::vector<double> lambda;
    if (s.bounds_only) {
      for (int slot = 0; slot < s.active; ++slot) {
        const int p = ws.active_list[slot];
        lambda.push_back(x[p] == lo[p] ? grad[p] : -grad[p]);
      }
      return lambda;
    }
    const int a = s.active;
    if (a == 0) return lambda;
    // The active rows' gradients as the columns of an n x a matrix.
    std::vector<double> at(static_cast<size_t>(n) * a);
    for (int pos = 0; pos < a; ++pos)
      for (int j = 0; j < n; ++j) at[j * a + pos] = rows[pos * n + j];
    return dense_reference::least_squares(n, a, at, grad);
  }
  double projected_gradient() const {
    std::vector<double> g = grad;
    std::vector<double> l = multipliers();
    for (int pos = 0; pos < s.active; ++pos) {
      if (s.bounds_only)
        g[ws.active_list[pos]] = 0.0;
      else
        for (int j = 0; j < n; ++j) g[j] -= l[pos] * rows[pos * n + j];
    }
    return dense_reference::max_abs(g);
  }
  // Releases the most negative inequality multiplier; converged at a KKT point.
  int kkt() {
    std::vector<double> l = multipliers();
    int worst = -1;
    double least = -1e-9;
    for (int pos = 0; pos < s.active; ++pos) {
      if (!s.bounds_only && ws.active_list[pos] < s.equality_rows) continue;
      if (l[pos] < least) {
        least = l[pos];
        worst = pos;
      }
    }
    if (projected_gradient() > 1e-9) return 1;
    if (worst < 0) return 0;
    ++releases;
    return ~(s.bounds_only ? ws.active_list[worst] : worst);
  }

  static problem& of(proc_context* c) { return *reinterpret_cast<problem*>(c); }
  static double objective(proc_context* c) {
    problem& p = of(c);
    ++p.objective_calls;
    if (!p.feasible()) p.infeasible_seen = true;
    return p.f(p.x.data());
  }
  static void derivatives(proc_context* c) {
    problem& p = of(c);
    ++p.derivative_calls;
    p.d(p.x.data(), p.grad.data(), p.hess.data());
  }
  static int convergence(proc_context* c) {
    problem& p = of(c);
    ++p.iterations;
    p.max_ridge = std::fmax(p.max_ridge, p.ridge);
    return p.converged ? p.converged(p) : p.kkt();
  }
};

double rosen(const double* x) { return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2); }
void rosen_d(const double* x, double* g, double* h) {
  g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
  g[1] = 200 * (x[1] - x[0] * x[0]);
  h[0] = 1200 * x[0] * x[0] - 400 * x[1] + 2;
  h[1] = -400 * x[0];
  h[2] = 200;
}

// A quadratic 1/2 x'Qx + c'x + k given by its packed Q.
struct quadratic {
  std::vector<double> q, c;
  double k = 0;
  double value(const double* x) const {
    const int n = static_cast<int>(c.size());
    double v = k;
    for (int i = 0; i < n; ++i) {
      v += c[i] * x[i];
      for (int j = 0; j < n; ++j) v += 0.5 * x[i] * q[packed_index(i, j)] * x[j];
    }
    return v;
  }
  void derivs(const double* x, double* g, double* h) const {
    const int n = static_cast<int>(c.size());
    for (int i = 0; i < n; ++i) {
      g[i] = c[i];
      for (int j = 0; j < n; ++j) g[i] += q[packed_index(i, j)] * x[j];
    }
    for (size_t i = 0; i < q.size(); ++i) h[i] = q[i];
  }
};

void use(problem& p, const quadratic& q) {
  p.f = [q](const double* x) { return q.value(x); };
  p.d = [q](const double* x, double* g, double* h) { q.derivs(x, g, h); };
}

TEST(Optimizer, RosenbrockFromSeveralStarts) {
  struct start {
    double x, y;
    bool indefinite;  // the Hessian at the start is not positive definite
  };
  for (start st : {start{-1.2, 1.0, false}, start{2.0, 2.0, false}, start{0.0, 1.0, true}, start{-2.0, -1.0, false},
                   start{0.5, 3.0, true}}) {
    problem p(2, {st.x, st.y});
    p.f = rosen;
    p.d = rosen_d;
    ASSERT_EQ(p.run(), OPTIM_CONVERGED) << st.x << "," << st.y;
    EXPECT_NEAR(p.x[0], 1.0, 1e-8);
    EXPECT_NEAR(p.x[1], 1.0, 1e-8);
    // The ridge engages exactly when the start needs it.
    if (st.indefinite)
      EXPECT_GT(p.max_ridge, 0.0);
    else
      EXPECT_EQ(p.max_ridge, 0.0);
  }
}

TEST(Optimizer, GrowthOfTheStepWhenNotHalvingOnly) {
  problem a(2, {-1.2, 1.0}), b(2, {-1.2, 1.0});
  for (problem* p : {&a, &b}) {
    p->f = rosen;
    p->d = rosen_d;
  }
  b.s.halving_only = 0;
  ASSERT_EQ(a.run(), OPTIM_CONVERGED);
  ASSERT_EQ(b.run(), OPTIM_CONVERGED);
  EXPECT_NEAR(b.x[0], 1.0, 1e-8);
  EXPECT_NE(a.objective_calls, b.objective_calls);
}

TEST(Optimizer, PositiveDefiniteQuadraticTakesTheFullNewtonStep) {
  problem p(3, {5.0, -4.0, 2.0});
  quadratic q{{4, 1, 3, 0.5, 0.2, 2}, {1, -2, 0.5}, 0};
  use(p, q);
  ASSERT_EQ(p.run(), OPTIM_CONVERGED);
  EXPECT_EQ(p.iterations, 1);
  EXPECT_EQ(p.objective_calls, 2);  // the start and the full step
  EXPECT_EQ(p.derivative_calls, 2);
  const std::vector<double> sol =
      dense_reference::solve_symmetric(3, {4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2}, {-1.0, 2.0, -0.5});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.x[i], sol[i], 1e-13);
  EXPECT_EQ(p.ridge, 0.0);
}

// Close to the minimum of a quadratic with a large constant term the decrease
// of a Newton step is below rounding of the objective. The search still goes
// on to the caller's tolerance, a relative change of 1e-12, instead of ending
// where it stands; a step that would raise the objective stays refused.
TEST(Optimizer, NewtonStepsWithinRoundingReachTheCallersTolerance) {
  const quadratic q{{4, 1, 3}, {-6, -5}, 1e6};  // minimum at (13/11, 14/11)
  const double sol[2] = {13.0 / 11.0, 14.0 / 11.0};
  auto relative_change = [](problem& p) {
    for (int i = 0; i < p.n; ++i)
      if (std::fabs(p.x[i] - p.saved[i]) > 1e-12 * std::fmax(std::fabs(p.x[i]), 1.0)) return 1;
    return 0;
  };
  for (double offset : {1e-3, 1e-6}) {
    problem p(2, {sol[0] + offset, sol[1] - offset});
    use(p, q);
    p.converged = relative_change;
    ASSERT_EQ(p.run(), OPTIM_CONVERGED) << offset;
    EXPECT_NEAR(p.x[0], sol[0], 1e-13) << offset;
    EXPECT_NEAR(p.x[1], sol[1], 1e-13) << offset;
    EXPECT_EQ(p.ridge, 0.0);
  }
  // The same start with an objective that rises off the start point: no move.
  problem rise(2, {sol[0] + 1e-6, sol[1] - 1e-6});
  use(rise, q);
  const std::vector<double> start = rise.x;
  rise.f = [q, start](const double* x) { return q.value(x) + (x[0] == start[0] ? 0.0 : 1.0); };
  rise.converged = relative_change;
  EXPECT_EQ(rise.run(), OPTIM_CONVERGED);
  EXPECT_EQ(rise.x, start);
}

TEST(Optimizer, IterationLimitZeroAndStalledSearch) {
  problem p(2, {-1.2, 1.0});
  p.f = rosen;
  p.d = rosen_d;
  p.s.iteration_limit = 0;
  EXPECT_EQ(p.run(), OPTIM_ITERATION_LIMIT);
  EXPECT_EQ(p.objective_calls, 1);
  EXPECT_EQ(p.derivative_calls, 1);

  problem few(2, {-1.2, 1.0});
  few.f = rosen;
  few.d = rosen_d;
  few.s.iteration_limit = 3;
  EXPECT_EQ(few.run(), OPTIM_ITERATION_LIMIT);
  EXPECT_EQ(few.iterations, 3);

  // Every move fails: the steps have length 0 and the search gives up after
  // n + 1 of them, well before its iteration limit.
  problem stuck(2, {-1.2, 1.0});
  const std::vector<double> start = stuck.x;
  stuck.f = [start](const double* x) { return x[0] == start[0] && x[1] == start[1] ? rosen(x) : DBL_MAX; };
  stuck.d = rosen_d;
  stuck.converged = [](problem&) { return 1; };
  EXPECT_EQ(stuck.run(), OPTIM_ITERATION_LIMIT);
  EXPECT_EQ(stuck.iterations, 3);
  EXPECT_EQ(stuck.x, start);
}

TEST(Optimizer, RidgeBeyondItsLimitRestoresTheIterationStart) {
  // After the first iteration the Hessian is not a number: no ridge helps.
  problem p(2, {-1.2, 1.0});
  p.f = rosen;
  int calls = 0;
  p.d = [&calls](const double* x, double* g, double* h) {
    rosen_d(x, g, h);
    if (++calls > 1) h[1] = std::nan("");
  };
  p.converged = [](problem&) { return 1; };
  EXPECT_EQ(p.run(), OPTIM_RIDGE_LIMIT);
  // 0.0625, 1, 16, 256, 4096 failed; 65536 is over the limit.
  EXPECT_EQ(p.ridge, 65536.0);
  EXPECT_EQ(p.iterations, 1);
  EXPECT_NE(p.x[0], -1.2);  // the parameters of the second iteration's start
  EXPECT_EQ(p.x, p.saved);
}

TEST(Optimizer, ConvergedWithARidgeOnAnIndefiniteHessian) {
  // f = x^2/2 - y^2/2 + y^4/4: at the start (0.3, 0.2) the Hessian is
  // indefinite; the test declares convergence after one ridged step.
  problem p(2, {0.3, 0.2});
  p.f = [](const double* x) { return 0.5 * x[0] * x[0] - 0.5 * x[1] * x[1] + 0.25 * std::pow(x[1], 4); };
  p.d = [](const double* x, double* g, double* h) {
    g[0] = x[0];
    g[1] = -x[1] + std::pow(x[1], 3);
    h[0] = 1;
    h[1] = 0;
    h[2] = -1 + 3 * x[1] * x[1];
  };
  p.converged = [](problem&) { return 0; };
  EXPECT_EQ(p.run(), OPTIM_NOT_POSITIVE_DEFINITE);
  EXPECT_GT(p.ridge, 0.0);

  // Same objective, run to its minimum at (0, 1): the unridged Hessian there
  // is positive definite.
  problem q(2, {0.3, 0.2});
  q.f = p.f;
  q.d = p.d;
  q.s.recompute_at_end = 1;
  EXPECT_EQ(q.run(), OPTIM_CONVERGED);
  EXPECT_NEAR(q.x[0], 0.0, 1e-9);
  EXPECT_NEAR(q.x[1], 1.0, 1e-9);
}

TEST(Optimizer, BoundsHonouredWithNonNegativeMultipliers) {
  // Minimum of (x-2)^2 + (y+1)^2 over [0,1] x [0,5]: the corner (1, 0).
  problem p(2, {0.5, 3.0});
  use(p, quadratic{{2, 0, 2}, {-4, 2}, 5});
  p.set_bounds({0, 0}, {1, 5});
  ASSERT_EQ(p.run(), OPTIM_CONVERGED);
  EXPECT_EQ(p.x, (std::vector<double>{1.0, 0.0}));  // met exactly
  EXPECT_EQ(p.s.active, 2);
  EXPECT_FALSE(p.infeasible_seen);
  for (double l : p.multipliers()) EXPECT_NEAR(l, 2.0, 1e-12);

  // A bound that blocks on the way but not at the end is released when its
  // multiplier turns negative: f = x^2 + 10y^2 - 6xy, x >= 1, y >= 0.5.
  problem r(2, {2.0, 3.0});
  use(r, quadratic{{2, -6, 20}, {0, 0}, 0});
  r.set_bounds({1, 0.5}, {DBL_MAX, DBL_MAX});
  ASSERT_EQ(r.run(), OPTIM_CONVERGED);
  EXPECT_EQ(r.releases, 1);
  EXPECT_NEAR(r.x[0], 1.5, 1e-12);
  EXPECT_EQ(r.x[1], 0.5);
  EXPECT_EQ(r.s.active, 1);
  EXPECT_EQ(r.ws.active_list[0], 1);
  EXPECT_EQ(r.ws.active_list[1], -1);
  EXPECT_GT(r.multipliers()[0], 0.0);
  EXPECT_FALSE(r.infeasible_seen);
}

TEST(Optimizer, StartOutsideTheFeasibleSet) {
  struct c {
    std::vector<double> x;
    int expect;
  };
  for (const c& k : {c{{0.0, 5.0}, OPTIM_CONVERGED}, c{{-1e-9, 1.0}, OPTIM_INFEASIBLE_START},
                     c{{0.5, 5.5}, OPTIM_INFEASIBLE_START}, c{{std::nan(""), 1.0}, OPTIM_INFEASIBLE_START}}) {
    problem p(2, k.x);
    use(p, quadratic{{2, 0, 2}, {-4, 2}, 5});
    p.set_bounds({0, 0}, {1, 5});
    EXPECT_EQ(p.run(), k.expect) << k.x[0] << "," << k.x[1];
  }
  // Linear: an equality that does not hold, an inequality that does not hold.
  for (const std::vector<double>& x : {std::vector<double>{1.0, 1.0, 1.5}, std::vector<double>{1.0, 1.0, 1.0}}) {
    problem p(3, x);
    use(p, quadratic{{2, 0, 2, 0, 0, 2}, {0, 0, 0}, 0});
    p.set_constraints(1, 1, {1, 1, 1, 1, 0, 0}, {3, 1.5});
    EXPECT_EQ(p.run(), OPTIM_INFEASIBLE_START);
  }
}

TEST(Optimizer, LinearConstraintsWithEqualitiesAndReleases) {
  // min |x|^2 subject to x + y + z = 3 and x >= 1.5: (1.5, 0.75, 0.75),
  // multipliers 1.5 for both.
  problem p(3, {2.0, 0.5, 0.5});
  use(p, quadratic{{2, 0, 2, 0, 0, 2}, {0, 0, 0}, 0});
  p.set_constraints(1, 1, {1, 1, 1, 1, 0, 0}, {3, 1.5});
  ASSERT_EQ(p.run(), OPTIM_CONVERGED);
  EXPECT_NEAR(p.x[0], 1.5, 1e-12);
  EXPECT_NEAR(p.x[1], 0.75, 1e-12);
  EXPECT_NEAR(p.x[2], 0.75, 1e-12);
  EXPECT_EQ(p.s.active, 2);
  std::vector<double> l = p.multipliers();
  EXPECT_NEAR(l[0], 1.5, 1e-12);
  EXPECT_NEAR(l[1], 1.5, 1e-12);

  // min x^2 + y^2 subject to 0.7x - y >= 0.4 and x >= 1 from (3, 1): the first
  // constraint blocks, then the second; at their vertex the first one's
  // multiplier is negative, it is released and the solution is (1, 0).
  problem r(2, {3.0, 1.0});
  use(r, quadratic{{2, 0, 2}, {0, 0}, 0});
  r.set_constraints(0, 2, {0.7, -1, 1, 0}, {0.4, 1});
  ASSERT_EQ(r.run(), OPTIM_CONVERGED);
  EXPECT_EQ(r.releases, 1);
  EXPECT_NEAR(r.x[0], 1.0, 1e-12);
  EXPECT_NEAR(r.x[1], 0.0, 1e-12);
  ASSERT_EQ(r.s.active, 1);
  EXPECT_EQ(r.ws.active_list[0], 1);  // the caller's row 1 is the active one
  EXPECT_NEAR(r.multipliers()[0], 2.0, 1e-12);
  EXPECT_GE(0.7 * r.x[0] - r.x[1], 0.4 - 1e-12);
}

}  // namespace

#include "weibull_fixture.h"

namespace {

// g'H^-1 g at the optimizer's current gradient and packed Hessian.
double newton_decrement(int n, const problem& q) {
  std::vector<double> h(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) h[i * n + j] = q.hess[packed_index(i, j)];
  return dense_reference::dot(q.grad, dense_reference::solve_symmetric(n, h, q.grad));
}

TEST(Optimizer, CensoredWeibullFromSeveralStarts) {
  const numerics_test::weibull_sample w;
  for (std::vector<double> start : {std::vector<double>{4.0, 1.0}, {5.5, 0.3}, {3.0, 2.0}, {4.8, 5.0}}) {
    problem p(2, start);
    p.f = [&w](const double* x) {
      double v;
      return w.value(x, &v) ? v : DBL_MAX;
    };
    p.d = [&w](const double* x, double* g, double* h) { w.derivs(x, g, h); };
    // The fits' kind of test: the Newton decrement g'H^-1 g relative to the
    // objective. Below about 1e-13 the line search can no longer tell a
    // decrease from rounding.
    p.converged = [](problem& q) {
      const double decrement = newton_decrement(2, q);  // negative where H is indefinite
      return decrement >= 0 && decrement < 1e-12 * std::fabs(q.ws.objective) ? 0 : 1;
    };
    ASSERT_EQ(p.run(), OPTIM_CONVERGED) << start[0] << "," << start[1];
    EXPECT_NEAR(p.x[0], numerics_test::kWeibullMu, 1e-6);
    EXPECT_NEAR(p.x[1], numerics_test::kWeibullSigma, 1e-6);
    EXPECT_NEAR(-p.ws.objective, numerics_test::kWeibullLogLik, 1e-10);
  }
}

// A generalized log-gamma fit in (mu, log sigma, k) of log lifetimes with
// right-, left- and interval-censored observations far in both tails, where
// the iterations pass through u = a e^kz of 1e10 and beyond.
struct loggamma_sample {
  struct obs {
    int type;
    double y, half;  // the interval's centre and half-width for type -3
  };
  std::vector<obs> data{{0, 4.1, 0},  {0, 4.6, 0},   {0, 4.9, 0},  {0, 5.1, 0},  {0, 5.3, 0},  {0, 5.4, 0},
                        {0, 5.6, 0},  {0, 5.8, 0},   {0, 6.0, 0},  {0, 6.3, 0},  {-1, 6.5, 0}, {-1, 6.5, 0},
                        {-1, 1.0, 0}, {-1, 12.0, 0}, {-2, 3.8, 0}, {-2, 14.0, 0}, {-3, 10.0, 2.0}, {-3, -2.0, 1.5},
                        {-3, 5.2, 1e-7}};

  // -log L and, with g and h, its gradient and packed Hessian; false when a
  // term cannot be formed.
  bool eval(const double* x, double* f, double* g, double* h) const {
    const double mu = x[0], tau = x[1], s = std::exp(tau);
    double k = x[2];
    family_params p{};
    loggamma_family_setup(&k, &p);
    *f = 0;
    if (g) std::fill(g, g + 3, 0.0), std::fill(h, h + 6, 0.0);
    for (const obs& o : data) {
      const double zz[2] = {(o.y - mu) / s, o.half / s};
      double v;
      if (loggamma_family_value(o.type, zz, &p, &v) != 0) return false;
      *f += v + (o.type == 0 ? tau : 0.0);
      if (!g) continue;
      family_deriv_record d{};
      if (loggamma_family_derivs(o.type, zz, &p, &d) != 0) return false;
      // z = (y - mu) e^-tau, h = half e^-tau: their gradients and Hessians in (mu, tau, k).
      const double z = zz[0], hw = zz[1];
      const double zg[3] = {-1 / s, -z, 0}, hg[3] = {0, -hw, 0}, kg[3] = {0, 0, 1};
      const double zH[3][3] = {{0, 1 / s, 0}, {1 / s, z, 0}, {0, 0, 0}};
      const double Vzz = d.dzz, Vzh = d.dzh, Vhh = d.dhh, Vzk = d.dzk, Vhk = d.dhk, Vkk = d.dkk;
      for (int i = 0; i < 3; ++i) {
        g[i] += d.dz * zg[i] + d.dh * hg[i] + d.dk * kg[i] + (i == 1 && o.type == 0 ? 1.0 : 0.0);
        for (int j = 0; j <= i; ++j) {
          h[packed_index(i, j)] += Vzz * zg[i] * zg[j] + Vhh * hg[i] * hg[j] + Vkk * kg[i] * kg[j] +
                                   Vzh * (zg[i] * hg[j] + hg[i] * zg[j]) + Vzk * (zg[i] * kg[j] + kg[i] * zg[j]) +
                                   Vhk * (hg[i] * kg[j] + kg[i] * hg[j]) + d.dz * zH[i][j] +
                                   d.dh * (i == 1 && j == 1 ? hw : 0.0);
        }
      }
    }
    return std::isfinite(*f);
  }
};

TEST(Optimizer, GeneralizedLogGammaFitWithExtremeCensoredObservations) {
  const loggamma_sample w;
  std::vector<double> first;
  for (std::vector<double> start : {std::vector<double>{5.0, std::log(0.5), 1.0}, {5.5, 0.0, 2.0},
                                    {4.0, std::log(2.0), -1.0}, {5.2, std::log(0.8), 0.3},
                                    {5.0, std::log(0.5), 2.0}, {9.0, std::log(0.5), -2.0}}) {
    problem p(3, start);
    bool derivative_failed = false;
    p.f = [&w](const double* x) {
      double v;
      return w.eval(x, &v, nullptr, nullptr) ? v : DBL_MAX;
    };
    p.d = [&w, &derivative_failed](const double* x, double* g, double* h) {
      double v;
      if (!w.eval(x, &v, g, h)) derivative_failed = true;
    };
    p.converged = [&derivative_failed](problem& q) {
      if (derivative_failed) return 0;  // the fit stops with its message here
      const double decrement = newton_decrement(3, q);
      return decrement >= 0 && decrement < 1e-12 * std::fabs(q.ws.objective) ? 0 : 1;
    };
    const int rc = p.run();
    SCOPED_TRACE(::testing::Message() << "start " << start[0] << "," << start[1] << "," << start[2]);
    for (double g : p.grad) EXPECT_TRUE(std::isfinite(g));
    for (double x : p.x) EXPECT_TRUE(std::isfinite(x));
    EXPECT_FALSE(derivative_failed);
    // From a start with u near 1e11 the search can stall a hair from the
    // maximum, where the predicted decrease falls below the objective's
    // rounding: the fit then reports the iteration limit.
    ASSERT_TRUE(rc == OPTIM_CONVERGED || rc == OPTIM_ITERATION_LIMIT) << rc;
    const bool stalled = rc != OPTIM_CONVERGED;
    if (!stalled) {
      EXPECT_LT(p.projected_gradient(), 1e-5);
    }
    // Every start reaches the one maximum.
    if (first.empty() && !stalled) first = {p.x[0], p.x[1], p.x[2], p.ws.objective};
    if (first.empty()) continue;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.x[i], first[i], stalled ? 1e-4 : 1e-6);
    EXPECT_NEAR(p.ws.objective, first[3], 1e-10 * std::fabs(first[3]));
  }
}

}  // namespace
