// The tables that print the data's lifetimes back hold them as read, bit for
// bit, so that a MAKE data set merges onto the data by time: not their round
// trip through the log scale (4.999999999999999) and back from a threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "output_tables.h"

namespace {

using e2e::json;

// Lifetimes whose round trip through ln, log10 or a threshold of 0.5 changes
// their last bits, among them texts of 17 digits as Python writes doubles.
const char* const kData =
    "t,c,lo,hi\n"
    "5,0,,5\n"
    "3,0,3,7\n"
    "7,1,5,9\n"
    "11,0,2,5\n"
    "13,1,9,\n"
    "2.2,0,1,3\n"
    "0.30000000000000004,0,0.30000000000000004,11\n"
    "123.45678901234568,0,1.1,123.45678901234568\n";

const std::set<uint64_t>& data_bits() {
  static const std::set<uint64_t> bits = [] {
    std::set<uint64_t> b;
    for (double v : {5.0, 3.0, 7.0, 11.0, 13.0, 2.2, 0.30000000000000004, 123.45678901234568, 9.0, 2.0, 1.0, 1.1})
      b.insert(std::bit_cast<uint64_t>(v));
    return b;
  }();
  return bits;
}

// Every number of the columns is one of the data's values, bit for bit (or missing).
void expect_as_read(const json& table, const std::vector<std::string>& columns) {
  const std::vector<std::string> names = e2e::column_names(table);
  size_t seen = 0;
  for (const json& row : table["rows"])
    for (size_t k = 0; k < names.size(); ++k) {
      if (std::find(columns.begin(), columns.end(), names[k]) == columns.end() || !row[k].is_number()) continue;
      const double v = row[k].get<double>();
      EXPECT_EQ(data_bits().count(std::bit_cast<uint64_t>(v)), 1u) << table["name"] << " " << names[k] << " " << v;
      ++seen;
    }
  EXPECT_GT(seen, 0u) << table["name"];
}

TEST(LifetimesAsRead, TheTablesPrintTheDataBack) {
  // Natural and decimal logarithms, a threshold, and no transform at all (the
  // Turnbull intervals' ends are moved inward on the analysis scale).
  for (const char* options : {"distribution weibull; ", "distribution lognormal10; ",
                              "distribution lognormal; threshold=0.25", "distribution normal; "}) {
    SCOPED_TRACE(options);
    const std::string o(options);
    const std::string dist = o.substr(0, o.find(';') + 1), more = o.substr(o.find(';') + 2);
    e2e::run r("durvomatics data=d;\n  " + dist + "\n  probplot t*c(1) / ppout " + more +
                   ";\n  probplot (lo hi) / ppout itprintem " + more + ";\n  make 'TurnbullGrad' out=tg;\nrun;\n",
               {{"d.csv", kData}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const auto estimates = e2e::find_items(r.items(), "ProbabilityEstimates");
    ASSERT_EQ(estimates.size(), 2u);
    for (const json* t : estimates) expect_as_read(*t, {"Lifetime", "Lifelower", "Lifeupper"});
    const json* grad = e2e::find_item(r.items(), "TurnbullGrad");
    ASSERT_NE(grad, nullptr);
    expect_as_read(*grad, {"Left", "Right"});
    // The MAKE data set's ends read back as the same doubles.
    std::istringstream tg(testing_support::read_file(r.dir.path() / "tg.csv"));
    std::string line;
    std::getline(tg, line);
    EXPECT_EQ(line.rfind("Left,Right,", 0), 0u) << line;
    while (std::getline(tg, line)) {
      std::istringstream cells(line);
      std::string end;
      for (int k = 0; k < 2 && std::getline(cells, end, ','); ++k) {
        if (end.empty()) continue;
        EXPECT_EQ(data_bits().count(std::bit_cast<uint64_t>(std::stod(end))), 1u) << line;
      }
    }
  }
}

// OBSTATS shows the responses as read (a guard: it always did).
TEST(LifetimesAsRead, ObstatsEchoesItsResponses) {
  e2e::run r("durvomatics data=d;\n  distribution weibull;\n  model t*c(1) = / obstats;\nrun;\n"
             "durvomatics data=d;\n  distribution lognormal;\n  model (lo hi) = / obstats threshold=0.25;\nrun;\n",
             {{"d.csv", kData}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  for (int step : {0, 1}) {
    const json* t = e2e::find_item(r.doc["steps"][step]["items"], "ModObstats");
    ASSERT_NE(t, nullptr);
    expect_as_read(*t, {"t", "lo", "hi"});
  }
}

// The MCF tables show the ages as read (a guard: MCF never rescales them).
TEST(LifetimesAsRead, McfTablesEchoTheirAges) {
  e2e::run r("durvomatics data=d;\n  unitid u;\n  mcfplot t*v(0);\nrun;\n"
             "durvomatics data=d;\n  mcfplot (lo, hi, r, n);\nrun;\n",
             {{"d.csv", "u,t,v,lo,hi,r,n\nA,0.30000000000000004,1,1.1,2.2,1,0\nA,123.45678901234568,0,2.2,3,2,1\n"
                        "B,2.2,1,3,13,1,0\nB,5,0,13,123.45678901234568,1,2\n"}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  for (int step : {0, 1}) {
    const json* t = nullptr;
    for (const json& it : r.doc["steps"][step]["items"])
      if (it.value("name", "") == "MCFEst") t = &it;
    ASSERT_NE(t, nullptr) << step;
    expect_as_read(*t, {"Age", "Age1", "Age2"});
  }
}

}  // namespace
