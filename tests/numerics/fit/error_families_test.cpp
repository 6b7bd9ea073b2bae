// Error families against scipy (tests/reference/numerics_fit_families.py),
// their derivatives against central differences, and the edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "numerics/error_families.h"

namespace {

struct ref_row {
  const char* family;
  int type;
  double z, h, v;
};
const ref_row kRef[] = {
#include "family_reference.inc"
};
struct lg_row {
  double k;
  int type;
  double z, h, v;
};
const lg_row kLogGamma[] = {
#include "loggamma_reference.inc"
};
const lg_row kSmallShape[] = {
#include "loggamma_small_shape_reference.inc"
};
// V and its nine derivatives, in the record's order, at 50 digits.
struct tail_row {
  const char* family;
  double k;
  int type;
  double z, h, v;
  double d[9];
};
const tail_row kTails[] = {
#include "family_tail_reference.inc"
};

struct family {
  const char* name;
  family_value_fn value;
  family_derivs_fn derivs;
};
const family kFamilies[] = {
    {"normal", normal_family_value, normal_family_derivs},
    {"normal_alt", normal_family_value_alt, normal_family_derivs_alt},
    {"logistic", logistic_family_value, logistic_family_derivs},
    {"extreme_value", extreme_value_family_value, extreme_value_family_derivs},
};

TEST(ErrorFamilies, ValuesAgainstScipy) {
  for (const ref_row& r : kRef) {
    for (const family& f : kFamilies) {
      const std::string name = f.name;
      if (name != r.family && !(name == "normal_alt" && std::strcmp(r.family, "normal") == 0)) continue;
      const double z[2] = {r.z, r.h};
      double v = -1;
      const int st = f.value(r.type, z, nullptr, &v);
      // The main normal routine's interval is the plain probability; where it
      // underflows (|z| near 40) it reports failure and the alternative
      // routine, built on log probabilities, serves.
      if (name == "normal" && r.type == -3 && r.v > 700) {
        EXPECT_EQ(st, 1);
        EXPECT_EQ(v, kFamilyIntervalFailure);
        continue;
      }
      ASSERT_EQ(st, 0) << name << " type " << r.type << " z " << r.z << " h " << r.h;
      // Below s = -10 the censored normal value is a three-term continued
      // fraction of the Mills ratio, good to about 1e-8 absolute.
      double tol = 2e-13 * std::fmax(1.0, std::fabs(r.v));
      if (name == "normal" && r.type != 0 && r.type != -3 && std::fabs(r.z) >= 10) tol = 1e-8;
      EXPECT_NEAR(v, r.v, tol) << name << " type " << r.type << " z " << r.z << " h " << r.h;
    }
  }
}

// Central differences of the value (first derivatives) and of the first
// derivatives (second derivatives).
void check_derivatives(const family& f, int type, double z0, double h0, const family_params* p, bool shape,
                       family_setup_fn setup = nullptr) {
  const double step = 1e-5;
  auto eval = [&](double z, double h, double k, double* v, family_deriv_record* d) {
    family_params q = p ? *p : family_params{};
    if (setup) setup(&k, &q);
    const double zz[2] = {z, h};
    ASSERT_EQ(f.value(type, zz, &q, v), 0);
    ASSERT_EQ(f.derivs(type, zz, &q, d), 0);
  };
  const double k0 = p ? p->k : 0.0;
  double v;
  family_deriv_record d{};
  eval(z0, h0, k0, &v, &d);
  double vp, vm;
  family_deriv_record dp{}, dm{};
  auto near = [](double a, double b) { return std::fabs(a - b) <= 2e-6 * std::fmax(1.0, std::fabs(b)); };
  const std::string where = std::string(f.name) + " type " + std::to_string(type) + " z " + std::to_string(z0) +
                            " h " + std::to_string(h0) + " k " + std::to_string(k0);
  eval(z0 + step, h0, k0, &vp, &dp);
  eval(z0 - step, h0, k0, &vm, &dm);
  EXPECT_TRUE(near(d.dz, (vp - vm) / (2 * step))) << where << " dz " << d.dz;
  EXPECT_TRUE(near(d.dzz, (dp.dz - dm.dz) / (2 * step))) << where << " dzz " << d.dzz;
  if (type == -3) {
    EXPECT_TRUE(near(d.dzh, (dp.dh - dm.dh) / (2 * step))) << where << " dzh";
    eval(z0, h0 + step, k0, &vp, &dp);
    eval(z0, h0 - step, k0, &vm, &dm);
    EXPECT_TRUE(near(d.dh, (vp - vm) / (2 * step))) << where << " dh " << d.dh;
    EXPECT_TRUE(near(d.dhh, (dp.dh - dm.dh) / (2 * step))) << where << " dhh";
  }
  if (shape) {
    eval(z0, h0, k0 + step, &vp, &dp);
    eval(z0, h0, k0 - step, &vm, &dm);
    EXPECT_TRUE(near(d.dk, (vp - vm) / (2 * step))) << where << " dk " << d.dk;
    EXPECT_TRUE(near(d.dkk, (dp.dk - dm.dk) / (2 * step))) << where << " dkk";
    EXPECT_TRUE(near(d.dzk, (dp.dz - dm.dz) / (2 * step))) << where << " dzk";
    if (type == -3) {
      EXPECT_TRUE(near(d.dhk, (dp.dh - dm.dh) / (2 * step))) << where << " dhk";
    }
  }
}

TEST(ErrorFamilies, DerivativesAgainstCentralDifferences) {
  for (const family& f : kFamilies)
    for (int type : {0, -1, -2, -3})
      for (double z : {-7.0, -2.5, -0.3, 0.0, 0.8, 3.0, 7.5})
        for (double h : {0.02, 1.5}) {
          if (type != -3 && h != 0.02) continue;
          // Far in the upper tail the extreme-value interval probability is
          // below 1e-153 and its derivatives report failure (see EdgeCases).
          if (type == -3 && z > 5 && std::strcmp(f.name, "extreme_value") == 0) continue;
          check_derivatives(f, type, z, h, nullptr, false);
        }
}

TEST(ErrorFamilies, EdgeCases) {
  double v;
  family_deriv_record d{};
  const double z0[2] = {0, 0};
  EXPECT_EQ(normal_family_value(0, z0, nullptr, &v), 0);
  EXPECT_EQ(v, 0.9189385332046728);
  EXPECT_EQ(normal_family_derivs(0, z0, nullptr, &d), 0);
  EXPECT_EQ(d.dz, 0.0);
  EXPECT_EQ(d.dzz, 1.0);
  const double zm30[2] = {-30, 0};
  EXPECT_EQ(normal_family_derivs(-1, zm30, nullptr, &d), 0);
  EXPECT_EQ(d.dz, 0.0);
  EXPECT_EQ(d.dzz, 0.0);
  const double z8[2] = {8, 0};
  EXPECT_EQ(normal_family_derivs(-1, z8, nullptr, &d), 0);
  EXPECT_NEAR(d.dz, 8.1224, 2e-3);  // Q(8), close to the hazard phi(8)/Phi(-8) = 8.12240
  const double zero_width[2] = {0.3, 0.0};
  EXPECT_EQ(normal_family_value(-3, zero_width, nullptr, &v), 1);
  EXPECT_EQ(v, kFamilyIntervalFailure);
  EXPECT_EQ(normal_family_value_alt(-3, zero_width, nullptr, &v), 1);

  const double z400[2] = {400, 0};
  EXPECT_EQ(extreme_value_family_value(-2, z400, nullptr, &v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(extreme_value_family_value(0, z400, nullptr, &v), 1);
  EXPECT_EQ(v, kFamilyResidualFailure);
  const double zm80[2] = {-80, 0};
  EXPECT_EQ(extreme_value_family_derivs(-2, zm80, nullptr, &d), 0);
  EXPECT_EQ(d.dz, -1.0);
  EXPECT_EQ(d.dzz, 0.0);
  family_deriv_record untouched{9, 9, 9, 9, 9, 9, 9, 9, 9};
  const double z720[2] = {720, 0};
  EXPECT_EQ(extreme_value_family_derivs(-1, z720, nullptr, &untouched), 1);
  EXPECT_EQ(untouched.dz, 9.0);
  const double far[2] = {7.5, 0.02};
  EXPECT_EQ(extreme_value_family_derivs(-3, far, nullptr, &d), 1);
  const double wide[2] = {0, 710};
  EXPECT_EQ(extreme_value_family_value(-3, wide, nullptr, &v), 1);
  EXPECT_EQ(v, kFamilyIntervalFailure);

  EXPECT_EQ(logistic_family_value(-1, z0, nullptr, &v), 0);
  EXPECT_DOUBLE_EQ(v, std::log(2.0));
  EXPECT_EQ(logistic_family_derivs(-1, z0, nullptr, &d), 0);
  EXPECT_EQ(d.dz, 0.5);
  EXPECT_EQ(d.dzz, 0.25);
}

family_params shape(double k) {
  family_params p{};
  loggamma_family_setup(&k, &p);
  return p;
}

TEST(LogGammaFamily, SetUpRecord) {
  const family_params p = shape(0.5);
  EXPECT_EQ(p.a, 4.0);
  EXPECT_NEAR(p.log_gamma_a, std::log(6.0), 1e-14);
  EXPECT_NEAR(p.c0, std::log(6.0) + 4.0 - 3.5 * std::log(4.0), 1e-14);
  // c1 and c2 are the derivatives of c0 in k.
  auto c0 = [](double k) { return shape(k).c0; };
  EXPECT_NEAR(p.c1, (c0(0.5 + 1e-5) - c0(0.5 - 1e-5)) / 2e-5, 1e-7);
  EXPECT_NEAR(p.c2, (c0(0.5 + 1e-4) - 2 * c0(0.5) + c0(0.5 - 1e-4)) / 1e-8, 1e-5);
  const family_params s = shape(1.0 / 64);
  EXPECT_EQ(s.k, 1.0 / 64);
  EXPECT_EQ(s.a, 0.0);  // only k is set for a small shape
}

TEST(LogGammaFamily, ValuesAgainstIncompleteGamma) {
  for (const lg_row& r : kLogGamma) {
    const family_params p = shape(r.k);
    const double z[2] = {r.z, r.h};
    double v;
    ASSERT_EQ(loggamma_family_value(r.type, z, &p, &v), 0) << r.k << " " << r.type << " " << r.z;
    const double tol = 1e-10 * std::fmax(1.0, std::fabs(r.v));
    EXPECT_NEAR(v, r.v, tol) << "k " << r.k << " type " << r.type << " z " << r.z << " h " << r.h;
  }
}

// Censored terms of small shapes, k = 0 and just above the switch at 1/64,
// out to |z| = 40 and, for a few points, beyond |k w| = 1 where the small
// shapes go back to the incomplete gamma's series and continued fraction.
TEST(LogGammaFamily, SmallShapeCensoredTermsAgainstQuadrature) {
  for (const lg_row& r : kSmallShape) {
    const family_params p = shape(r.k);
    const double z[2] = {r.z, r.h};
    double v;
    ASSERT_EQ(loggamma_family_value(r.type, z, &p, &v), 0) << r.k << " " << r.type << " " << r.z;
    // Relative in V, which for V < 1 is relative in the smaller tail. Just
    // above 1/64 the general branch's own accuracy: its prefactor
    // a log u - u - log Gamma(a) cancels about 3e4 down to a few units.
    const double tol = (std::fabs(r.k) <= 1.0 / 64 ? 1e-12 : 2e-11) * std::fabs(r.v);
    EXPECT_NEAR(v, r.v, tol) << "k " << r.k << " type " << r.type << " z " << r.z << " h " << r.h;
  }
}

TEST(LogGammaFamily, SmallShapeSwitchAndTheNormalLimit) {
  // The density is one formula on both sides of |k| = 1/64 and tends to the
  // normal as k goes to 0.
  for (double z : {-5.0, -1.0, 0.0, 2.0, 6.0}) {
    const double zz[2] = {z, 0};
    double at, above, normal, tiny;
    const family_params p = shape(1.0 / 64), q = shape(1.0 / 64 + 1e-12), t = shape(1e-12);
    ASSERT_EQ(loggamma_family_value(0, zz, &p, &at), 0);
    ASSERT_EQ(loggamma_family_value(0, zz, &q, &above), 0);
    ASSERT_EQ(loggamma_family_value(0, zz, &t, &tiny), 0);
    normal_family_value(0, zz, nullptr, &normal);
    EXPECT_NEAR(at, above, 1e-10) << z;
    EXPECT_NEAR(tiny, normal, 1e-10) << z;  // the first-order term is k z^3 / 6
  }
  // Censored terms join the general branch at |k| = 1/64 for either sign and
  // far into both tails.
  for (double k : {1.0 / 64, -1.0 / 64})
    for (int type : {-1, -2, -3})
      for (double z : {-40.0, -6.0, -3.0, 0.0, 2.0, 5.0, 40.0}) {
        const double zz[2] = {z, 0.5};
        double at, above;
        const family_params p = shape(k), q = shape(std::nextafter(k, 2 * k));  // one ulp out
        ASSERT_EQ(loggamma_family_value(type, zz, &p, &at), 0);
        ASSERT_EQ(loggamma_family_value(type, zz, &q, &above), 0);
        EXPECT_NEAR(at, above, 2e-11 * std::fabs(above)) << k << " " << type << " " << z;
      }
  // Through log_incomplete_gamma: the tail it reports and its switch.
  log_incomplete_gamma_record rec{};
  const family_params big = shape(0.5);
  EXPECT_EQ(log_incomplete_gamma(-3.0, &big, 1, 0, &rec), 1);  // lower tail far below the mode
  EXPECT_EQ(log_incomplete_gamma(3.0, &big, 1, 0, &rec), 0);
  EXPECT_EQ(log_incomplete_gamma(3.0, &big, 1, 1, &rec), -1);  // not a small shape
}

TEST(LogGammaFamily, DerivativesAgainstCentralDifferences) {
  const family f{"loggamma", loggamma_family_value, loggamma_family_derivs};
  for (double k : {-1.2, -0.4, 0.01, 0.3, 1.0, 2.0})
    for (int type : {0, -1, -2, -3})
      for (double z : {-2.0, -0.5, 0.4, 1.5}) {
        const family_params p = shape(k);
        check_derivatives(f, type, z, 0.3, &p, true, loggamma_family_setup);
      }
  // Small shapes, through k = 0, in the tails and (z = 60 for k = 1/64) past
  // |k w| = 1.
  for (double k : {-0.0156, -1e-3, 0.0, 1e-8, 0.0156})
    for (int type : {-1, -2, -3})
      for (double z : {-6.0, -0.5, 2.0, 5.0, 60.0}) {
        if (z == 60.0 && k != 0.0156) continue;
        const family_params p = shape(k);
        check_derivatives(f, type, z, 0.3, &p, true, loggamma_family_setup);
      }
}

// Far tails of the generalized log-gamma (u = a e^kz up to 6e16) and their
// mirrors, normal intervals reaching below -20 and short intervals in every
// family, value and derivatives against 50-digit references. Far in the
// tail, where F or S is 1 to double precision, V and its derivatives are 0.
TEST(ErrorFamilies, FarTailsAndShortIntervalsAgainstMpmath) {
  const char* names[9] = {"dz", "dzz", "dh", "dzh", "dhh", "dk", "dzk", "dhk", "dkk"};
  for (const tail_row& r : kTails) {
    const std::string fam = r.family;
    const bool shape = fam == "loggamma";
    family_params p{};
    family_value_fn value = loggamma_family_value;
    family_derivs_fn derivs = loggamma_family_derivs;
    if (shape) {
      loggamma_family_setup(&r.k, &p);
    } else {
      for (const family& f : kFamilies)
        if (fam == f.name) value = f.value, derivs = f.derivs;
    }
    const double z[2] = {r.z, r.h};
    const std::string where = fam + " k " + std::to_string(r.k) + " type " + std::to_string(r.type) + " z " +
                              std::to_string(r.z) + " h " + std::to_string(r.h);
    double v = -1;
    family_deriv_record d{};
    ASSERT_EQ(value(r.type, z, &p, &v), 0) << where;
    ASSERT_EQ(derivs(r.type, z, &p, &d), 0) << where;
    auto near = [](double got, double ref, double tol) {
      return std::fabs(got - ref) <= tol * std::fmax(std::fabs(ref), 1e-300);
    };
    EXPECT_TRUE(near(v, r.v, 1e-14)) << where << " V " << v << " vs " << r.v;
    // Wider than 0.01 on the density's scale an interval goes through the
    // differences of the interval scheme, which keep about 1e-8 of the small
    // mixed entries.
    const double tol = r.type == -3 && r.h >= 0.02 ? 1e-8 : 5e-11;
    const double got[9] = {d.dz, d.dzz, d.dh, d.dzh, d.dhh, d.dk, d.dzk, d.dhk, d.dkk};
    for (int i = 0; i < 9; ++i) {
      const bool interval_only = i >= 2 && i <= 4, shape_only = i >= 5;
      if ((interval_only || i == 7) && r.type != -3) continue;
      if (shape_only && !shape) continue;
      EXPECT_TRUE(near(got[i], r.d[i], tol)) << where << " " << names[i] << " " << got[i] << " vs " << r.d[i];
    }
  }
}

// Out where a tail or one of its derivatives cannot be formed, the answer is
// status 1, never a NaN or an infinity with status 0.
TEST(LogGammaFamily, BeyondRangeFailsInsteadOfNaN) {
  int answered = 0;
  for (double k : {-2.0, -0.5, -0.01, 0.01, 0.5, 2.0})
    for (int type : {0, -1, -2, -3})
      for (double z : {-1000.0, -400.0, -100.0, -30.0, 30.0, 100.0, 400.0, 1000.0})
        for (double h : {1e-7, 2.0}) {
          const family_params p = shape(k);
          const double zz[2] = {z, h};
          double v = 0;
          family_deriv_record d{};
          const std::string where = "k " + std::to_string(k) + " type " + std::to_string(type) + " z " +
                                    std::to_string(z) + " h " + std::to_string(h);
          if (loggamma_family_value(type, zz, &p, &v) == 0) {
            EXPECT_TRUE(std::isfinite(v)) << where;
          }
          if (loggamma_family_derivs(type, zz, &p, &d) != 0) continue;
          ++answered;
          for (double x : {d.dz, d.dzz, d.dh, d.dzh, d.dhh, d.dk, d.dzk, d.dhk, d.dkk})
            EXPECT_TRUE(std::isfinite(x)) << where;
        }
  EXPECT_GT(answered, 0);
}

}  // namespace

// The normal term's value and derivatives in one call must be, bit for bit,
// what the two routines give apart: fits take either and must not differ.
TEST(ErrorFamilies, NormalValueWithDerivativesMatchesTheSeparateRoutines) {
  const double zs[] = {-40.0, -38.5, -25.0, -20.0000001, -20.0, -19.5, -10.0000001, -10.0, -9.99, -7.3, -6.0, -5.999,
                       -3.2,  -1.0,  -0.5,  -1e-9,       0.0,   1e-9,  0.46875,     0.7,   1.3,   2.9,  4.0,  5.5,
                       5.999, 6.0,   6.001, 9.99,        10.0,  10.5,  19.9,        20.0,  20.1,  27.0, 39.0, 40.0};
  const double hs[] = {1e-7, 1e-5, 0.01, 0.3, 2.0};
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int type : {0, -1, -2, -3}) {
    for (double z : zs) {
      for (double h : type == -3 ? std::vector<double>(std::begin(hs), std::end(hs)) : std::vector<double>{0.0}) {
        const double zz[2] = {z, h};
        double v_plain = 0, v_both = 0;
        family_deriv_record d_plain{}, d_both{};
        const int sv = normal_family_value(type, zz, nullptr, &v_plain);
        const int sd = normal_family_derivs(type, zz, nullptr, &d_plain);
        const int st = normal_family_value_derivs(type, zz, &v_both, &d_both);
        const std::string at = "type " + std::to_string(type) + " z " + std::to_string(z) + " h " + std::to_string(h);
        EXPECT_EQ(st & 1, sv != 0 ? 1 : 0) << at;
        EXPECT_EQ(st & 2, sd != 0 ? 2 : 0) << at;
        if (sv == 0) {
          EXPECT_TRUE(same(v_plain, v_both)) << at << ": " << v_plain << " vs " << v_both;
        }
        if (sd != 0) continue;
        EXPECT_TRUE(same(d_plain.dz, d_both.dz)) << at << ": " << d_plain.dz << " vs " << d_both.dz;
        EXPECT_TRUE(same(d_plain.dzz, d_both.dzz)) << at << ": " << d_plain.dzz << " vs " << d_both.dzz;
        if (type != -3) continue;
        EXPECT_TRUE(same(d_plain.dh, d_both.dh)) << at;
        EXPECT_TRUE(same(d_plain.dzh, d_both.dzh)) << at;
        EXPECT_TRUE(same(d_plain.dhh, d_both.dhh)) << at;
      }
    }
  }
}
