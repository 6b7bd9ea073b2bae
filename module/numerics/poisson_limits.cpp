#include "numerics/poisson_limits.h"

#include <cmath>

#include "numerics/normal.h"
#include "numerics/probability.h"

namespace {

constexpr double kProbLow = 1.053671212772351e-8;  // √(2⁻⁵³)
constexpr double kProbHigh = 0.999999999999;
// Halving or doubling from any start reaches every double within this many steps.
constexpr int kMaxBracketSteps = 2200;

inline double clamp_prob(double f) { return f < kProbLow ? kProbLow : (f > kProbHigh ? kProbHigh : f); }

bool accepted(double p, double df, double ratio) {
  // p must be a probability; a negative one would halve the bracket towards zero
  return df >= 1.0 && ratio > 1e-5 && ratio < 100000.0 && p > 0.0 && p <= 0.9999999;
}

struct upper_fn {
  double df1, r;
  int operator()(double d, double* f) const { return f_cdf(r * d, df1, 2.0 * d, 0.0, f); }
};
struct lower_fn {
  double df2, c;
  int operator()(double e, double* f) const { return f_cdf(c / (1.0 + e), 2.0 + 2.0 * e, df2, 0.0, f); }
};

// Brackets p: moves x by halving while step_down(F) holds, else by doubling until it
// fails; leaves the newest point in (x1, f1) and its predecessor in (x0, f0).
template <class Fn, class Down>
int bracket(const Fn& fn, double x, Down go_down, double* x0, double* f0, double* x1, double* f1) {
  double f;
  if (fn(x, &f) != 0) return 1;
  bool down = go_down(f);
  double px = x, pf = f;
  for (int i = 0; i < kMaxBracketSteps; ++i) {
    px = x;
    pf = f;
    x = down ? 0.5 * x : 2.0 * x;
    if (fn(x, &f) != 0) return 1;
    if (go_down(f) != down) {
      *x0 = px;
      *f0 = clamp_prob(pf);
      *x1 = x;
      *f1 = clamp_prob(f);
      return 0;
    }
  }
  return 1;
}

}  // namespace

int poisson_prediction_upper(double p, double df1, double* out, double r) {
  if (!accepted(p, df1, r)) return 1;
  upper_fn g{df1, r};
  double d = (normal_quantile(p) * std::sqrt(2.0) / std::sqrt(df1) + 1.0) / r;
  if (!(d >= 0.5)) d = 0.5;
  double d0, f0, d1, f1;
  if (bracket(g, d, [p](double f) { return f > p; }, &d0, &f0, &d1, &f1) != 0) return 1;
  // ln d taken as linear in the log-odds of G through the pair; a step that leaves
  // the bracket (G rises with d) is replaced by bisecting it on the log scale
  double lo = std::fmin(d0, d1), hi = std::fmax(d0, d1);
  for (int step = 0; step < 30 && f0 != f1; ++step) {
    double l1 = 1.0 / f1 - 1.0;
    double nd = d1 * std::exp(std::log(d0 / d1) * std::log(l1 / (1.0 / p - 1.0)) / std::log(l1 / (1.0 / f0 - 1.0)));
    if (!(nd > lo && nd < hi)) nd = std::sqrt(lo * hi);
    double f;
    if (g(nd, &f) != 0) return 1;
    if (f > p)
      hi = nd;
    else
      lo = nd;
    f = clamp_prob(f);
    // relative to the smaller tail: near p = 1, 1e-7 p is as wide as 1 - p
    if (std::fabs(f - p) < 1e-7 * std::fmin(p, 1.0 - p) || std::fabs(nd - d1) < 1e-7) {
      *out = nd;
      return 0;
    }
    d0 = d1;
    f0 = f1;
    d1 = nd;
    f1 = f;
  }
  return 1;
}

int poisson_prediction_lower(double p, double* out, double df2, double c) {
  if (!accepted(p, df2, c)) return 1;
  *out = 0.0;
  lower_fn h{df2, c};
  double h0;
  if (h(0.0, &h0) != 0) return 1;
  if (p > h0) return 2;
  if (p == h0) return 0;
  double z = normal_quantile(p);
  double s = 2.0 * c / (std::sqrt(4.0 * c + z * z) + z);
  double e = s * s - 1.0;
  if (!(e >= 1.0)) e = 1.0;
  double b, fb, o, fo;
  // doubling while H(e) > p: H falls as e grows
  if (bracket(h, e, [p](double f) { return f <= p; }, &b, &fb, &o, &fo) != 0) return 1;
  // e taken as linear in ln(1 − H) through the base and the other point. That line
  // fits H poorly in its tails, where a plain secant runs off to negative e; a step
  // that leaves the bracket (H falls as e grows) is replaced by bisecting it.
  double lo = std::fmin(b, o), hi = std::fmax(b, o);
  for (int step = 0; step < 30 && fb != fo; ++step) {
    double ne = b + (o - b) * std::log((1.0 - p) / (1.0 - fb)) / std::log((1.0 - fo) / (1.0 - fb));
    if (!(ne > lo && ne < hi)) ne = 0.5 * (lo + hi);
    double f;
    if (h(ne, &f) != 0) return 1;
    if (f > p)
      lo = ne;
    else
      hi = ne;
    f = clamp_prob(f);
    if (std::fabs(f - p) < 1e-7 * std::fmin(p, 1.0 - p) || std::fabs(ne - b) < 1e-7) {
      *out = ne;
      return 0;
    }
    o = b;
    fo = fb;
    b = ne;
    fb = f;
  }
  return 1;
}
