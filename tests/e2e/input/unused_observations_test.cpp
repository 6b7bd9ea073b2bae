// Observations a statement reads but does not use. Where lifetimes are
// positive, an interval from 0 is a failure by its upper end, not a row left
// out; what is left out is noted with its reason and count; a censoring value
// or failure mode that no observation has is noted, as it silently makes
// every unit a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../analysis/output_tables.h"

namespace {

using e2e::json;

std::string program(const std::string& data, const std::string& statements) {
  return "durvomatics data=" + data + ";\n  " + statements + "\nrun;\n";
}

// The notes of this change's messages, in the order logged.
std::vector<std::string> notes_of(const e2e::run& r) {
  std::vector<std::string> out;
  if (r.doc.contains("log"))
    for (const json& e : r.doc["log"]) {
      const int n = e["number"].get<int>();
      if (e["group"] == 510 && n >= 10100 && n <= 10199) {
        EXPECT_EQ(e["severity"], "note") << e["text"];
        out.push_back(e["text"].get<std::string>());
      }
    }
  return out;
}

double value_of(const json& table, const std::string& description) {
  for (size_t i = 0; i < table["rows"].size(); ++i)
    if (e2e::cell(table, i, "Description") == description) return e2e::number(table, i, "Value");
  ADD_FAILURE() << table["name"] << " has no row " << description;
  return -1e300;
}

bool near(double got, double want) { return std::fabs(got - want) <= 1e-6 * std::fabs(want); }

// Location, scale, their standard errors and the log-likelihood, from
// survreg (tests/reference/input_interval_zero_reference.R).
struct fit {
  double location, scale, location_se, scale_se, loglik;
};
// docs/data/check_intervals.csv with its empty lower end written as 0; the
// Weibull's lower end of 0 is survreg's NA.
const fit kWeibull = {6.5057392898274555, 1.0117791881273062, 0.31490595193435039, 0.29684994731996495,
                      -31.574903562651389};
const fit kNormal = {456.74076639165867, 295.86788413879691, 71.454674460756593, 66.424520050713966,
                     -35.560906130897216};
const char kInspections[] = "lower,upper,units\n0,100,3\n100,250,6\n250,500,4\n500,,12\n";

// An interval whose lower end is at or below 0 (after the threshold) was left
// out of a Weibull fit: a shape of 1.5601 in place of 0.9884. Read as
// left-censored at its upper end, the fit is survreg's; the normal
// distribution keeps (0, 100) as an interval.
TEST(IntervalsFromZero, AreFailuresByTheUpperEndWhereLifetimesArePositive) {
  const struct {
    const char* statements;
    std::string csv;
    const fit* want;
    double left_censored;
  } cases[] = {
      {"analyze (lower, upper) / nopctile;", kInspections, &kWeibull, 3},
      {"probplot (lower, upper) / nopctile;", kInspections, &kWeibull, 3},
      {"analyze (lower, upper) / nopctile;", "lower,upper,units\n-3,100,3\n100,250,6\n250,500,4\n500,,12\n",
       &kWeibull, 3},
      {"analyze (lower, upper) / threshold=50 nopctile;",
       "lower,upper,units\n40,150,3\n150,300,6\n300,550,4\n550,,12\n", &kWeibull, 3},
      {"distribution normal;\n  analyze (lower, upper) / nopctile;", kInspections, &kNormal, 0},
  };
  for (const auto& c : cases) {
    const std::string statements = std::string("distribution weibull;\n  freq units;\n  ") + c.statements;
    e2e::run r(program("d", statements), {{"d.csv", c.csv}});
    SCOPED_TRACE(statements + "\n" + r.result.err);
    ASSERT_EQ(r.result.exit_code, 0);
    const json* est = e2e::find_item(r.items(), "ParmEst");
    const json* sum = e2e::find_item(r.items(), "Datsum");
    ASSERT_NE(est, nullptr);
    ASSERT_NE(sum, nullptr);
    EXPECT_TRUE(near(e2e::number(*est, 0, "Estimate"), c.want->location)) << e2e::number(*est, 0, "Estimate");
    EXPECT_TRUE(near(e2e::number(*est, 1, "Estimate"), c.want->scale)) << e2e::number(*est, 1, "Estimate");
    EXPECT_TRUE(near(e2e::number(*est, 0, "Stderr"), c.want->location_se));
    EXPECT_TRUE(near(e2e::number(*est, 1, "Stderr"), c.want->scale_se));
    EXPECT_TRUE(near(value_of(*sum, "Log Likelihood"), c.want->loglik));
    EXPECT_EQ(value_of(*sum, "Observations Used"), 4);
    if (c.left_censored > 0) {
      EXPECT_EQ(value_of(*sum, "Number of Left-Censored Values"), c.left_censored);
    }
    EXPECT_TRUE(notes_of(r).empty());
  }
}

// MODEL reads its own data: an interval from 0 or from below it is a failure
// by the upper end there too, in the fit, in the observation statistics and
// in the relation plot of the fit.
TEST(IntervalsFromZero, AreFailuresByTheUpperEndInModel) {
  const char csv[] =
      "x,lo,hi,n\n1,0,100,2\n1,100,250,5\n1,250,500,6\n1,500,,9\n"
      "2,0,100,6\n2,100,250,7\n2,250,500,4\n2,500,,2\n2,-5,80,1\n";
  e2e::run r("options templategraphics;\n" +
                 program("d", "distribution weibull;\n  freq n;\n  model (lo, hi) = x / obstats;\n"
                              "  rplot (lo, hi) = x / fit=regression plotfit 50;"),
             {{"d.csv", csv}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* est = e2e::find_item(r.items(), "Modprmest");
  const json* sum = e2e::find_item(r.items(), "Modfitsum");
  ASSERT_NE(est, nullptr);
  ASSERT_NE(sum, nullptr);
  // Intercept, slope, scale with their standard errors, and the log-likelihood.
  const double want[] = {7.2576918595143995,  -0.92387735899171997, 0.87765756548125007, 0.55792665227043459,
                         0.34121206916790492, 0.16115431250273879,  -54.324180866855542};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(near(e2e::number(*est, k, "Estimate"), want[k])) << k << " " << e2e::number(*est, k, "Estimate");
    EXPECT_TRUE(near(e2e::number(*est, k, "Stderr"), want[3 + k])) << k;
  }
  EXPECT_TRUE(near(value_of(*sum, "Log Likelihood"), want[6])) << value_of(*sum, "Log Likelihood");

  const json* obstats = e2e::find_item(r.items(), "ModObstats");
  ASSERT_NE(obstats, nullptr);
  ASSERT_EQ((*obstats)["rows"].size(), 9u);
  // Their statistics are those of a lower end left missing: at the upper end.
  for (size_t i = 0; i < 9; ++i) {
    const double lo = e2e::number(*obstats, i, "lo");
    if (!(lo <= 0)) continue;
    EXPECT_EQ(e2e::number(*obstats, i, "CEN"), 2) << "row " << i;
    EXPECT_NEAR(e2e::number(*obstats, i, "Resid"),
                std::log(e2e::number(*obstats, i, "hi")) - e2e::number(*obstats, i, "Xbeta"), 1e-12)
        << "row " << i;
  }

  // The plotted points: three left-censored at their upper ends, none left out.
  std::vector<const json*> data;
  std::vector<const json*> pending{&r.items()};
  while (!pending.empty()) {
    const json* items = pending.back();
    pending.pop_back();
    for (const json& it : *items) {
      if (it.value("kind", "") == "group") pending.push_back(&it["items"]);
      if (it.value("name", "") == "PhantomData") data.push_back(&it);
    }
  }
  ASSERT_EQ(data.size(), 1u);
  ASSERT_EQ((*data[0])["rows"].size(), 9u);
  std::vector<double> left;
  for (size_t i = 0; i < 9; ++i)
    if (e2e::cell(*data[0], i, "DataGroup") == "Left Censored") left.push_back(e2e::number(*data[0], i, "YData"));
  EXPECT_EQ(left, (std::vector<double>{100, 100, 80}));
}

// Twelve observations, six of them not used: two lifetimes of 0 or less, a
// missing lifetime, censoring value, frequency and group value; a negative
// frequency; a frequency of 0 (nothing to use, so nothing to note).
const char kRows[] =
    "t,c,f,g,x\n10,0,1,a,1\n0,0,1,a,1\n-5,1,1,a,2\n.,1,1,a,1\n20,.,1,a,2\n30,0,-1,a,1\n"
    "40,0,.,a,2\n50,0,1,,1\n60,0,0,b,2\n70,1,1,b,1\n80,0,1,b,.\n90,1,2,b,2\n";

// Observations left out were only counted in Model Information: each reason
// now has a note with its count, per statement.
TEST(UnusedObservations, AreNotedByStatementAndReason) {
  const struct {
    const char* statements;
    std::vector<std::string> notes;
  } cases[] = {
      {"distribution weibull;\n  freq f;\n  analyze t*c(1) = g / nopctile;",
       {"ANALYZE statement: 1 observation with a missing value of t was not used.",
        "ANALYZE statement: 1 observation with a missing value of c was not used.",
        "ANALYZE statement: 1 observation with a missing value of f was not used.",
        "ANALYZE statement: 1 observation with a missing value of g was not used.",
        "ANALYZE statement: 2 observations with a lifetime of 0 or less were not used: the Weibull distribution "
        "needs positive lifetimes.",
        "ANALYZE statement: 1 observation with a negative value of f was not used."}},
      // Below the threshold, and the normal distribution takes any lifetime.
      {"distribution lognormal;\n  probplot t*c(1) / threshold=15 nopctile;",
       {"PROBPLOT statement: 1 observation with a missing value of t was not used.",
        "PROBPLOT statement: 1 observation with a missing value of c was not used.",
        "PROBPLOT statement: 3 observations with a lifetime at or below the threshold 15 were not used: the "
        "Lognormal distribution needs lifetimes above the threshold."}},
      {"rplot t*c(1) = x / nopctile;",
       {"RPLOT statement: 1 observation with a missing value of t was not used.",
        "RPLOT statement: 1 observation with a missing value of c was not used.",
        "RPLOT statement: 1 observation with a missing value of x was not used."}},
      {"distribution weibull;\n  freq f;\n  model t*c(1) = x;",
       {"MODEL statement: 1 observation with a missing value of t was not used.",
        "MODEL statement: 1 observation with a missing value of c was not used.",
        "MODEL statement: 1 observation with a missing value of f was not used.",
        "MODEL statement: 1 observation with a missing covariate value was not used.",
        "MODEL statement: 2 observations with a lifetime of 0 or less were not used: the Weibull distribution needs "
        "positive lifetimes.",
        "MODEL statement: 1 observation with a negative value of f was not used."}},
      {"class g;\n  model t*c(1) = g;",
       {"MODEL statement: 1 observation with a missing value of t was not used.",
        "MODEL statement: 1 observation with a missing value of c was not used.",
        "MODEL statement: 1 observation with a missing value of a CLASS variable was not used."}},
  };
  for (const auto& c : cases) {
    e2e::run r(program("d", c.statements), {{"d.csv", kRows}});
    SCOPED_TRACE(std::string(c.statements) + "\n" + r.result.err);
    EXPECT_EQ(r.result.exit_code, 0);
    EXPECT_EQ(notes_of(r), c.notes);
  }

  // MCFPLOT: units' events and ends of observation.
  e2e::run mcf(program("u", "unitid u;\n  mcfplot t*c(0);"),
               {{"u.csv", "u,t,c\nA,5,1\nA,10,0\nB,.,1\nB,8,0\n,3,1\nC,4,.\nC,9,0\n"}});
  EXPECT_EQ(mcf.result.exit_code, 0) << mcf.result.err;
  EXPECT_EQ(notes_of(mcf), (std::vector<std::string>{
                               "MCFPLOT statement: 1 observation with a missing value of t was not used.",
                               "MCFPLOT statement: 1 observation with a missing value of c was not used.",
                               "MCFPLOT statement: 1 observation with a missing value of u was not used.",
                           }));
}

// A censoring value that no observation has (status(2) on 0/1 data) made
// every unit a failure without a word; a failure mode that none has, every
// failure excluded. Values and modes that some observation has, if only a
// censored one, are not noted.
TEST(UnusedObservations, CensoringValuesAndModesThatMatchNothingAreNoted) {
  const char csv[] = "t,c,x,cause\n10,1,1,seal\n20,0,1,seal\n35,1,2,bearing\n41,0,2,wear\n52,1,1,seal\n"
                     "60,0,2,bearing\n75,1,1,seal\n";
  const std::string no_value = "statement: the censoring value 2 of c matches no observation.";
  const std::string all_failures = "statement: no censoring value matches, so every observation is a failure.";
  const std::string no_mode = "statement: the failure mode 'bering' of the FMODE statement matches no observation.";
  const struct {
    const char* statements;
    std::vector<std::string> notes;
  } cases[] = {
      {"analyze t*c(2);", {"ANALYZE " + no_value, "ANALYZE " + all_failures}},
      {"probplot t*c(0 2 2);", {"PROBPLOT " + no_value}},
      {"model t*c(2) = x;", {"MODEL " + no_value, "MODEL " + all_failures}},
      {"analyze t*c(0);", {}},
      {"fmode keep=cause('bering' 'seal' 'bering');\n  analyze t*c(0);", {"ANALYZE " + no_mode}},
      {"fmode eliminate=cause('bering');\n  model t*c(0) = x;", {"MODEL " + no_mode}},
      {"fmode keep=cause('seal' 'wear');\n  analyze t*c(0);\n  model t*c(0) = x;", {}},
  };
  for (const auto& c : cases) {
    e2e::run r(program("d", std::string("distribution weibull;\n  ") + c.statements), {{"d.csv", csv}});
    SCOPED_TRACE(std::string(c.statements) + "\n" + r.result.err);
    EXPECT_EQ(r.result.exit_code, 0);
    EXPECT_EQ(notes_of(r), c.notes);
  }

  // In MCFPLOT the values mark the ends of observation.
  e2e::run mcf(program("d", "unitid x;\n  mcfplot t*c(2);"), {{"d.csv", csv}});
  EXPECT_EQ(notes_of(mcf), (std::vector<std::string>{"MCFPLOT " + no_value}));
}

}  // namespace
