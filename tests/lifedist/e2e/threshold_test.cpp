// A threshold through the whole road from the data set to the estimates: the
// fit of D1 with THRESHOLD=5 is survreg's on t - 5
// (tests/reference/lifedist_dist_fit.R), and the log-likelihood is that of
// the shifted lifetimes.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "support/run_durvo.h"

namespace {

using nlohmann::json;

TEST(ThresholdFit, WeibullOfTheShiftedLifetimesMatchesSurvreg) {
  testing_support::scratch_dir dir;
  dir.write("d1.csv", "hours,status\n10,1\n22,1\n35,0\n41,1\n53,1\n60,0\n75,1\n88,1\n92,0\n110,1\n");
  auto p = dir.write("p.durvo",
                     "durvomatics data=d1;\n  distribution weibull;\n"
                     "  analyze hours*status(0) / threshold=5 converge=1e-10;\nrun;\n");
  auto r = testing_support::run_durvo({p.string(), "--data", dir.path().string(), "--out",
                                       (dir.path() / "out").string(), "--json", (dir.path() / "o.json").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json doc = json::parse(testing_support::read_file(dir.path() / "o.json"));
  double mu = NAN, sigma = NAN, ll = NAN;
  for (const json& x : doc["steps"][0]["items"]) {
    if (x.value("name", "") == "ParmEst") {
      mu = x["rows"][0][1];
      sigma = x["rows"][1][1];
    }
    if (x.value("name", "") == "Datsum")
      for (const json& row : x["rows"])
        if (row[0] == "Log Likelihood") ll = row[1];
  }
  EXPECT_NEAR(mu, 4.30045086296, 1e-8 * 4.3);
  EXPECT_NEAR(sigma, 0.668924022322, 1e-8 * 0.67);
  EXPECT_NEAR(ll, -11.487414548, 1e-8 * 11.5);
}

}  // namespace
