// The titles of the estimate tables say what the tables hold: limits only
// where the table has limit columns, and a Weibayes fit's values as the lower
// confidence bounds they are. The observation statistics have a title of
// their own in the listing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "output_tables.h"

namespace {

using e2e::json;
using titles = std::map<std::string, std::string>;

// Reads the titles of a table from its "dynamics" object. A missing table is recorded with
// ADD_FAILURE, since ASSERT_ macros cannot be used in a function that returns a value, and yields
// an empty map; as each expected map holds at least title1, the caller's comparison then fails
// too.
titles dynamics_of(const json& items, const std::string& name) {
  const json* t = e2e::find_item(items, name);
  if (t == nullptr) {
    ADD_FAILURE() << "no table " << name;
    return {};
  }
  return (*t)["dynamics"].get<titles>();
}

// With the shape held, a lower bound on the Weibull scale turns into an upper bound on the CDF,
// hence the mixed wording of the Weibayes survival title. At 5000 hours and shape 1.5, a scale of
// 12488.95 gives F = 1 - exp(-(5000/12488.95)^1.5), about 0.224, against about 0.145 at the scale
// of 17228.24.
TEST(LimitTitles, EstimateTablesClaimLimitsOnlyWhereTheyHoldThem) {
  const std::string wb = "Weibull Distribution";
  // The maps are compared whole, so a title too many fails a case just as a missing or misworded
  // one does.
  struct cse {
    const char* options;
    titles parm, pct, surv;
  } cases[] = {
      {"",
       {{"title1", "Parameter Estimates for the " + wb}, {"title2", "Normal"}, {"title3", "with 95% Confidence Limits"}},
       {{"title1", "Percentile Estimates for the " + wb}, {"title2", "Normal"}, {"title3", "with 95% Confidence Limits"}},
       {{"title1", "Survival Probabilities for the " + wb}, {"title2", "with 95% Confidence Limits"}}},
      {"fittype=weibayes shape=1.5",
       {{"title1", "Parameter Estimates for the " + wb},
        {"title2", "Weibull Scale at Its 95% Lower Confidence Bound (Weibayes)"}},
       {{"title1", "Percentile Estimates for the " + wb}, {"title2", "95% Lower Confidence Bounds (Weibayes)"}},
       {{"title1", "Survival Probabilities for the " + wb},
        {"title2", "95% Confidence Bounds (Weibayes): CDF Upper, Survival Lower"}}},
      {"fittype=weibayes(confidence=0.5) shape=1.5",
       {{"title1", "Parameter Estimates for the " + wb},
        {"title2", "Weibull Scale at Its 50% Lower Confidence Bound (Weibayes)"}},
       {{"title1", "Percentile Estimates for the " + wb}, {"title2", "50% Lower Confidence Bounds (Weibayes)"}},
       {{"title1", "Survival Probabilities for the " + wb},
        {"title2", "50% Confidence Bounds (Weibayes): CDF Upper, Survival Lower"}}},
      {"fittype=lsxy",
       {{"title1", "Parameter Estimates for the " + wb}},
       {{"title1", "Percentile Estimates for the " + wb}},
       {{"title1", "Survival Probabilities for the " + wb}}},
  };
  for (const cse& c : cases) {
    SCOPED_TRACE(c.options);
    e2e::run r(std::string("durvomatics data=fans;\n  distribution weibull;\n  analyze hours*status(0) / ") + c.options +
                   " pctlist=(10) survtime=(5000);\nrun;\n",
               {{"fans.csv", e2e::source_file("examples/data/fans.csv")}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(dynamics_of(r.items(), "ParmEst"), c.parm);
    EXPECT_EQ(dynamics_of(r.items(), "PctEst"), c.pct);
    EXPECT_EQ(dynamics_of(r.items(), "SurvEst"), c.surv);
    // Only the default fit expects three parameter titles. For the other fits the phrase may
    // appear nowhere in the listing; the Weibayes titles say "Confidence Bound" and so do not
    // match.
    if (c.parm.size() < 3) {
      EXPECT_EQ(r.result.out.find("Confidence Limits"), std::string::npos) << r.result.out;
    }
  }
}

// The bound the Weibayes title names, against tests/reference/weibayes_bound_reference.py
// (the maximum-likelihood scale with the shape held at 1.5 would be 17228.24).
TEST(LimitTitles, WeibayesScaleIsTheLowerBoundAtItsConfidence) {
  // Less confidence moves the lower bound up towards the maximum-likelihood scale: 12488.95 at the
  // default 95%, 16616.94 at 50%.
  const std::pair<const char*, double> cases[] = {{"weibayes", 12488.951804279872},
                                                  {"weibayes(confidence=0.5)", 16616.943972364308}};
  for (const auto& [fit, bound] : cases) {
    e2e::run r(std::string("durvomatics data=fans;\n  distribution weibull;\n  analyze hours*status(0) / fittype=") +
                   fit + " shape=1.5 nopctile;\nrun;\n",
               {{"fans.csv", e2e::source_file("examples/data/fans.csv")}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const json* est = e2e::find_item(r.items(), "ParmEst");
    ASSERT_NE(est, nullptr);
    // Pins the row, so that the number compared next is the Weibull scale and not another
    // parameter.
    EXPECT_EQ(e2e::cell(*est, 2, "Parameter"), "Weibull Scale");
    EXPECT_NEAR(e2e::number(*est, 2, "Estimate"), bound, 1e-9 * bound) << fit;
  }
}

TEST(LimitTitles, ObservationStatisticsHaveAListingTitle) {
  e2e::run r("durvomatics data=motor;\n  distribution lognormal;\n"
             "  model time*status(0) = temp / relation=arr obstats(q=0.1);\nrun;\n",
             {{"motor.csv", e2e::source_file("examples/data/motor_insulation.csv")}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string& listing = r.result.out;
  const size_t title = listing.find("Observation Statistics\n");
  const size_t header = listing.find("time  status  temp  Prob");
  // Both positions must be found before going on: substr below throws when its start is npos.
  ASSERT_NE(title, std::string::npos) << listing;
  ASSERT_NE(header, std::string::npos) << listing;
  EXPECT_LT(title, header);
  // Looks only at the text from the title up to the column header, as another table's title may
  // stand elsewhere in the listing.
  EXPECT_EQ(listing.substr(title, header - title).find("Parameter"), std::string::npos)
      << "the title stands right above the observation statistics";
}

}  // namespace
