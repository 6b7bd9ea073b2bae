// BY groups and the groups of one analysis, end to end through durvo. Each BY
// group reads the statement's options again, so nothing a failed group
// changed reaches the next BY group; within one analysis the fit method and
// the likelihood-ratio request go on as the failed group left them.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace {

using nlohmann::json;
using testing_support::run_durvo;
using testing_support::scratch_dir;

// Lot A: group W has no failures (its fit is refused), group X a likelihood
// without a maximum (one failure and two units censored at its time: the
// scale goes to 0), group Y ordinary data. Lot B: the same rows as A's Y.
const char* const kGood[] = {"45,1", "80,1", "120,0", "150,1", "200,1", "260,0", "310,1", "400,1", "500,0", "650,1"};

std::string lots(bool with_a) {
  std::string s = "lot,grp,hours,status\n";
  if (with_a) {
    for (const char* r : {"30,0", "60,0"}) s += std::string("A,W,") + r + "\n";
    for (const char* r : {"10,1", "10,0", "10,0"}) s += std::string("A,X,") + r + "\n";
    for (const char* r : kGood) s += std::string("A,Y,") + r + "\n";
  }
  for (const char* r : kGood) s += std::string("B,Y,") + r + "\n";
  return s;
}

struct run_output {
  testing_support::durvo_result r;
  json items;
};

run_output run_lots(bool with_a) {
  scratch_dir dir;
  dir.write("lots.csv", lots(with_a));
  auto p = dir.write("p.durvo",
                     "durvomatics data=lots;\n  by lot;\n  distribution weibull;\n"
                     "  analyze hours*status(0)=grp / lrcl;\nrun;\n");
  run_output o;
  o.r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string(), "--json",
                   (dir.path() / "o.json").string()});
  if (o.r.exit_code == 0) o.items = json::parse(testing_support::read_file(dir.path() / "o.json"))["steps"][0]["items"];
  return o;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The output groups in order, across BY groups.
std::vector<json> groups_of(const json& items) {
  std::vector<json> out;
  for (const json& x : items)
    if (x.value("kind", "") == "group") out.push_back(x);
  return out;
}

const json* table(const json& group, const std::string& name) {
  for (const json& x : group["items"])
    if (x.value("name", "") == name) return &x;
  return nullptr;
}

// Whether the location and scale rows of ParmEst (parameter, estimate,
// stderr, lower, upper, group) carry Wald limits: mu -/+ z se and sigma
// divided and multiplied by exp(z se / sigma).
bool wald_limits(const json& rows) {
  const double z = 1.959963984540054;
  const double mu = rows[0][1], se_mu = rows[0][2], sigma = rows[1][1], se_sigma = rows[1][2];
  const double f = std::exp(z * se_sigma / sigma);
  auto near = [](const json& v, double x) { return std::fabs(v.get<double>() - x) <= 1e-9 * std::fabs(x); };
  return near(rows[0][3], mu - z * se_mu) && near(rows[0][4], mu + z * se_mu) && near(rows[1][3], sigma / f) &&
         near(rows[1][4], sigma * f);
}

TEST(ByGroups, AFailedGroupChangesItsOwnAnalysisOnly) {
  const run_output both = run_lots(true);
  ASSERT_EQ(both.r.exit_code, 0) << both.r.err;
  const run_output alone = run_lots(false);
  ASSERT_EQ(alone.r.exit_code, 0) << alone.r.err;
  EXPECT_EQ(count_of(both.r.err, "has no failures"), 1) << both.r.err;
  EXPECT_EQ(count_of(both.r.err, "likelihood-ratio limits are not computed"), 1) << both.r.err;

  const std::vector<json> g = groups_of(both.items);
  ASSERT_EQ(g.size(), 4u);  // W, X, Y of lot A; Y of lot B
  EXPECT_EQ(g[0]["label"], "W");
  EXPECT_EQ(table(g[0], "ParmEst"), nullptr);
  // X did not converge: the likelihood-ratio request is dropped for the rest
  // of lot A, and Y, fitted by maximum likelihood as the statement asks, gets
  // Wald limits. The reasons name each group by its output group.
  ASSERT_NE(table(g[1], "ConvergenceStatus"), nullptr);
  EXPECT_NE((*table(g[1], "ConvergenceStatus"))["rows"][0][1], 0);
  ASSERT_NE(table(g[2], "ParmEst"), nullptr);
  EXPECT_EQ((*table(g[2], "ConvergenceStatus"))["rows"][0][0], "Algorithm converged for group 3 (Y).");
  EXPECT_TRUE(wald_limits((*table(g[2], "ParmEst"))["rows"])) << (*table(g[2], "ParmEst"))["rows"];

  // Lot B starts from the statement again: likelihood-ratio limits, and every
  // table as in a run without lot A.
  const std::vector<json> b = groups_of(alone.items);
  ASSERT_EQ(b.size(), 1u);
  const json& rows = (*table(g[3], "ParmEst"))["rows"];
  EXPECT_FALSE(wald_limits(rows)) << rows;
  for (const char* t : {"ConvergenceStatus", "Datsum", "ParmEst", "ParmOther", "PctEst"}) {
    SCOPED_TRACE(t);
    ASSERT_NE(table(g[3], t), nullptr);
    ASSERT_NE(table(b[0], t), nullptr);
    EXPECT_EQ((*table(g[3], t))["rows"], (*table(b[0], t))["rows"]);
    EXPECT_EQ((*table(g[3], t))["dynamics"], (*table(b[0], t))["dynamics"]);
  }
  // Same rows, same estimates: only the limits of lot A's Y differ.
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ((*table(g[2], "ParmEst"))["rows"][i][1], rows[i][1]);
}

}  // namespace
