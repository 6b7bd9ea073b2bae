// The probability-plot lines against weighted least squares by the raw normal
// equations (tests/reference/lifedist_ls_lines.py): both directions, R-square,
// a held location, and the degenerate sums that refuse a line.
#include <gtest/gtest.h>

#include <memory>

#include "frame/context.h"
#include "frame/host/core.h"
#include "lifedist/analysis_driver.h"
#include "support/module_host.h"
#include "util/text.h"

namespace {

// Centred sums of x = {1, 2, 2.5, 4, 5.5}, q = {-1.2, -0.4, 0.1, 0.7, 1.5}, weights {1, 2, 1, 3, 1}.
const ls_sums kSums{8, 3.125, 0.21249999999999997, 15.375, 8.7875, 5.12875};

struct line_case {
  testing_support::part_host host;
  std::unique_ptr<proc_context> ctx{new proc_context()};
  line_case() {
    ctx->parameters.count = 2;
    ctx->parameters.status[0] = ctx->parameters.status[1] = '1';
  }
};

TEST(LeastSquaresLine, BothDirectionsMatchTheNormalEquations) {
  line_case c;
  struct {
    bool x_on_q;
    double scale, location;
  } cases[] = {{false, 1.7496443812233289, 2.7532005689900427}, {true, 1.7133804533268335, 2.760906653668048}};
  for (const auto& k : cases) {
    double L = 0, S = 0, R = 0;
    ASSERT_EQ(least_squares_line(c.ctx.get(), kSums, k.x_on_q, &L, &S, &R), 0);
    EXPECT_NEAR(S, k.scale, 1e-12);
    EXPECT_NEAR(L, k.location, 1e-12);
    EXPECT_NEAR(R, 0.9792735436494017, 1e-12);
  }
}

TEST(LeastSquaresLine, HeldLocationFitsTheScaleThroughItAndHasNoRSquare) {
  line_case c;
  c.ctx->parameters.status[0] = 'C';
  c.ctx->parameters.value[0] = 0.5;
  double L = 0, S = 0, R = 0;
  ASSERT_EQ(least_squares_line(c.ctx.get(), kSums, true, &L, &S, &R), 0);
  EXPECT_EQ(L, 0.5);
  EXPECT_NEAR(S, 2.4134790528233148, 1e-12);
  EXPECT_TRUE(is_missing_value(R));
}

TEST(LeastSquaresLine, DegenerateSumsRefuseTheLine) {
  line_case c;
  double L = 0, S = 0, R = 0;
  ls_sums one_time = kSums;  // every failure at one lifetime
  one_time.sxx = 0;
  one_time.sxq = 0;
  EXPECT_EQ(least_squares_line(c.ctx.get(), one_time, false, &L, &S, &R), 1);
  ls_sums one_quantile = kSums;
  one_quantile.sqq = 0;
  EXPECT_EQ(least_squares_line(c.ctx.get(), one_quantile, true, &L, &S, &R), 1);
}

}  // namespace
