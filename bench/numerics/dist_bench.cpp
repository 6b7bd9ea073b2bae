// Nanoseconds per call of the library's distribution routines beside Boost.Math's
// equivalents on the same inputs (fixed seed), each benchmark's time divided by the
// batch size. Target: each routine within twice Boost's time.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <random>
#include <vector>

#include "numerics/normal.h"
#include "numerics/probability.h"

namespace {

constexpr int kBatch = 1024;

// Values used together share an index: x[i] goes with shape[i], and p[i] with df[i] or with a[i]
// and b[i]. The draws come from one generator, so adding or moving one changes the inputs that
// follow it.
struct inputs {
  std::vector<double> p, z, shape, x, df, a, b;
  inputs() {
    std::mt19937_64 gen(20240607);
    std::uniform_real_distribution<double> u(0.0, 1.0), lz(-12.0, 0.0);
    for (int i = 0; i < kBatch; ++i) {
      // probabilities over the whole range, a quarter of them in far tails
      double v = u(gen);
      // Each fourth value is 10 to a power between -12 and 0, which puts the far tail at the low
      // end only. An exact 0 from the uniform draw becomes 0.5, since the normal quantile at 0 is
      // infinite.
      p.push_back(i % 4 == 0 ? std::pow(10.0, lz(gen)) : (v == 0.0 ? 0.5 : v));
      z.push_back(-8.0 + 16.0 * u(gen));
      double s = std::pow(10.0, -1.0 + 3.0 * u(gen));  // shapes 0.1 to 100
      shape.push_back(s);
      // Between 0.2 and 2.2 times the shape, so around the mean of the gamma distribution: a shape
      // of 10 gives x from 2 to 22.
      x.push_back(s * (0.2 + 2.0 * u(gen)));
      df.push_back(std::pow(10.0, -0.5 + 3.5 * u(gen)));  // 0.3 to 1000
      a.push_back(std::pow(10.0, -0.5 + 2.5 * u(gen)));  // 0.3 to 100
      b.push_back(std::pow(10.0, -0.5 + 2.5 * u(gen)));
    }
  }
};
// Built on the first call and shared after that, so a routine and its Boost equivalent work on the
// same numbers.
const inputs& in() {
  static const inputs data;
  return data;
}

using boost_policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// One iteration is a pass over the batch, so the time shown for it covers 1024 calls; the item
// count makes the rate one of single calls.
void per_call(benchmark::State& st) { st.SetItemsProcessed(st.iterations() * kBatch); }

void BM_normal_quantile(benchmark::State& st) {
  for (auto _ : st)
    for (double p : in().p) benchmark::DoNotOptimize(normal_quantile(p));
  per_call(st);
}
void BM_boost_normal_quantile(benchmark::State& st) {
  // The policy turns off Boost's promotion to long double, so both sides are timed in double
  // arithmetic.
  boost::math::normal_distribution<double, boost_policy> n;
  for (auto _ : st)
    for (double p : in().p) benchmark::DoNotOptimize(boost::math::quantile(n, p));
  per_call(st);
}
void BM_normal_cdf(benchmark::State& st) {
  for (auto _ : st)
    for (double z : in().z) benchmark::DoNotOptimize(normal_cdf(z));
  per_call(st);
}
void BM_boost_normal_cdf(benchmark::State& st) {
  boost::math::normal_distribution<double, boost_policy> n;
  for (auto _ : st)
    for (double z : in().z) benchmark::DoNotOptimize(boost::math::cdf(n, z));
  per_call(st);
}
void BM_incomplete_gamma(benchmark::State& st) {
  const auto& d = in();
  for (auto _ : st)
    for (int i = 0; i < kBatch; ++i) {
      double p, q, dens;
      // One call gives both tails and the density, while the Boost benchmark asks for the lower
      // tail alone. The argument order differs too: x comes first here and the shape first in
      // gamma_p.
      incomplete_gamma(d.x[i], d.shape[i], &p, &q, &dens);
      benchmark::DoNotOptimize(p);
    }
  per_call(st);
}
void BM_boost_gamma_p(benchmark::State& st) {
  const auto& d = in();
  for (auto _ : st)
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(boost::math::gamma_p(d.shape[i], d.x[i], boost_policy()));
  per_call(st);
}
void BM_chisq_quantile(benchmark::State& st) {
  const auto& d = in();
  for (auto _ : st)
    for (int i = 0; i < kBatch; ++i) {
      double x;
      // A probability within about 1e-13 of 1 is replaced by 0.5. The Boost benchmark makes the
      // same replacement, and the two must stay alike for the times to compare.
      chisq_quantile(d.p[i] < 0.9999999999999 ? d.p[i] : 0.5, d.df[i], &x);
      benchmark::DoNotOptimize(x);
    }
  per_call(st);
}
void BM_boost_chisq_quantile(benchmark::State& st) {
  const auto& d = in();
  for (auto _ : st)
    for (int i = 0; i < kBatch; ++i) {
      // The degrees of freedom change with each value, so the distribution object is made inside
      // the timed loop.
      boost::math::chi_squared_distribution<double, boost_policy> c(d.df[i]);
      benchmark::DoNotOptimize(boost::math::quantile(c, d.p[i] < 0.9999999999999 ? d.p[i] : 0.5));
    }
  per_call(st);
}
void BM_beta_quantile(benchmark::State& st) {
  const auto& d = in();
  for (auto _ : st)
    for (int i = 0; i < kBatch; ++i) {
      double x;
      // The probabilities go in as drawn, with no replacement near 1, as they do for ibeta_inv.
      beta_quantile(d.p[i], d.a[i], d.b[i], &x);
      benchmark::DoNotOptimize(x);
    }
  per_call(st);
}
void BM_boost_ibeta_inv(benchmark::State& st) {
  const auto& d = in();
  for (auto _ : st)
    for (int i = 0; i < kBatch; ++i)
      benchmark::DoNotOptimize(boost::math::ibeta_inv(d.a[i], d.b[i], d.p[i], boost_policy()));
  per_call(st);
}

}  // namespace

BENCHMARK(BM_normal_quantile);
BENCHMARK(BM_boost_normal_quantile);
BENCHMARK(BM_normal_cdf);
BENCHMARK(BM_boost_normal_cdf);
BENCHMARK(BM_incomplete_gamma);
BENCHMARK(BM_boost_gamma_p);
BENCHMARK(BM_chisq_quantile);
BENCHMARK(BM_boost_chisq_quantile);
BENCHMARK(BM_beta_quantile);
BENCHMARK(BM_boost_ibeta_inv);
