// The MCF statement's data checks, options and tables, and whole runs on the
// valve-seat data.
#include <filesystem>

#include "host/data/data_set.h"
#include "mcf/mcf_support.h"
#include "support/module_host.h"

namespace {

using namespace mcf_testing;

// Three units, each with one event (v=1) and one end row (v=0). By g they form two groups, x with
// A and B and y with C; by g and h together they form three, x p, x q and y p. Tests below count
// tables from these numbers, so changing a row changes their expectations.
const char* const kUnits = "unit,t,v,g,h\nA,1,1,x,p\nA,4,0,x,p\nB,2,1,x,q\nB,5,0,x,q\nC,2,1,y,p\nC,3,0,y,p\n";

// Each case runs as a program of its own over one data set d, and must log its message, exit
// non-zero and leave no MCFEst table. The csv and the statements of a case belong together: "two
// ends" needs A to end at both 4 and 5, and "intervals out of order" needs 5-20 to start before
// 0-10 is over.
TEST(McfData, RefusedDataAndStatements) {
  struct {
    const char* what;
    const char* csv;
    const char* statements;
    int message;
  } cases[] = {
      {"event after the end", "unit,t,v\nA,5,1\nA,4,0\n", "unitid unit; mcfplot t*v(0);", 602},
      {"two ends", "unit,t,v\nA,1,1\nA,4,0\nA,5,0\n", "unitid unit; mcfplot t*v(0);", 115},
      {"no end", "unit,t,v\nA,1,1\nB,4,0\n", "unitid unit; mcfplot t*v(0);", 116},
      {"no unit id", "unit,t,v\nA,1,1\n", "mcfplot t*v(0);", 666},
      {"three groups to compare", "unit,t,v,g\nA,1,0,1\nB,1,0,2\nC,1,0,3\n", "unitid unit; mcfplot t*v(0)=g / mcfdiff;",
       146},
      {"difference of two variables", kUnits, "unitid unit; mcfplot t*v(0)=g h / mcfdiff;", 147},
      {"three group variables", "unit,t,v,g,h,k\nA,1,0,1,1,1\n", "unitid unit; mcfplot t*v(0)=g h k;", 506},
      {"nothing usable", "unit,t,v\nA,.,1\n", "unitid unit; mcfplot t*v(0);", 17},
      {"intervals out of order", "s,e,k,c\n0,10,1,1\n5,20,1,1\n", "mcfplot (s, e, k, c);", 907},
      {"rows below one", kUnits, "unitid unit; mcfplot t*v(0)=g / nrows=0;", 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = run_program({{"d", c.csv}}, std::string("durvomatics data=d;\n") + c.statements + "\nrun;\n");
    // has_message compares the number with its trailing space at the start of an entry, so 17 is
    // not satisfied by a longer number that begins with 17.
    EXPECT_TRUE(run.has_message(c.message)) << run.err;
    // Every refusal is an ERROR, and a step that logged one fails the run.
    EXPECT_NE(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.tables("MCFEst").empty());
  }
}

// These options draw messages but do not stop the step: the exit code stays 0 and both groups of g
// still get their estimates. Only the listed messages are looked for; others in the log do not
// fail a case.
TEST(McfData, OptionNotes) {
  struct {
    const char* options;
    std::vector<int> messages;
  } cases[] = {
      {"nrows=3 ncols=2", {31, 32, 33}},
      {"vref=1 2 vreflabels='a'", {42, 43}},
      {"href=1 hreflabels=('a' 'b')", {44, 45}},
      {"hlower=5 hupper=5", {73}},
      {"loglog haxis=1 10 100", {668}},
      {"loglog vaxis=1 10", {669}},
      {"overlay cenbin", {161}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    auto run = run_program({{"d", kUnits}}, std::string("durvomatics data=d;\n  unitid unit;\n  mcfplot t*v(0)=g / ") +
                                                c.options + ";\nrun;\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (int m : c.messages) EXPECT_TRUE(run.has_message(m)) << m << "\n" << run.err;
    EXPECT_EQ(run.tables("MCFEst").size(), 2u);
  }
}

// A group that fails ends its output group: what follows is not inside it.
TEST(McfData, FailedGroupEndsItsOutputGroup) {
  // By g both intervals fall in group x, where 5-20 overlaps 0-10, so that statement fails. By h
  // each interval is a group of its own and both succeed.
  const char* csv = "g,h,s,e,k,c\nx,1,0,10,1,1\nx,2,5,20,1,1\n";
  auto run = run_program({{"d", csv}},
                         "durvomatics data=d;\n  mcfplot (s, e, k, c)=g;\n  mcfplot (s, e, k, c)=h;\nrun;\n");
  EXPECT_TRUE(run.has_message(907));
  std::vector<std::string> top;
  for (const json& it : run.doc["steps"][0]["items"])
    if (it["kind"] == "group") top.push_back(it["label"].get<std::string>());
  // The loop above reads only the step's outermost items. Had x stayed open, "1" and "2" would sit
  // inside it and be absent from this list.
  EXPECT_EQ(top, (std::vector<std::string>{"x", "1", "2"}));
  EXPECT_EQ(run.tables("MCFEst").size(), 2u);
}

TEST(McfData, CountsAndEndFrequencies) {
  // An end record of frequency 0 is skipped; an event's frequency is not checked.
  const char* csv = "unit,t,v,f\nA,1,1,0\nA,4,0,2\nB,2,1,1\nB,5,0,0\nC,3,0,1\n";
  auto run = run_program({{"d", csv}}, "durvomatics data=d;\n  unitid unit;\n  freq f;\n  mcfplot t*v(0) / variance=poisson;\nrun;\n");
  auto nobs = run.tables("NObs");
  ASSERT_EQ(nobs.size(), 1u);
  EXPECT_EQ(nobs[0].num(0, "NObsRead"), 5);
  // Of the five rows only B's end row, with frequency 0, is dropped. A's event also has frequency
  // 0 but still counts as used.
  EXPECT_EQ(nobs[0].num(0, "NObsUsed"), 4);
  // B has no end record left.
  EXPECT_TRUE(run.has_message(116));
}

// End rows are marked by -1 here, which leaves 0 free to be the cost of a real event.
TEST(McfData, TableColumnsFollowTheOptions) {
  // A unit with an event of cost 0 first: its MCF is 0.
  const char* csv = "unit,t,v\nA,1,0\nA,2,1\nA,4,-1\nB,3,1\nB,5,-1\n";
  auto run = run_program(
      {{"d", csv}},
      "durvomatics data=d;\n  unitid unit;\n  mcfplot t*v(-1) / nocenprint$ logintervals conf=0.9;\n"
      "  mcfplot t*v(-1) / novariance;\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto t = run.tables("MCFEst");
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].size(), 3u);  // no end rows
  EXPECT_EQ(t[0].num(0, "Mcf"), 0.0);
  // Log limits divide by the MCF, so a row whose MCF is 0 has none and both come back as missing.
  EXPECT_TRUE(std::isnan(t[0].num(0, "Lower")));
  EXPECT_TRUE(std::isnan(t[0].num(0, "Upper")));
  // 1.6448536269514722 is the normal quantile for a two-sided 90% interval, matching conf=0.9. The
  // limits are the MCF divided and multiplied by exp(w), with w = z * Std / Mcf.
  const double mcf = t[0].num(1, "Mcf"), w = 1.6448536269514722 * t[0].num(1, "Std") / mcf;
  EXPECT_NEAR(t[0].num(1, "Lower"), mcf / std::exp(w), 1e-12);
  EXPECT_NEAR(t[0].num(1, "Upper"), mcf * std::exp(w), 1e-12);
  EXPECT_EQ(t[0].item["dynamics"]["title2"], "with 90% Confidence Limits");
  // Without the option that drops end rows, the three events and two ends all appear.
  EXPECT_EQ(t[1].size(), 5u);
  // col gives -1 for a column the table does not have, so this checks that the columns are gone,
  // not merely empty.
  for (const char* c : {"Std", "Lower", "Upper"}) EXPECT_EQ(t[1].col(c), -1) << c;
}

TEST(McfData, GroupsHaveTheirOwnOutputGroups) {
  auto run = run_program({{"d", kUnits}},
                         "durvomatics data=d;\n  unitid unit;\n  mcfplot t*v(0)=g;\n  mcfplot t*v(0)=g h;\nrun;\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> labels;
  auto est = run.tables("MCFEst", &labels);
  // Two groups from the statement by g and three from the one by g and h, in statement order.
  ASSERT_EQ(est.size(), 5u);
  EXPECT_EQ(labels, (std::vector<std::string>{"x", "y", "x p", "x q", "y p"}));
  // Every group but the last goes on in the next group's piece.
  EXPECT_TRUE(est[0].item["continued"]);
  // The chain of continued tables stops at the end of a statement: y is the last group of the
  // first one, although x p follows it in the output.
  EXPECT_FALSE(est[1].item["continued"]);
  EXPECT_FALSE(est[4].item["continued"]);
  EXPECT_EQ(est[0].text(0, "Group"), "x");
  EXPECT_EQ(est[3].text(0, "Group"), "x q");
  auto sums = run.tables("MCFSum");
  EXPECT_EQ(sums[1].text(2, "Value"), "1");  // units of y
}

// Unlike run_program, which keeps its directory in a local variable, this fixture holds it as a
// member, so a test can add input files before a run and open data sets the run wrote after it.
class ValveSeats : public ::testing::Test {
 protected:
  testing_support::scratch_dir dir;
  run_result run(const std::string& program) {
    dir.write("valve.csv", read_example("valve_seats.csv"));
    auto p = dir.write("p.durvo", program);
    auto r = testing_support::run_durvo({p.string(), "--data", dir.path().string(), "--out",
                                         (dir.path() / "out").string(), "--json", (dir.path() / "out.json").string()});
    run_result res;
    res.exit_code = r.exit_code;
    res.err = r.err;
    // With exceptions off, unreadable JSON gives a discarded value, replaced below by an empty
    // object. tables() then returns nothing and the test fails on its own assertions instead of on
    // a parse error.
    res.doc = json::parse(testing_support::read_file(dir.path() / "out.json"), nullptr, false);
    if (res.doc.is_discarded()) res.doc = json::object();
    return res;
  }
};

TEST_F(ValveSeats, TablesByGroupDifferenceAndMake) {
  // Engines below 390 against the others, as a data step would split them.
  std::string csv = read_example("valve_seats.csv");
  // split starts with the header and collects the old=1 rows; young collects the old=0 rows
  // without a header.
  std::string split = "id,time,status,old\n", young;
  for (size_t at = csv.find('\n') + 1; at < csv.size();) {
    size_t end = csv.find('\n', at);
    std::string line = csv.substr(at, end - at);
    // A carriage return left here would end up in the middle of the line, before the added column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // stoi stops at the first comma, so it reads just the leading id.
    if (!line.empty()) (std::stoi(line) < 390 ? split : young) += line + "," + (std::stoi(line) < 390 ? "1" : "0") + "\n";
    at = end == std::string::npos ? csv.size() : end + 1;
  }
  // BY groups want the data in order of old: 0 first.
  const std::string header = "id,time,status,old\n";
  // The header is cut from split because it already stands at the top, before the young rows.
  dir.write("split.csv", header + young + split.substr(header.size()));
  auto r = run(
      "durvomatics data=valve;\n  unitid id;\n  mcfplot time*status(0) / logintervals;\n"
      "  make 'MCFEst' out=est;\nrun;\n"
      "durvomatics data=split;\n  unitid id;\n  by old;\n  mcfplot time*status(0);\nrun;\n"
      "durvomatics data=split;\n  unitid id;\n  mcfplot time*status(0)=old / mcfdiff;\nrun;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto sums = r.tables("MCFSum");
  ASSERT_GE(sums.size(), 3u);
  EXPECT_EQ(sums[0].text(0, "Value"), "WORK.VALVE");
  EXPECT_EQ(sums[0].text(1, "Value"), "89");
  EXPECT_EQ(sums[0].text(2, "Value"), "41");
  // 41 units with one end row each and 48 events make up the 89 observations.
  EXPECT_EQ(sums[0].text(3, "Value"), "48");
  auto est = r.tables("MCFEst");
  ASSERT_GE(est.size(), 3u);
  // The last event: 48 repairs over the units at risk.
  size_t last = 0;
  // End rows have a missing Mcf, so last stops at the final event, not at the final row.
  for (size_t i = 0; i < est[0].size(); ++i)
    if (!std::isnan(est[0].num(i, "Mcf"))) last = i;
  EXPECT_EQ(est[0].num(last, "Age"), 653.0);
  EXPECT_NEAR(est[0].num(last, "Mcf"), 1.5426875135570299, 1e-12);
  const double mcf = est[0].num(last, "Mcf"), w = 1.959963984540054 * est[0].num(last, "Std") / mcf;
  EXPECT_NEAR(est[0].num(last, "Lower"), mcf / std::exp(w), 1e-12);
  // Two BY groups, each with its own table.
  EXPECT_EQ(est[1].size() + est[2].size(), 89u);
  auto diff = r.tables("MCFDest");
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_GT(diff[0].size(), 10u);
  // The MAKE data set reads back through the host with the table's rows.
  testing_support::module_host host;
  // WORK must point at the directory of the run, where the MAKE statement left est, before the
  // data set is opened by its bare name.
  host.session().settings().libraries = {{"WORK", dir.path().string()}};
  host_data_set* made = host::data::open_data_set("est");
  ASSERT_NE(made, nullptr);
  auto& ds = host::data::data_set::of(made);
  ASSERT_EQ(ds.observations(), 89);
  // Variable numbers count from 1.
  const int age = ds.find_variable("Age") - 1, mcf_var = ds.find_variable("Mcf") - 1, id = ds.find_variable("ID") - 1;
  ASSERT_GE(age, 0);
  ASSERT_GE(mcf_var, 0);
  ASSERT_GE(id, 0);
  ASSERT_TRUE(ds.prepare());
  for (size_t i = 0; i < est[0].size(); ++i) {
    const std::byte* rec = ds.record(static_cast<int64_t>(i));
    EXPECT_EQ(ds.number(rec, age), est[0].num(i, "Age"));
    // NaN never equals NaN, so the end rows have to be left out of the exact comparison.
    if (!std::isnan(est[0].num(i, "Mcf"))) {
      EXPECT_EQ(ds.number(rec, mcf_var), est[0].num(i, "Mcf"));
    }
    // Trailing blanks are removed here because text() also removes them from the table's side.
    std::string unit(ds.chars(rec, id));
    while (!unit.empty() && unit.back() == ' ') unit.pop_back();
    EXPECT_EQ(unit, est[0].text(i, "ID"));
  }
}

}  // namespace
