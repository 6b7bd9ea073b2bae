/*
 * Evaluates gamma-related functions by moving an argument, through recurrences or reflection, into
 * a short interval where a ratio of polynomials is accurate, or by an asymptotic series once it is
 * large. The beta and multivariate functions build on log_gamma, whose −99 return marks an
 * argument out of range. log_beta also leans on log1p_function and stirling_correction so that
 * large terms cancel on paper rather than in rounding. Functions with an out pointer store
 * library_missing_value first, so a status of 1 leaves that value behind.
 */
#include "numerics/gamma_functions.h"
#include "numerics/dist_detail.h"

#include <cmath>

namespace {

constexpr double kEps = 1.110223024625157e-16;
constexpr double kTiny = 2.225073858507202e-308;
constexpr double kLnSqrt2Pi = 0.9189385332046728;
constexpr double kPi = 3.141592653589793;
constexpr double kExpMax = 709.782712893384;

// The rational approximations below are our own fits (weighted least squares towards
// minimax, in 60-digit arithmetic; tests/reference/numerics_dist_coefficients.py).
// Coefficients in ascending powers.

// ln Γ(2 + d)/d for d in [−0.5, 0]: relative error below 3.4e-16.
constexpr double kLgamP2[7] = {0.42278433509846713,  0.49382853069716326,  -0.05961551739821429,
                               -0.16377427453075588, -0.031468801216018326, 0.00203817008851223,
                               0.0003924121002610416};
constexpr double kLgamQ2[7] = {1.0,
                               0.40531657170586166,
                               -0.29084438237708915,
                               -0.14964687375448749,
                               -0.008888332569726567,
                               0.0021620766968986557,
                               0.00011721669406587325};
// ln Γ(1 + d)/d for d in [0, 0.5]: relative error below 3.1e-16.
constexpr double kLgamP1[7] = {-0.5772156649015329, -0.7939743847559042, 0.21894698838847773,
                               0.745336260703336,   0.35195040956924606, 0.05311769266319037,
                               0.001838698547189396};
constexpr double kLgamQ1[7] = {1.0,
                               2.8004115558017104,
                               2.9167842528646055,
                               1.3896344249115544,
                               0.2990504705830914,
                               0.02434624812225535,
                               0.00043229434891621873};
// (Γ(2 + d) − 1)/d for d in [−0.5, 0]: relative error below 2.9e-16.
constexpr double kGamP2[6] = {0.42278433509846713,  0.37961610446203276,  -0.058407219640713326,
                              -0.009736742136168139, 0.004295426512707616, -0.0012068230233069415};
constexpr double kGamQ2[8] = {1.0,
                              -0.07621906321789372,
                              -0.2568544898475519,
                              0.06626310182765283,
                              0.009189505245667943,
                              -0.005913593476489902,
                              0.000946239252139947,
                              -6.695671081057213e-05};
// (Γ(1 + d) − 1)/d for d in [0, 0.5]: relative error below 2.8e-16.
constexpr double kGamP1[6] = {-0.5772156649015329,   0.20275878181044837,  0.34673665810188187,
                              0.032381940268397996, -0.008215855639438493, 0.003554138646545201};
constexpr double kGamQ1[8] = {1.0,
                              1.3622243146357809,
                              0.1612922116465465,
                              -0.2205707410529197,
                              -0.0016830178695763027,
                              0.015143814091803084,
                              -0.002656154531881207,
                              0.00016032253552251174};
// ψ(x₀ + e)/e for x₀ + e in [1, 2], x₀ the positive zero of ψ: absolute error of ψ
// below 2.6e-16.
constexpr double kPsiP[7] = {0.9676722454476232,  -235.98226611774683, -258.26049404510326,
                             -93.36259866479575,  -12.860583661976587, -0.5472697464987821,
                             -0.001586663099112079};
constexpr double kPsiQ[7] = {1.0,
                             -243.40834828822437,
                             -378.5282125992806,
                             -204.4865996760043,
                             -47.08527446953018,
                             -4.417429126037914,
                             -0.12230465971002973};
// ψ′(6.5 + t) = P(t)/(1 + t·Q(t)) for t in [−1.5, −0.5]: relative error below 2.2e-16.
constexpr double kTriP[6] = {0.16628453574991459,  -0.026015492571739744, 0.0016462723817198478,
                             0.00489127354940612,  0.0005311400103031941, -1.240863224377547e-10};
constexpr double kTriQ[5] = {0.009456189828280035, -0.015994769664654195, 0.031038052566259963,
                             0.008078126992671986, 0.0005311379954256411};

// sin(πx) and cos(πx) with the argument reduced exactly, so that poles and zeros fall
// where they should and the relative accuracy does not decay with |x|.
inline double sin_pi(double x) {
  // For x = 7.25, nearbyint(3.625) is 4 and r = −0.75. An odd integer gives r = ±1, whose computed
  // sine is tiny but not zero, so callers test for poles with a tolerance.
  double r = x - 2.0 * std::nearbyint(0.5 * x);  // exact, in [−1, 1]
  return std::sin(kPi * r);
}
inline double cos_pi(double x) {
  double r = x - 2.0 * std::nearbyint(0.5 * x);
  return std::cos(kPi * r);
}

}  // namespace

// The last term kept is about 2e-16 at x = 15, where log_gamma and log_beta start to use it, but
// 2e-14 at x = 10, so accuracy falls quickly for smaller x.
double stirling_correction(double x) {
  double w = 1.0 / (x * x);
  return (1.0 / 12 +
          w * (-1.0 / 360 + w * (1.0 / 1260 + w * (-1.0 / 1680 + w * (1.0 / 1188 - w * (691.0 / 360360)))))) /
         x;
}

double log_gamma(double x) {
  if (std::isnan(x)) return library_missing_value;
  if (x <= kTiny) return -99.0;
  if (std::fabs(x - 1.0) < kEps || std::fabs(x - 2.0) < kEps) return 0.0;
  if (x >= 15.0) {
    // The formula below would give ∞ − ∞, a NaN.
    if (std::isinf(x)) return x;
    return kLnSqrt2Pi - x + (x - 0.5) * std::log(x) + stirling_correction(x);
  }
  // Brings y into [1, 2] while f collects the factor Γ(x)/Γ(y). For x = 3.5, y ends at 1.5 and f =
  // 2.5 · 1.5 = 3.75; for x = 0.3, y = 1.3 and f = 1/0.3. The lower limit on x keeps 1/x finite.
  double y = x, f = 1.0;
  while (y < 1.0) {
    f /= y;
    y += 1.0;
  }
  while (y > 2.0) {
    y -= 1.0;
    f *= y;
  }
  double lf = f == 1.0 ? 0.0 : std::log(f);
  // Half-integers end at y = 1.5, so the constant ln Γ(1.5) replaces the fit.
  if (std::fabs(x - 0.5 - std::trunc(x)) < kEps) return lf - 0.12078223763524522;
  if (y >= 1.5) {
    double d = y - 2.0;
    // The factor d makes the fit vanish exactly at y = 2, which keeps relative accuracy near that
    // zero; d = y − 1 does the same at 1.
    return lf + d * horner(kLgamP2, d) / horner(kLgamQ2, d);
  }
  double d = y - 1.0;
  return lf + d * horner(kLgamP1, d) / horner(kLgamQ1, d);
}

double log_beta(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return library_missing_value;
  if (a <= 0.0 || b <= 0.0) return 99.0;
  // The larger shape must be in a, because the branch below expands only a and a + b by Stirling's
  // series.
  if (a < b) {
    double t = a;
    a = b;
    b = t;
  }
  double c = a + b;
  if (a >= 15.0) {
    // ln Γ(a) − ln Γ(a + b) with its large parts cancelled by hand. With a = 1e10 and b = 1 each
    // is about 2.2e11, yet the result is only −23.03.
    return (c - 0.5) * log1p_function(-b / c) - b * std::log(a) + b + log_gamma(b) +
           stirling_correction(a) - stirling_correction(c);
  }
  return log_gamma(a) + log_gamma(b) - log_gamma(c);
}

int gamma_function(double x, double* out) {
  *out = library_missing_value;
  if (std::isnan(x)) return 1;
  // Arguments below 0.5 are reflected: g becomes Γ(1 − x) and the end of the function applies Γ(x)
  // = π/(sin(πx)·Γ(1 − x)). For x = −0.5, g = Γ(1.5) = 0.8862 and the result is −3.545.
  double a = x >= 0.5 ? x : 1.0 - x;
  double g;
  if (a >= 20.0) {
    double w = 1.0 / (a * a);
    double s = kLnSqrt2Pi - a + (a - 0.5) * std::log(a) +
               (1.0 / 12 + w * (-1.0 / 360 + w * (1.0 / 1260 - w / 1680))) / a;
    // Negated so that the NaN arising from a = ∞ fails too. A reflected argument whose Γ(1 − x)
    // overflows also ends here.
    if (!(s < kExpMax)) return 1;  // overflow (also a = ∞)
    g = std::exp(s);
  } else {
    g = 1.0;
    while (a < 1.0) {
      g /= a;
      a += 1.0;
    }
    while (a > 2.0) {
      a -= 1.0;
      g *= a;
    }
    if (a >= 1.5) {
      double d = a - 2.0;
      g *= 1.0 + d * horner(kGamP2, d) / horner(kGamQ2, d);
    } else {
      double c = a - 1.0;
      g *= 1.0 + c * horner(kGamP1, c) / horner(kGamQ1, c);
    }
  }
  if (x >= 0.5) {
    *out = g;
    return 0;
  }
  double s = sin_pi(x);
  // Also refuses arguments within about 3e-13 of a pole, zero included.
  if (!(std::fabs(s) > 1e-12)) return 1;
  *out = kPi / (s * g);
  return 0;
}

int digamma_function(double x, double* out) {
  *out = library_missing_value;
  if (std::isnan(x)) return 1;
  double y = x, r = 0.0;
  if (x < 0.5) {
    // n is the integer nearest x, a possible pole: x = −3 gives n = −3. The tolerance grows with
    // |x|, as the spacing of doubles does.
    double n = -std::floor(0.5 - x);
    if (-x > 2147483647.0 || std::fabs(x - n) < std::fmax(-x, 1.0) * 1e-12) return 1;
    // Reflection, ψ(x) = ψ(1 − x) − π·cot(πx). The pole test must come first, since this divides
    // by sin_pi(x).
    r = -kPi * cos_pi(x) / sin_pi(x);
    y = 1.0 - x;
  }
  if (y >= 20.0) {
    double v = 1.0 / (y * y);
    double s =
        v * (1.0 / 12 +
             v * (-1.0 / 120 +
                  v * (1.0 / 252 +
                       v * (-1.0 / 240 + v * (1.0 / 132 + v * (-691.0 / 32760 + v * (1.0 / 12 - v * (3617.0 / 8160))))))));
    *out = r + (std::log(y) - 0.5 / y - s);
    return 0;
  }
  // Steps by ψ(y + 1) = ψ(y) + 1/y until y is in [1, 2]. For 3.5, r gains 1/2.5 + 1/1.5 and y ends
  // at 1.5.
  while (y > 2.0) {
    y -= 1.0;
    r += 1.0 / y;
  }
  while (y < 1.0) {
    r -= 1.0 / y;
    y += 1.0;
  }
  // Measured from the zero of ψ, so the result keeps its relative accuracy where ψ itself is close
  // to 0.
  double e = y - 1.4616321449683622;
  *out = r + e * horner(kPsiP, e) / horner(kPsiQ, e);
  return 0;
}

namespace {
// Requires y > 0; trigamma_function reflects smaller arguments before calling.
double trigamma_positive(double y) {
  if (y > 1e35) return 1.0 / y;
  if (y > 25.0) {
    double v = 1.0 / y, v2 = v * v;
    return v * (1.0 + v * (0.5 + v * (1.0 / 6 +
                                     v2 * (-1.0 / 30 +
                                           v2 * (1.0 / 42 + v2 * (-1.0 / 30 + v2 * (5.0 / 66 - 691.0 / 2730 * v2)))))));
  }
  double s = 0.0;
  while (y < 6.0) {
    s += 1.0 / (y * y);
    y += 1.0;
  }
  // The step down runs at least once, so y ends in [5, 6) and t in the fit's range. From y = 2.5
  // the first loop climbs to 6.5, then this returns to 5.5 and takes back the last term added.
  do {
    y -= 1.0;
    s -= 1.0 / (y * y);
  } while (y >= 6.0);
  double t = y - 6.5;
  return s + horner(kTriP, t) / (1.0 + t * horner(kTriQ, t));
}
}  // namespace

double trigamma_function(double x, int* status) {
  if (std::isnan(x)) {
    *status = 1;
    return library_missing_value;
  }
  if (x < 0.5) {
    double s = sin_pi(x);
    if (std::fabs(s) < 1e-12) {
      *status = 1;
      return -1e35;
    }
    double t = kPi / s;
    *status = 0;
    // Reflection, ψ′(x) + ψ′(1 − x) = (π/sin πx)².
    return t * t - trigamma_positive(1.0 - x);
  }
  *status = 0;
  return trigamma_positive(x);
}

double expm1_function(double x) {
  if (std::isnan(x)) return library_missing_value;
  if (std::fabs(x) > 0.01) return x > kExpMax ? HUGE_VAL : std::exp(x) - 1.0;
  // Taylor's series through x⁶/720; subtracting 1 from eˣ would lose leading digits for such small
  // x.
  return x * (1.0 + (x / 2) * (1.0 + (x / 3) * (1.0 + (x / 4) * (1.0 + (x / 5) * (1.0 + x / 6)))));
}

double log1p_function(double x) {
  if (std::isnan(x)) return library_missing_value;
  if (std::fabs(x) > 0.03125) return std::log(1.0 + x);
  // ln(1 + x) = u + u³/12 + …, an odd series in u. For x = 0.02, u = 0.0198020 and the cubic term
  // adds 6.5e-7, giving 0.0198026.
  double u = x / (1.0 + x / 2);
  double u2 = u * u;
  return u + u * u2 * (0.08333333333333427 - 0.0023812878804825234 * u2) / (1.0 - 0.178575454351365 * u2);
}

double log_add_exp(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return library_missing_value;
  // Factoring out the larger term keeps the exponent negative, so exp cannot overflow.
  if (a > b) return a + log1p_function(std::exp(b - a));
  // Equal infinities must stop here, as their difference would be NaN.
  if (a == b) return a + 0.6931471805599453;
  return b + log1p_function(std::exp(a - b));
}

int log_multivariate_gamma(double x, int p, double* out) {
  *out = library_missing_value;
  if (std::isnan(x) || p <= 0) return 1;
  // y is the smallest of the p gamma arguments, so y > 0 covers them all.
  double y = x - (p - 1) / 2.0;
  if (!(y > 0.0)) return 1;
  double t0 = log_gamma(y);
  // ln Γ of a positive argument never falls below about −0.13, so −99 cannot be a real value.
  if (t0 == -99.0) return 1;
  double sum = 0.25 * p * (p - 1.0) * 1.1447298858494002 + t0;
  if (p >= 2) {
    double t1 = log_gamma(y + 0.5);
    if (t1 == -99.0) return 1;
    sum += t1;
    // ln Γ(z + 1) = ln Γ(z) + ln z, alternating between the two sequences
    double prev[2] = {t0, t1};
    // Needs only two log_gamma calls whatever p is. With x = 3 and p = 4 the arguments are 1.5, 2,
    // 2.5 and 3: j = 2 adds ln 1.5 to ln Γ(1.5), and j = 3 adds ln 2 to ln Γ(2).
    for (int j = 2; j < p; ++j) {
      double z = y + (j - 2) / 2.0;
      double t = prev[j % 2] + std::log(z);
      prev[j % 2] = t;
      sum += t;
    }
  }
  *out = sum;
  return 0;
}

int log_multivariate_beta(double a, double b, int p, double* out) {
  *out = library_missing_value;
  if (std::isnan(a) || std::isnan(b) || p <= 0) return 1;
  double d = (p - 1) / 2.0;
  if (a <= d || b <= d) return 1;
  // log_beta avoids the cancellation that the plain difference below suffers when one shape is
  // large.
  if (p == 1) {
    *out = log_beta(a, b);
    return 0;
  }
  double ga, gb, gc;
  if (log_multivariate_gamma(a, p, &ga) != 0 || log_multivariate_gamma(b, p, &gb) != 0 ||
      log_multivariate_gamma(a + b, p, &gc) != 0)
    return 1;
  *out = ga + gb - gc;
  return 0;
}
