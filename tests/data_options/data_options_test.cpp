// Data-set options: the rows and variables they select from a CSV data set,
// their refusals, and their way through the parser and durvo.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/core/interface.h"
#include "host/data/data_set.h"
#include "host/data/data_set_options.h"
#include "support/module_host.h"
#include "support/run_durvo.h"

namespace {

using host::data::data_set;

// Each id equals its row number, so a list of ids also shows the row positions picked. Rows 2 and
// 7 have a missing hours and row 4 an empty lot, which reads as missing too; the WHERE= cases lean
// on these three rows.
const char* const kCsv =
    "id,hours,lot,name\n1,10,1,a\n2,.,2,b\n3,30,1,c\n4,40,,d\n5,50,2,e\n6,60,3,f\n7,.,1,g\n8,80,2,h\n";

// Each test gets a fresh scratch directory with the eight rows as t.csv. Tests compare ids(),
// which goes through the option parser and the selection, with either fixed lists or filtered(),
// which applies a plain C++ test to the unfiltered source.
class DataSetOptions : public ::testing::Test {
 protected:
  testing_support::part_host host;
  testing_support::scratch_dir dir;
  host_data_set* source = nullptr;

  void SetUp() override {
    // The library has to point at the scratch directory before the open below, since the bare name
    // t is found as t.csv there.
    host.session().settings().libraries = {{"WORK", dir.path().string()}};
    dir.write("t.csv", kCsv);
    source = host::data::open_data_set("t");
    ASSERT_NE(source, nullptr);
  }
  // The ids an option text selects, or {-1} when it is refused.
  std::vector<double> ids(const std::string& text, std::string* error = nullptr) {
    host::data::data_set_options o;
    std::string why;
    host_data_set* out = nullptr;
    // Selection runs only after a successful parse, so a refusal by either call leaves out null
    // and its reason in why. Both come back as {-1}, which no row has as its id and which differs
    // from the empty list of an accepted but empty selection.
    if (host::data::parse_data_set_options(text, o, why)) out = host::data::apply_input_options(source, o, why);
    if (error != nullptr) *error = why;
    if (out == nullptr) return {-1};
    data_set& d = data_set::of(out);
    int id = d.find_variable("id");
    std::vector<double> v;
    // find_variable counts from 1 and gives 0 for an unknown name, while number() takes an index
    // from 0, hence id - 1. When the options removed id, each selected row adds a 0, so the length
    // of the list still tells the row count.
    for (int64_t r = 0; r < d.observations(); ++r) v.push_back(id ? d.number(d.record(r), id - 1) : 0);
    return v;
  }
  // The ids of the source rows that pass the test: the filtered copy.
  std::vector<double> filtered(const std::function<bool(double hours, double lot, const std::string& name)>& keep) {
    data_set& d = data_set::of(source);
    std::vector<double> v;
    for (int64_t r = 0; r < d.observations(); ++r) {
      const std::byte* rec = d.record(r);
      // Indexes 0 to 3 follow the CSV header: id, hours, lot, name. The names are one letter long,
      // so cutting to the first character drops whatever follows it in the stored field.
      if (keep(d.number(rec, 1), d.number(rec, 2), std::string(d.chars(rec, 3)).substr(0, 1)))
        v.push_back(d.number(rec, 0));
    }
    return v;
  }
  std::vector<int> messages() {
    std::vector<int> out;
    for (const auto& e : host.session().log_entries()) out.push_back(static_cast<int>(e.number));
    return out;
  }
};

TEST_F(DataSetOptions, WhereSelectsTheRowsOfAFilteredCopy) {
  // The predicates ask for missing explicitly instead of relying on how a C++ comparison treats
  // the stored missing value.
  auto missing = [](double v) { return host::is_missing(v); };
  struct row {
    const char* where;
    std::function<bool(double, double, const std::string&)> keep;
  };
  const row table[] = {
      {"where=(hours > 20 and lot in (1, 2))", [&](double h, double l, auto&) { return !missing(h) && h > 20 && (l == 1 || l == 2); }},
      {"WHERE=(hours = . or lot EQ 3)", [&](double h, double l, auto&) { return missing(h) || l == 3; }},
      {"where=(not (lot in (1 2)) )", [&](double, double l, auto&) { return !(l == 1 || l == 2); }},
      {"where=(lot not in (1, 2))", [&](double, double l, auto&) { return !(l == 1 || l == 2); }},
      {"where=(hours < 40)", [&](double h, double, auto&) { return missing(h) || h < 40; }},  // missing sorts low
      {"where=(hours ^= . and hours <= 50 and hours >= 30)", [&](double h, double, auto&) { return !missing(h) && h >= 30 && h <= 50; }},
      {"where=(hours ~= 10 and lot ne .)", [&](double h, double l, auto&) { return h != 10 && !missing(l); }},
      {"where=(name in ('a', 'h') or name = \"c\")", [&](double, double, const std::string& n) { return n == "a" || n == "h" || n == "c"; }},
      {"where=(lot gt 1 AND (hours lt 60 OR name = 'f'))", [&](double h, double l, const std::string& n) { return l > 1 && ((missing(h) || h < 60) || n == "f"); }},
      {"where=(lot)", [&](double, double l, auto&) { return !missing(l) && l != 0; }},
  };
  // For the first entry, hours above 20 leaves rows 3, 4, 5, 6 and 8; the lot test then drops row
  // 4 (missing) and row 6 (lot 3), so both sides give 3, 5, 8.
  for (const row& r : table) EXPECT_EQ(ids(r.where), filtered(r.keep)) << r.where;
}

TEST_F(DataSetOptions, WindowsAndVariables) {
  // OBS= is the number of the last row, not a count: 3 to 5 gives three rows, not five.
  EXPECT_EQ(ids("firstobs=3 obs=5"), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(ids("obs=2"), (std::vector<double>{1, 2}));
  EXPECT_EQ(ids("firstobs=8"), (std::vector<double>{8}));
  EXPECT_EQ(ids("firstobs=9"), (std::vector<double>{}));
  // A window that starts after its end, or past the last row as above, is accepted and selects
  // nothing; it is not refused.
  EXPECT_EQ(ids("firstobs=4 obs=3"), (std::vector<double>{}));
  EXPECT_EQ(ids("obs=0"), (std::vector<double>{}));
  // With WHERE= the window counts the selected rows.
  EXPECT_EQ(ids("where=(lot=1) firstobs=2 obs=3"), (std::vector<double>{3, 7}));

  host::data::data_set_options o;
  std::string why;
  // KEEP= and DROP= use the old names, and DROP= removes name again although KEEP= lists it. The
  // two variables left stay in data-set order, so unit comes before batch even though RENAME=
  // lists them the other way round.
  ASSERT_TRUE(host::data::parse_data_set_options("keep=(id lot name) drop=name rename=(lot=batch id=unit)", o, why));
  host_data_set* out = host::data::apply_input_options(source, o, why);
  ASSERT_NE(out, nullptr);
  data_set& d = data_set::of(out);
  ASSERT_EQ(d.variables().size(), 2u);
  EXPECT_EQ(d.variables()[0].name, "unit");
  EXPECT_EQ(d.variables()[1].name, "batch");
  // Record 3 is the fourth row, whose lot is empty, so the missing value must survive the renaming
  // to batch.
  EXPECT_EQ(d.number(d.record(3), 0), 4);
  EXPECT_TRUE(host::is_missing(d.number(d.record(3), 1)));
  EXPECT_EQ(d.member(), data_set::of(source).member());  // the procedure still names the source
}

TEST_F(DataSetOptions, BadValuesAreRefusedWithTheirMessages) {
  struct row {
    const char* text;
    int message;
    const char* names;  // a text the message must carry
  };
  const row table[] = {
      {"where=(nosuch > 1)", 32, "nosuch"},
      {"rename=(hours=h) where=(hours > 1)", 32, "hours"},  // WHERE= sees the new names
      {"keep=id nosuch", 31, "nosuch"},
      {"drop=zz", 31, "zz"},
      {"rename=(qq=r)", 31, "qq"},
      {"rename=(hours=lot)", 35, "lot"},
      {"firstobs=0", 33, "FIRSTOBS=0"},
      {"firstobs=1.5", 33, "FIRSTOBS=1.5"},
      {"obs=-3", 33, "OBS="},
      {"where=(hours > 'x')", 34, "text"},
      {"where=(name in (1, 2))", 34, "text"},
      {"where=(hours >)", 30, "WHERE="},
      {"where=(hours > 1", 30, "WHERE="},
      {"where=(name = 'open)", 30, "quoted"},
      {"label='x'x", 30, "\"x\" is not a data-set option"},
      {"path=/etc/passwd", 30, "'/'"},
      {"path=etc", 30, "\"path\""},
      {"keep=", 30, "KEEP="},
  };
  for (const row& r : table) {
    std::string error;
    EXPECT_EQ(ids(r.text, &error), std::vector<double>{-1}) << r.text;
    ASSERT_FALSE(messages().empty());
    // The log grows over the whole table, so only its last entry belongs to this row. The number
    // is checked in the log, the wording in the error text that ids() hands back. The assertion
    // before it keeps back() off an empty vector.
    EXPECT_EQ(messages().back(), r.message) << r.text;
    EXPECT_NE(error.find(r.names), std::string::npos) << r.text << ": " << error;
  }
}

TEST(DataSetOptionsThroughDurvo, ParsedAfterDataAndRefusedWithTheStep) {
  testing_support::scratch_dir dir;
  dir.write("t.csv", kCsv);
  // Each call overwrites p.durvo in the scratch directory and runs it against the same t.csv, so
  // the runs differ only in the program text.
  auto run = [&](const std::string& program) {
    auto p = dir.write("p.durvo", program);
    return testing_support::run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
  };
  // Accepted: the step reaches its statement.
  auto ok = run("durvomatics data=t(where=(h >= 30 and lot in (1, 2) or h = .) keep=id hours lot "
                "rename=(hours=h) firstobs=1 obs=4);\n  analyze h*lot(3);\nrun;\n");
  // The accepted program keeps by the old name hours but filters and analyses by the new name h,
  // so it works only if RENAME= takes effect between the two.
  EXPECT_EQ(ok.err.find("cannot be used"), std::string::npos) << ok.err;
  EXPECT_EQ(ok.exit_code, 0) << ok.err;

  auto unknown = run("durvomatics data=t(where=(nosuch > 1));\n  analyze hours;\nrun;\n");
  EXPECT_NE(unknown.exit_code, 0);
  EXPECT_NE(unknown.err.find("WHERE= names the variable nosuch"), std::string::npos) << unknown.err;

  auto bad = run("durvomatics data=t(firstobs=0);\n  analyze hours;\nrun;\n");
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE(bad.err.find("FIRSTOBS=0"), std::string::npos);

  // The missing parenthesis lets the option list run into the semicolon. Only the failing exit
  // code is fixed here, not the wording.
  auto unclosed = run("durvomatics data=t(keep=id;\n  analyze hours;\nrun;\n");
  EXPECT_NE(unclosed.exit_code, 0);
}

}  // namespace
