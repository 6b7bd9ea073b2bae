// Rows, sorted rows, curve points and MCF records go through utility files:
// the recorded output must not depend on whether those files stay in memory,
// move to disk part way through, or are on disk from the start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output_tables.h"

namespace {

// A fixed linear congruential stream in (0, 1).
struct stream {
  uint64_t state;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  }
};

// 47000 Weibull lifetimes, 5% censored: more curve points than a group keeps in
// memory, so they go to the estimate store.
std::string lifetimes() {
  stream s{11};
  std::string csv = "hours,status\n";
  char line[64];
  for (int i = 0; i < 47000; ++i) {
    const double t = 1000 * std::pow(-std::log(s.next()), 1 / 1.5);
    std::snprintf(line, sizeof line, "%.3f,%d\n", t, s.next() < 0.05 ? 0 : 1);
    csv += line;
  }
  return csv;
}

// 500 units with repairs at random, each ending with its withdrawal.
std::string repairs() {
  stream s{12};
  std::string csv = "unit,day,status\n";
  char line[64];
  for (int u = 0; u < 500; ++u) {
    const double end = 500 + 500 * s.next();
    for (double t = -100 * std::log(s.next()); t < end; t += -100 * std::log(s.next())) {
      std::snprintf(line, sizeof line, "%d,%.3f,1\n", u, t);
      csv += line;
    }
    std::snprintf(line, sizeof line, "%d,%.3f,0\n", u, end);
    csv += line;
  }
  return csv;
}

TEST(UtilityStores, OutputIsTheSameInMemorySpilledPartWayAndOnDisk) {
  const std::string program =
      "durvomatics data=life;\n  distribution weibull;\n  analyze hours*status(0) / pctlist=(1 10 50);\nrun;\n"
      "durvomatics data=rep;\n  unitid unit;\n  mcfplot day*status(0);\nrun;\n";
  const std::vector<std::pair<std::string, std::string>> files = {{"life.csv", lifetimes()}, {"rep.csv", repairs()}};
  // The default keeps every store in memory; 300000 bytes let the first stores
  // of each step grow in memory and move the larger ones to disk part way; 0
  // puts every store on disk.
  e2e::run held(program, files, {"--option", "NOGRAPHICS"});
  ASSERT_EQ(held.result.exit_code, 0) << held.result.err;
  ASSERT_EQ(held.doc["steps"].size(), 2u);
  for (const char* budget : {"UTILMEM=300000", "UTILMEM=0"}) {
    SCOPED_TRACE(budget);
    e2e::run other(program, files, {"--option", "NOGRAPHICS", "--option", budget});
    ASSERT_EQ(other.result.exit_code, 0) << other.result.err;
    EXPECT_EQ(other.result.out, held.result.out);
    for (size_t k = 0; k < 2; ++k) EXPECT_TRUE(other.doc["steps"][k]["items"] == held.doc["steps"][k]["items"]) << k;
  }
}

}  // namespace
