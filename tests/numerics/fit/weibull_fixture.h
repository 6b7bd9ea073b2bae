// A censored Weibull sample and its negative log-likelihood in (mu, sigma) of
// the log lifetime, with analytic derivatives. The same data as
// tests/reference/numerics_fit_profile.R.
#pragma once
#include <cmath>
#include <vector>

namespace numerics_test {

struct weibull_sample {
  std::vector<double> t{20.1, 35.6, 48.2, 61.0, 77.3, 89.9, 104.5, 120.0, 133.7, 150.0, 150.0, 150.0};
  std::vector<int> failed{1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};

  // -log L, the lifetime Jacobian included (as survreg reports it). A scale
  // that is not positive cannot be evaluated.
  bool value(const double* p, double* out) const {
    const double mu = p[0], s = p[1];
    if (!(s > 0)) return false;
    double f = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const double y = std::log(t[i]), z = (y - mu) / s;
      f += failed[i] ? std::log(s) - z + std::exp(z) + y : std::exp(z);
    }
    *out = f;
    return true;
  }
  // Gradient and packed Hessian.
  void derivs(const double* p, double* g, double* h) const {
    const double mu = p[0], s = p[1];
    g[0] = g[1] = h[0] = h[1] = h[2] = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const double z = (std::log(t[i]) - mu) / s, e = std::exp(z);
      if (failed[i]) {
        g[0] += (1 - e) / s;
        g[1] += (1 + z - z * e) / s;
        h[0] += e / (s * s);
        h[1] += (e - 1 + z * e) / (s * s);
        h[2] += (-1 - 2 * z + 2 * z * e + z * z * e) / (s * s);
      } else {
        g[0] += -e / s;
        g[1] += -z * e / s;
        h[0] += e / (s * s);
        h[1] += (z * e + e) / (s * s);
        h[2] += (2 * z * e + z * z * e) / (s * s);
      }
    }
  }
};

// survreg(Surv(t, s) ~ 1, dist = "weibull") on the sample.
inline constexpr double kWeibullMu = 4.7982301175451614;
inline constexpr double kWeibullSigma = 0.59011052670967534;
inline constexpr double kWeibullLogLik = -51.219913745586226;

}  // namespace numerics_test
