// MCF estimates and their standard errors against frozen references and
// against the closed forms computed here from the whole history.
#include <random>
#include <sstream>

#include "mcf/mcf_support.h"

namespace {

using namespace mcf_testing;

#include "mcf/survival_reference.inc"
#include "mcf/frozen_estimates.inc"

// Six events and five end rows. U4 has no event but still counts in the risk set until 6, U3 and
// U1 tie at 5, and ends fall between the events so that the risk set shrinks from 5 to 4, 3 and 2.
const char* const kFiveUnits =
    "unit,t,v\nU1,2,1\nU1,5,1\nU1,8,0\nU2,3,1\nU2,4,0\nU3,5,1\nU3,7,1\nU3,10,0\nU4,6,0\nU5,9,1\nU5,12,0\n";

// The order is shared: the index of a method here is also its index in method_se, in the tables of
// four_statements and in the reference columns. Reordering it alone would compare one method with
// another's numbers.
const char* const kMethods[] = {"nelson", "indinc", "lawless", "poisson"};

// Builds one step with a statement per method, so that without groups table m of the run belongs
// to kMethods[m]. The text in extra goes before the plots and must bring its own semicolons.
std::string four_statements(const std::string& data, const std::string& response, const std::string& extra = "") {
  std::string p = "durvomatics data=" + data + ";\n  unitid unit;\n" + extra;
  for (const char* m : kMethods) p += "  mcfplot " + response + " / variance=" + m + ";\n";
  return p + "run;\n";
}

// The event rows of an MCFEst table.
std::vector<size_t> event_rows(const table& t) {
  std::vector<size_t> rows;
  // An end row shows a missing Mcf, which num returns as NaN. Without those rows, entry i lines up
  // with entry i of closed_forms, which also gives one estimate per event.
  for (size_t r = 0; r < t.size(); ++r)
    if (!std::isnan(t.num(r, "Mcf"))) rows.push_back(r);
  return rows;
}

// The method must be 0 to 3, in the order of kMethods; there is no range check.
double method_se(const estimate& e, int method) {
  const double v[] = {e.nelson, e.indinc, e.lawless, e.poisson};
  return v[method];
}

// Checks each method twice: against literal values rounded to six decimals, within 1e-6, and
// against closed_forms, within 1e-12.
TEST(McfEstimate, FiveUnitsEveryMethod) {
  auto run = run_program({{"five", kFiveUnits}}, four_statements("five", "t*v(0)"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto tables = run.tables("MCFEst");
  ASSERT_EQ(tables.size(), 4u);
  // Each event adds 1/n. At 2 and 3 five units are at risk, giving 0.2 and 0.4; after U2 ends at 4
  // the two events at 5 add 1/4 each; after U4 ends at 6 the event at 7 adds 1/3; after U1 ends at
  // 8 the event at 9 adds 1/2.
  const double mcf[] = {0.2, 0.4, 0.65, 0.9, 1.233333, 1.733333};
  // U3 comes before U1 at time 5 because equal times and costs are ordered by id descending.
  const char* ids[] = {"U1", "U2", "U3", "U1", "U3", "U5"};
  // The rows follow kMethods. POISSON's third value is sqrt(1/25 + 1/25 + 1/16) = 0.377492.
  // NELSON's falls to 0.066667 at the last event because its covariance terms across risk sets can
  // be negative; INDINC leaves them out and keeps growing.
  const double se[4][6] = {{0.2, 0.244949, 0.298608, 0.458258, 0.581187, 0.066667},
                           {0.2, 0.244949, 0.35, 0.378594, 0.504425, 0.710243},
                           {0.178885, 0.219089, 0.264339, 0.400625, 0.495666, 0.281102},
                           {0.2, 0.282843, 0.377492, 0.452769, 0.562238, 0.752404}};
  std::vector<unit_record> history;
  std::istringstream csv(kFiveUnits);
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    // The ids are exactly two characters, so the time starts at position 3, and stod stops at the
    // comma after it.
    std::string id = line.substr(0, 2);
    double t = std::stod(line.substr(3)), v = std::stod(line.substr(line.rfind(',') + 1));
    // A value of 0 marks the end of observation, as in t*v(0) of the program.
    history.push_back({t, id, v == 0, v});
  }
  const auto closed = closed_forms(history);
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(kMethods[m]);
    const table& t = tables[static_cast<size_t>(m)];
    ASSERT_EQ(t.size(), 11u);  // the end-of-observation rows stand with missing values
    auto rows = event_rows(t);
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(t.text(rows[i], "ID"), ids[i]);
      EXPECT_NEAR(t.num(rows[i], "Mcf"), mcf[i], 1e-6);
      EXPECT_NEAR(t.num(rows[i], "Std"), se[m][i], 1e-6) << "record " << i;
      EXPECT_NEAR(t.num(rows[i], "Std"), method_se(closed[i], m), 1e-12);
      EXPECT_NEAR(t.num(rows[i], "Lower"), mcf[i] - 1.959963984540054 * t.num(rows[i], "Std"), 1e-6);
    }
    // Row 2 is U2's end at 4, after the events at 2 and 3.
    EXPECT_TRUE(std::isnan(t.num(2, "Std")));
    EXPECT_TRUE(std::isnan(t.num(2, "Upper")));
  }
}

// Counts agree with the Nelson-Aalen cumulative hazard of the counting-process
// data and its plain (POISSON) and robust (LAWLESS) standard errors.
void expect_survival_reference(const table& t, const double (*ref)[4], size_t n, int se_column,
                               const char* se_name) {
  // The last record of each event time.
  std::vector<std::pair<double, size_t>> last;
  // The reference has one row per event time and the table one per event, so of tied events only
  // the last row is kept, where the sum for that time is complete. In the five units above, time 5
  // would be represented by 0.9, not 0.65.
  for (size_t r : event_rows(t)) {
    if (!last.empty() && last.back().first == t.num(r, "Age"))
      last.back().second = r;
    else
      last.push_back({t.num(r, "Age"), r});
  }
  // This stops only the helper, not the calling test, but it keeps the loop below from reading
  // past the shorter of the two lists.
  ASSERT_EQ(last.size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(last[i].first, ref[i][0]);
    EXPECT_NEAR(t.num(last[i].second, "Mcf"), ref[i][1], 1e-12) << "time " << ref[i][0];
    // Column 0 of the reference is the time and column 1 the MCF; se_column picks the standard
    // error, 2 for POISSON and 3 for LAWLESS.
    EXPECT_NEAR(t.num(last[i].second, "Std"), ref[i][se_column], 1e-12) << se_name << " at time " << ref[i][0];
  }
}

// Both tables are checked against the same reference rows, as the two methods share times and MCFs
// and differ only in their standard errors.
TEST(McfEstimate, ValveSeatsAgreeWithSurvival) {
  std::string csv = read_example("valve_seats.csv");
  auto run = run_program({{"valve", csv}},
                         "durvomatics data=valve;\n  unitid id;\n  mcfplot time*status(0) / variance=poisson;\n"
                         "  mcfplot time*status(0) / variance=lawless;\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto tables = run.tables("MCFEst");
  ASSERT_EQ(tables.size(), 2u);
  const size_t n = sizeof kValveSeats / sizeof kValveSeats[0];
  expect_survival_reference(tables[0], kValveSeats, n, 2, "POISSON");
  expect_survival_reference(tables[1], kValveSeats, n, 3, "LAWLESS");
}

// The frequency is constant within a unit, so a unit with f=3 stands for three units with the same
// history.
TEST(McfEstimate, FrequenciesWeighUnitsAsRepeatedUnits) {
  const char* csv =
      "unit,t,v,f\n1,2,1,2\n1,5,1,2\n1,8,0,2\n2,3,1,1\n2,4,0,1\n3,5,1,3\n3,7,1,3\n3,10,0,3\n4,6,0,1\n";
  auto run = run_program({{"w", csv}},
                         "durvomatics data=w;\n  unitid unit;\n  freq f;\n  mcfplot t*v(0) / variance=poisson;\n"
                         "  mcfplot t*v(0);\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The default method does not take unit weights: LAWLESS is used, with a note.
  EXPECT_TRUE(run.has_message(912));
  auto tables = run.tables("MCFEst");
  ASSERT_EQ(tables.size(), 2u);
  const size_t n = sizeof kWeighted / sizeof kWeighted[0];
  expect_survival_reference(tables[0], kWeighted, n, 2, "POISSON");
  expect_survival_reference(tables[1], kWeighted, n, 3, "LAWLESS");
  auto sums = run.tables("MCFSum");
  // The frequencies of the four units are 2 + 1 + 3 + 1.
  EXPECT_EQ(sums[0].text(2, "Value"), "7");   // units
  // Unit 1 has two events of weight 2, unit 2 one of weight 1 and unit 3 two of weight 3: 4 + 1 +
  // 6.
  EXPECT_EQ(sums[0].text(3, "Value"), "11");  // events, weighed by their frequencies
}

// Random units with ties among events and ends and real costs: every method
// against the closed forms, in memory and with more than one block of records.
TEST(McfEstimate, RandomDataMatchClosedForms) {
  // The seed is fixed and the raw generator output is reduced with %, not passed through a
  // distribution, so the data are the same with every standard library.
  std::mt19937 rng(20261215);
  for (int trial = 0; trial < 3; ++trial) {
    // The three trials have 6, 9 and 90 units; only the last is meant to fill more than one block.
    const int units = trial == 2 ? 90 : 6 + trial * 3;
    std::vector<unit_record> history;
    std::ostringstream csv;
    // 17 significant digits bring a double back unchanged from text, so the program and
    // closed_forms work on the same costs.
    csv.precision(17);
    csv << "unit,t,v\n";
    for (int u = 0; u < units; ++u) {
      std::string id = "u" + std::to_string(u);
      const int end = 3 + static_cast<int>(rng() % 8);
      // From 0 to 4 events; a unit with none still adds to the risk set until its end.
      const int events = static_cast<int>(rng() % 5);
      for (int e = 0; e < events; ++e) {
        const double t = 1 + static_cast<double>(rng() % static_cast<unsigned>(end));  // may equal the end
        // Costs run from 0.25 to about 10.55, so none can be taken for the end code -1.
        const double cost = 0.25 + static_cast<double>(rng() % 1000) / 97.0;
        history.push_back({t, id, false, cost});
        csv << id << ',' << t << ',' << cost << '\n';
      }
      history.push_back({static_cast<double>(end), id, true, 0});
      csv << id << ',' << end << ",-1\n";
    }
    const auto closed = closed_forms(history);
    auto run = run_program({{"r", csv.str()}}, four_statements("r", "t*v(-1)"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto tables = run.tables("MCFEst");
    ASSERT_EQ(tables.size(), 4u);
    // Guards the purpose of the last trial: with too few rows it would no longer go beyond one
    // block.
    if (trial == 2) {
      ASSERT_GT(tables[0].size(), 200u);
    }
    for (int m = 0; m < 4; ++m) {
      auto rows = event_rows(tables[static_cast<size_t>(m)]);
      // The loop below indexes both lists together, so a lost or extra event row must stop the
      // test here.
      ASSERT_EQ(rows.size(), closed.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(tables[static_cast<size_t>(m)].num(rows[i], "Mcf"), closed[i].mcf, 1e-10);
        EXPECT_NEAR(tables[static_cast<size_t>(m)].num(rows[i], "Std"), method_se(closed[i], m), 1e-10)
            << kMethods[m] << " trial " << trial << " record " << i;
      }
    }
  }
}

// A unit's records need not come together: each is looked up among its
// group's units, the unit of the record before first. Records in any order,
// with the same ids in two groups, must still give the closed forms.
TEST(McfEstimate, RecordsInAnyOrderMatchClosedForms) {
  // The same records are written in three orders, and each must give the estimates computed once
  // from the histories.
  std::mt19937 rng(20261218);
  const char* kGroups[] = {"a", "b"};
  std::vector<unit_record> history[2];
  // Each unit's CSV lines, in its own order.
  std::vector<std::vector<std::string>> unit_lines;
  for (int g = 0; g < 2; ++g) {
    for (int u = 0; u < 25; ++u) {
      const std::string id = "u" + std::to_string(u);
      std::vector<std::string> lines;
      // Records each row in both forms at once, in the group's history for closed_forms and as a
      // CSV line, so that the two cannot drift apart. End rows carry -1 in the file and 0 in the
      // history.
      auto add = [&](double t, bool end, double v) {
        history[g].push_back({t, id, end, end ? 0 : v});
        std::ostringstream line;
        line.precision(17);
        line << id << ',' << t << ',' << (end ? -1 : v) << ',' << kGroups[g];
        lines.push_back(line.str());
      };
      const int end = 3 + static_cast<int>(rng() % 8);
      // The count is drawn once, at the start of the loop: each unit gets 1 to 4 events, and the
      // end row added after them makes 2 to 5 lines.
      for (int e = 1 + static_cast<int>(rng() % 4); e > 0; --e)
        add(1 + static_cast<double>(rng() % static_cast<unsigned>(end)), false, 0.25 + static_cast<double>(rng() % 1000) / 97.0);
      add(end, true, 0);
      unit_lines.push_back(lines);
    }
  }
  std::vector<std::string> together, by_turns;
  for (const auto& lines : unit_lines) together.insert(together.end(), lines.begin(), lines.end());
  // Five rounds are enough because a unit has at most four events and one end row. In each round
  // consecutive records belong to different units, so the unit of the record before is never the
  // right one.
  for (size_t k = 0; k < 5; ++k)
    for (const auto& lines : unit_lines)
      if (k < lines.size()) by_turns.push_back(lines[k]);
  std::vector<std::string> shuffled = together;
  // The result of std::shuffle may differ between standard libraries, which does no harm because
  // the expected estimates do not depend on the order.
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  const std::pair<const char*, std::vector<std::string>> orders[] = {
      {"each unit's records together", together}, {"the units taking turns", by_turns}, {"shuffled", shuffled}};
  // The groups are computed apart although they use the same ids u0 to u24: u3 of group a and u3
  // of group b are different units.
  const std::vector<estimate> closed[] = {closed_forms(history[0]), closed_forms(history[1])};
  for (const auto& [name, lines] : orders) {
    SCOPED_TRACE(name);
    std::string csv = "unit,t,v,g\n";
    for (const std::string& l : lines) csv += l + "\n";
    auto run = run_program({{"r", csv}}, "durvomatics data=r;\n  unitid unit;\n  mcfplot t*v(-1)=g / variance=nelson;\n"
                                          "  mcfplot t*v(-1)=g / variance=poisson;\nrun;\n");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto tables = run.tables("MCFEst");
    ASSERT_EQ(tables.size(), 4u);  // each statement's groups a and b
    for (size_t k = 0; k < 4; ++k) {
      // The tables come as NELSON a, NELSON b, POISSON a, POISSON b. So k < 2 selects the method,
      // 0 or 3 in kMethods, and k % 2 the group.
      const int method = k < 2 ? 0 : 3;
      const std::vector<estimate>& want = closed[k % 2];
      auto rows = event_rows(tables[k]);
      ASSERT_EQ(rows.size(), want.size()) << k;
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(tables[k].num(rows[i], "Mcf"), want[i].mcf, 1e-10) << k << " record " << i;
        EXPECT_NEAR(tables[k].num(rows[i], "Std"), method_se(want[i], method), 1e-10) << k << " record " << i;
      }
    }
  }
  // A unit's second end record is refused whether it follows the first at once or not.
  for (const char* csv : {"unit,t,v\nA,1,1\nA,5,-1\nA,6,-1\nB,2,-1\n", "unit,t,v\nA,1,1\nA,5,-1\nB,2,-1\nA,6,-1\n"}) {
    // In the first data set A's two end rows are neighbours; in the second B's end row stands
    // between them.
    auto run = run_program({{"r", csv}}, "durvomatics data=r;\n  unitid unit;\n  mcfplot t*v(-1);\nrun;\n");
    EXPECT_TRUE(run.has_message(115)) << csv;
  }
}

// NELSON's and INDINC's work memory is linear in the units: a small limit on
// pool requests (below the N(N+1)/2 doubles that one vector per risk set
// took) gives the same numbers.
TEST(McfEstimate, NelsonUnderASmallRequestLimitGivesTheSameResults) {
  std::ostringstream csv;
  csv << "unit,t,v\n";
  for (int u = 0; u < 60; ++u) {
    // Event times lie between 1 and 50, and a unit's three times differ because they are 13 apart
    // before the remainder by 50 is taken.
    for (int e = 1; e <= 3; ++e) csv << "n" << u << ',' << (u * 7 + e * 13) % 50 + 1 << ",1\n";
    // Ends lie between 51 and 67, after every event, so each unit is at risk for all of its own
    // events.
    csv << "n" << u << ',' << 51 + u % 17 << ",0\n";
  }
  const std::string program = "durvomatics data=s;\n  unitid unit;\n  mcfplot t*v(0);\n  mcfplot t*v(0) / indinc;\nrun;\n";
  // The run without the option is the reference; both runs use the same data and differ only in
  // the limit.
  auto memory = run_program({{"s", csv.str()}}, program);
  // 60 units need 1830 doubles of vectors: more than one request may have.
  auto store = run_program({{"s", csv.str()}}, "options memmaxrequest=12000;\n" + program);
  ASSERT_EQ(memory.exit_code, 0) << memory.err;
  ASSERT_EQ(store.exit_code, 0) << store.err;
  auto a = memory.tables("MCFEst"), b = store.tables("MCFEst");
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  // 60 units with three events and one end row each.
  ASSERT_EQ(a[0].size(), 240u);
  // The rows are compared for equality with no tolerance: the limit may change how memory is
  // requested but not one digit of the output.
  for (size_t k = 0; k < 2; ++k) EXPECT_EQ(a[k].item["rows"], b[k].item["rows"]);
}

// 150 units with tied ends and events, events at their unit's end, real costs
// and frequencies: tests/reference/mcf_frozen_estimates.py makes the same.
std::string generated_units() {
  // The start value, the constants and the order of the draws fix the data. Changing any of them
  // makes the frozen estimates in the included file useless as a reference.
  uint64_t state = 20261216;
  auto next = [&state] {
    // The product is meant to wrap around modulo 2^64, which is well defined for an unsigned type.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Only the upper 31 bits are returned, as the low bits of such a generator repeat with short
    // periods.
    return state >> 33;
  };
  std::ostringstream csv;
  csv.precision(17);
  csv << "unit,t,v,f\n";
  for (int u = 0; u < 150; ++u) {
    // Declarators in one declaration are initialized from left to right, so the end is drawn
    // first, then the event count, then the frequency. Ends run from 3 to 40, events from 0 to 6
    // and frequencies from 1 to 3.
    const uint64_t end = 3 + next() % 38, events = next() % 7, freq = 1 + next() % 3;
    for (uint64_t e = 0; e < events; ++e) {
      // The remainder plus 1 gives 1 to end, so an event can fall on its unit's own end. The time
      // is drawn before the cost, and that order has to stay.
      const uint64_t t = 1 + next() % end;
      const double cost = 0.25 + static_cast<double>(next() % 1000) / 97.0;
      csv << 'g' << u << ',' << t << ',' << cost << ',' << freq << '\n';
    }
    csv << 'g' << u << ',' << end << ",-1," << freq << '\n';
  }
  return csv.str();
}

// The tolerance scales with the expected value, so small and large estimates are held to the same
// number of digits. An expected 0 allows no difference at all.
void expect_relative(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << what;
}

// The running sums per unit give the standard errors that one vector per risk
// set gave, record by record, also with the records in a store (the generated
// units have more than a block of them) and under a small limit on requests.
TEST(McfEstimate, EveryMethodKeepsTheStandardErrorsOfTheRiskSetVectors) {
  std::string steps;
  for (const char* m : kMethods) steps += std::string("  mcfplot time*status(0) / variance=") + m + ";\n";
  auto valve = run_program({{"valve", read_example("valve_seats.csv")}},
                           "durvomatics data=valve;\n  unitid id;\n" + steps + "run;\n");
  ASSERT_EQ(valve.exit_code, 0) << valve.err;
  auto tables = valve.tables("MCFEst");
  ASSERT_EQ(tables.size(), 4u);
  const size_t n = sizeof kFrozenValve / sizeof kFrozenValve[0];
  for (int m = 0; m < 4; ++m) {
    auto rows = event_rows(tables[static_cast<size_t>(m)]);
    ASSERT_EQ(rows.size(), n);
    for (size_t i = 0; i < n; ++i) {
      const std::string what = std::string(kMethods[m]) + " valve record " + std::to_string(i);
      expect_relative(tables[static_cast<size_t>(m)].num(rows[i], "Mcf"), kFrozenValve[i][0], what);
      // Column 0 of the frozen rows is the MCF and columns 1 to 4 the standard errors in the order
      // of kMethods.
      expect_relative(tables[static_cast<size_t>(m)].num(rows[i], "Std"), kFrozenValve[i][1 + m], what);
    }
  }

  // The first step gives tables 0 to 3 without weights; the second adds the frequencies and gives
  // table 4, the weighted LAWLESS.
  const std::string program = four_statements("gen", "t*v(-1)") +
                              "durvomatics data=gen;\n  unitid unit;\n  freq f;\n"
                              "  mcfplot t*v(-1) / variance=lawless;\nrun;\n";
  // The empty string runs the program with the default limit, the other puts the option before the
  // first step. Both must meet the same frozen numbers.
  for (const char* limit : {"", "options memmaxrequest=12000;\n"}) {
    SCOPED_TRACE(limit);
    auto gen = run_program({{"gen", generated_units()}}, limit + program);
    ASSERT_EQ(gen.exit_code, 0) << gen.err;
    tables = gen.tables("MCFEst");
    ASSERT_EQ(tables.size(), 5u);
    ASSERT_GT(tables[0].size(), 200u);
    std::vector<std::vector<size_t>> rows;
    for (const table& t : tables) rows.push_back(event_rows(t));
    for (const auto& ref : kFrozenGenerated) {
      // A frozen row names its record in column 0, so the reference need not hold every event.
      // Column 1 is the MCF and columns 2 to 6 are the standard errors of the five tables.
      const auto i = static_cast<size_t>(ref[0]);
      for (size_t m = 0; m < 5; ++m) {
        ASSERT_LT(i, rows[m].size());
        const std::string what =
            (m < 4 ? kMethods[m] : "weighted lawless") + std::string(" record ") + std::to_string(i);
        // The MCF is compared for the first table only; the other tables are checked by their
        // standard errors.
        if (m == 0) expect_relative(tables[0].num(rows[0][i], "Mcf"), ref[1], what);
        expect_relative(tables[m].num(rows[m][i], "Std"), ref[2 + m], what);
      }
    }
  }
}

// The units at risk in an interval are those entering less half of those censored in it. With no
// nrisk the number entering the first interval is the sum of c, 2 + 4 + 6 + 8 = 20. The second
// statement names the same variables by keyword and starts from 30 instead.
TEST(McfEstimate, GroupedIntervals) {
  const char* csv = "s,e,k,c\n0,10,3,2\n10,20,5,4\n20,30,2,6\n30,40,1,8\n";
  auto run = run_program({{"g", csv}},
                         "durvomatics data=g;\n  mcfplot (s, e, k, c);\n  mcfplot (interval=s, e, recurrences=k, "
                         "censored=c) / nrisk=30;\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto t = run.tables("MCFEst");
  ASSERT_EQ(t.size(), 2u);
  // The first interval has 20 - 2/2 = 19 at risk, so 3/19 = 0.157895. Then 18 enter and 18 - 4/2 =
  // 16 are at risk, which adds 5/16 and gives 0.470395.
  const double mcf[] = {0.157895, 0.470395, 0.652213, 0.902213};
  // The variance adds k/m^2 per interval: sqrt(3)/19 = 0.091161, then sqrt(3/19^2 + 5/16^2) =
  // 0.166858.
  const double se[] = {0.091161, 0.166858, 0.210643, 0.326910};
  // With 30 entering, the first interval gives 3/29 = 0.103448 and the second adds 5/26.
  const double mcf30[] = {0.103448, 0.295756, 0.390994, 0.462423};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(t[0].num(i, "Mcf"), mcf[i], 1e-6);
    EXPECT_NEAR(t[0].num(i, "Std"), se[i], 1e-6);
    EXPECT_NEAR(t[1].num(i, "Mcf"), mcf30[i], 1e-6);
    EXPECT_EQ(t[0].num(i, "Age1"), 10.0 * static_cast<double>(i));
    EXPECT_EQ(t[0].num(i, "Age2"), 10.0 * static_cast<double>(i + 1));
    // Only the last interval carries the note; by its end all 20 units are censored.
    EXPECT_EQ(t[0].cell(i, "fNote").get<int>(), i == 3 ? 1 : 0);
  }
  // Grouped intervals have no unit ids, so the column is absent from the table.
  EXPECT_EQ(t[0].col("ID"), -1);
  EXPECT_TRUE(run.has_message(910));
}

TEST(McfEstimate, GroupedRiskSetThatRunsOutLeavesTheRestMissing) {
  // 4 units at risk: the second interval has m = 2 - 4/2 = 0.
  const char* csv = "s,e,k,c\n0,10,1,2\n10,20,1,4\n20,30,1,0\n";
  auto run = run_program({{"g", csv}}, "durvomatics data=g;\n  mcfplot (s, e, k, c) / nrisk=4;\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto t = run.tables("MCFEst");
  ASSERT_EQ(t.size(), 1u);
  // The first interval has 4 - 2/2 = 3 units at risk and one event.
  EXPECT_NEAR(t[0].num(0, "Mcf"), 1.0 / 3, 1e-12);
  // The MCF is a running sum, so once an interval cannot be computed the ones after it are missing
  // too, whatever their own counts.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(std::isnan(t[0].num(i, "Mcf")));
    EXPECT_TRUE(std::isnan(t[0].num(i, "Lower")));
  }
  EXPECT_TRUE(run.has_message(1960));
}

TEST(McfEstimate, EventJustAfterItsEndCountsAtTheEnd) {
  // Within the tolerance the event is the unit's own, while it is at risk.
  const char* csv = "unit,t,v\nA,5.0000000000000009,1\nA,5,0\nB,10,0\n";
  // The event time is the next double above 5. Sorted strictly by value, A's end would come first
  // and the event would meet a risk set without its own unit.
  auto run = run_program({{"e", csv}}, "durvomatics data=e;\n  unitid unit;\n  mcfplot t*v(0);\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto t = run.tables("MCFEst");
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 3u);
  // The event is reported at exactly the end time 5, not at the slightly larger value that was
  // read.
  EXPECT_EQ(t[0].num(0, "Age"), 5.0);
  EXPECT_EQ(t[0].text(0, "ID"), "A");
  // A and B are both at risk, hence 1/2; had A already left, the event would have added 1.
  EXPECT_DOUBLE_EQ(t[0].num(0, "Mcf"), 0.5);
  EXPECT_TRUE(std::isnan(t[0].num(1, "Mcf")));
  EXPECT_FALSE(run.has_message(1961));
}

// Each row is group 1's MCF less group 2's at an event time of either group, with a group that has
// no event there keeping its last value. The variances of the two groups add up.
TEST(McfEstimate, DifferenceOfTwoGroups) {
  const char* csv = "unit,t,v,g\nA,1,1,1\nA,3,1,1\nA,4,0,1\nB,2,1,1\nB,5,0,1\nC,2,1,2\nC,3,0,2\nD,4,1,2\nD,5,1,2\nD,6,0,2\n";
  auto run = run_program({{"d", csv}},
                         "durvomatics data=d;\n  unitid unit;\n  mcfplot t*v(0)=g / mcfdiff variance=poisson;\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.tables("MCFEst").empty());
  auto t = run.tables("MCFDest");
  ASSERT_EQ(t.size(), 1u);
  struct {
    double age;
    const char* id;
    double diff, se;
  } rows[] = {{1, "A", 0.5, 0.5}, {2, "B,C", 0.5, 0.866025}, {3, "A", 1.0, 1.0}, {4, "D", 0.0, 1.414214},
              {5, "D", -1.0, 1.732051}};
  // One row for each distinct event time, 1 to 5; end rows add none, and the tie at 2 makes a
  // single row.
  ASSERT_EQ(t[0].size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(t[0].num(i, "Age"), rows[i].age);
    EXPECT_EQ(t[0].text(i, "ID"), rows[i].id);
    EXPECT_NEAR(t[0].num(i, "Mcfdiff"), rows[i].diff, 1e-12);
    EXPECT_NEAR(t[0].num(i, "Std"), rows[i].se, 1e-6);
  }
  auto sum = run.tables("MCFDsum");
  ASSERT_EQ(sum.size(), 1u);
  ASSERT_EQ(sum[0].size(), 9u);
  EXPECT_EQ(sum[0].text(1, "Value"), "1");
  EXPECT_EQ(sum[0].text(6, "Value"), "5");  // group 2's records
}

TEST(McfEstimate, DifferenceIdsAndGroupedMismatch) {
  const char* units =
      "unit,t,v,g\nUNIT-000012,2,1,a\nUNIT-000012,9,0,a\nB7,2,1,b\nB7,9,0,b\n"
      "ABCDEFGHIJKLMN,4,1,a\nABCDEFGHIJKLMN,9,0,a\nXYZ,4,1,b\nXYZ,9,0,b\n";
  auto run = run_program({{"d", units}}, "durvomatics data=d;\n  unitid unit;\n  mcfplot t*v(0)=g / mcfdiff;\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto t = run.tables("MCFDest");
  ASSERT_EQ(t.size(), 1u);
  // Events at 2 and 4, each shared by one unit of either group; the common end at 9 gives no row.
  ASSERT_EQ(t[0].size(), 2u);
  EXPECT_EQ(t[0].text(0, "ID"), "UNIT-000012,B7");
  // Ids are whole: two long ids are not cut to fit 16 characters.
  EXPECT_EQ(t[0].text(1, "ID"), "ABCDEFGHIJKLMN,XYZ");

  // Same ends, different starts: one warning, a difference at every end. A
  // time of group 1 beyond group 2's last end gives none.
  const char* grouped = "g,s,e,k,c\n1,0,10,2,1\n1,10,20,2,1\n1,20,40,1,1\n2,0,10,1,1\n2,15,20,1,1\n";
  // Both groups end intervals at 10 and 20, but the second interval starts at 10 in group 1 and at
  // 15 in group 2. The mismatch is only warned about, so the run still succeeds.
  run = run_program({{"g", grouped}}, "durvomatics data=g;\n  mcfplot (s, e, k, c)=g / mcfdiff;\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  t = run.tables("MCFDest");
  ASSERT_EQ(t.size(), 1u);
  // Rows for the ends 10 and 20; group 1's end at 40 has no counterpart in group 2.
  ASSERT_EQ(t[0].size(), 2u);
  // Group 1 starts with 3 units, the sum of its c, and has 3 - 1/2 = 2.5 at risk; group 2 starts
  // with 2 and has 1.5.
  EXPECT_NEAR(t[0].num(0, "Mcfdiff"), 2.0 / 2.5 - 1.0 / 1.5, 1e-12);
  int warnings = 0;
  // Entries are counted rather than looked up with has_message, which could not tell one warning
  // from several.
  for (const std::string& m : run.messages()) warnings += m.rfind("909 ", 0) == 0;
  EXPECT_EQ(warnings, 1);
}

}  // namespace
