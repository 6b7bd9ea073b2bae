// ANALYZE end to end on the fans data (70 fans, 12 failures): the Weibull
// maximum-likelihood fit against the published values (Nelson, Applied Life
// Data Analysis: scale 26,297 hours, shape 1.058), a group without failures
// reported without a fit while the next group is fitted as usual.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cmath>
#include <string>

#include "support/run_durvo.h"

namespace {

using nlohmann::json;
using testing_support::run_durvo;
using testing_support::scratch_dir;

std::string fans_by_group() {
  const std::string fans = testing_support::read_file(DURVO_SOURCE_DIR "/examples/data/fans.csv");
  std::string out = "hours,status,grp\n100,0,A\n200,0,A\n300,0,A\n";
  size_t start = fans.find('\n') + 1;
  while (start < fans.size()) {
    size_t end = fans.find('\n', start);
    if (end == std::string::npos) end = fans.size();
    if (end > start) out += fans.substr(start, end - start) + ",B\n";
    start = end + 1;
  }
  return out;
}

const json* find_item(const json& items, const std::string& name) {
  for (const json& x : items)
    if (x.value("name", "") == name) return &x;
  return nullptr;
}

TEST(AnalyzeThroughDurvo, GroupWithoutFailuresIsReportedAndTheNextIsFitted) {
  scratch_dir dir;
  dir.write("fg.csv", fans_by_group());
  auto p = dir.write("p.durvo", "durvomatics data=fg;\n  distribution weibull;\n  analyze hours*status(0)=grp;\nrun;\n");
  auto r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string(), "--json",
                      (dir.path() / "o.json").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("A group has no failures"), std::string::npos) << r.err;
  const json doc = json::parse(testing_support::read_file(dir.path() / "o.json"));
  const json& items = doc["steps"][0]["items"];
  const json* a = find_item(items, "Group1");
  const json* b = find_item(items, "Group2");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // The failed group: its data summary only.
  EXPECT_NE(find_item((*a)["items"], "Datsum"), nullptr);
  EXPECT_EQ(find_item((*a)["items"], "ParmEst"), nullptr);
  for (const char* t : {"ConvergenceStatus", "Datsum", "ParmEst", "ParmOther", "PctEst"})
    EXPECT_NE(find_item((*b)["items"], t), nullptr) << t;
  const json& est = (*find_item((*b)["items"], "ParmEst"))["rows"];
  ASSERT_EQ(est.size(), 4u);
  // Rows: location, scale, Weibull scale, Weibull shape; Estimate is column 1.
  EXPECT_NEAR(est[2][1].get<double>(), 26297, 1.0);
  EXPECT_NEAR(est[3][1].get<double>(), 1.0584, 1e-4);
  EXPECT_NEAR(std::log(est[2][1].get<double>()), est[0][1].get<double>(), 1e-12);
  EXPECT_NEAR(1 / est[3][1].get<double>(), est[1][1].get<double>(), 1e-12);
}

}  // namespace
