// Shared checks of the distribution tests.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>

#include "numerics/gamma_functions.h"

// Supplies special double constants, a bit-level test for one particular NaN, and a tolerance
// comparison whose failure message shows both values.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline bool is_library_missing(double v) {
  uint64_t bits;
  // Compares bits because a NaN never equals anything under ==; kNaN has a different pattern and
  // yields false.
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0xFFFFD10000000000ull;
}

// |got − want| ≤ rel·|want| + abs
inline ::testing::AssertionResult near_rel(double got, double want, double rel, double abs = 0.0) {
  // Equal infinities must pass here, since their difference is NaN.
  if (got == want) return ::testing::AssertionSuccess();
  double err = std::fabs(got - want);
  // A NaN operand fails this test; when want is 0, only abs gives any slack.
  if (err <= rel * std::fabs(want) + abs) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << std::scientific << std::setprecision(17) << got << " want "
                                       << want << " (relative error " << err / std::fabs(want) << ")";
}
