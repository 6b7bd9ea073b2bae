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

// Ids equal row numbers, so the expected lists below can be read as rows. Hours are missing in
// rows 2 and 7, and lot in row 4. Lot 1 holds rows 1, 3 and 7, lot 2 rows 2, 5 and 8, and lot 3
// row 6.
const char* const kCsv =
    "id,hours,lot,name\n1,10,1,a\n2,.,2,b\n3,30,1,c\n4,40,,d\n5,50,2,e\n6,60,3,f\n7,.,1,g\n8,80,2,h\n";

// Gives each test a fresh data set and two ways to select from it: ids() goes through the option
// text, filtered() through a C++ predicate on the source records. Agreement of the two lists is
// what the WHERE= tests check.
class DataSetOptions : public ::testing::Test {
 protected:
  testing_support::part_host host;
  testing_support::scratch_dir dir;
  // Set in SetUp() and then shared by all calls in a test. ids() applies options to it again and
  // again, so the tests rely on apply_input_options() leaving it unchanged.
  host_data_set* source = nullptr;

  void SetUp() override {
    // The library must point at the scratch directory before open_data_set() runs, since "t" is
    // looked up there.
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
    // Options are applied only when the text parsed. Either step can refuse, and out then stays
    // null with the reason in why.
    if (host::data::parse_data_set_options(text, o, why)) out = host::data::apply_input_options(source, o, why);
    if (error != nullptr) *error = why;
    // No source id is negative, so {-1} cannot be confused with {}, which means the options were
    // accepted but selected no rows.
    if (out == nullptr) return {-1};
    data_set& d = data_set::of(out);
    int id = d.find_variable("id");
    std::vector<double> v;
    // find_variable() counts from 1 and gives 0 when the name is absent, while number() counts
    // from 0, hence id - 1. If the id was dropped, each row contributes a 0, so the number of rows
    // still shows.
    for (int64_t r = 0; r < d.observations(); ++r) v.push_back(id ? d.number(d.record(r), id - 1) : 0);
    return v;
  }
  // The ids of the source rows that pass the test: the filtered copy.
  std::vector<double> filtered(const std::function<bool(double hours, double lot, const std::string& name)>& keep) {
    data_set& d = data_set::of(source);
    std::vector<double> v;
    for (int64_t r = 0; r < d.observations(); ++r) {
      const std::byte* rec = d.record(r);
      // The positions follow the column order of kCsv: hours 1, lot 2, name 3. Names are one
      // letter long, so taking the first character ignores anything stored after it.
      if (keep(d.number(rec, 1), d.number(rec, 2), std::string(d.chars(rec, 3)).substr(0, 1)))
        v.push_back(d.number(rec, 0));
    }
    return v;
  }
  // The log keeps growing through a test, so after a refusal the entry of interest is the last
  // one.
  std::vector<int> messages() {
    std::vector<int> out;
    for (const auto& e : host.session().log_entries()) out.push_back(static_cast<int>(e.number));
    return out;
  }
};

TEST_F(DataSetOptions, WhereSelectsTheRowsOfAFilteredCopy) {
  auto missing = [](double v) { return host::is_missing(v); };
  struct row {
    const char* where;
    std::function<bool(double, double, const std::string&)> keep;
  };
  // Each predicate spells out what a missing value does, because missing compares below all
  // numbers: hours < 40 keeps rows 1, 2, 3 and 7. A bare variable is true when it is neither
  // missing nor zero, so (lot) drops only row 4. The row with lot gt 1 keeps 2, 5 and 6: 2 through
  // its missing hours, 5 through 50 < 60, 6 through its name.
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
      // a comparison's result as an operand, and NOTs in a row
      {"where=((hours > 20) = 1)", [&](double h, double, auto&) { return !missing(h) && h > 20; }},
      {"where=(not not lot = 1 or not (name in ('a') and lot = 1))", [&](double, double l, auto&) { return true || l; }},
      {"where=(not not not lot = 1)", [&](double, double l, auto&) { return l != 1; }},
      {"where=(lot = 1 | hours >= 80 & name ^= 'x')", [&](double h, double l, auto&) { return l == 1 || (!missing(h) && h >= 80); }},
  };
  for (const row& r : table) EXPECT_EQ(ids(r.where), filtered(r.keep)) << r.where;
}

// Machine-written expressions: long chains of AND, OR and NOT and deep
// nesting are read and evaluated without recursion (they overflowed the
// stack); parentheses nested past the limit are refused by a message that
// names it.
TEST_F(DataSetOptions, LongAndDeeplyNestedWhereExpressions) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Gives n terms with n - 1 operators between them: joined("a", " or ", 3) is "a or a or a".
  auto joined = [](const std::string& term, const std::string& op, int n) {
    std::string out = term;
    for (int i = 1; i < n; ++i) out += op + term;
    return out;
  };
  // Row 4 belongs to not_lot1 because its missing lot is not equal to 1.
  const std::vector<double> lot1{1, 3, 7}, not_lot1{2, 4, 5, 6, 8};
  // An even run of NOTs cancels out and an odd one inverts, so 100000 gives lot1 and 100001 the
  // rest. The ids {1, 3} are the lot 1 rows without row 7, whose missing hours fail both hours ^=
  // . and hours > 0. In the long OR chain only the last term can hold, so the answer proves the
  // chain was read to its end.
  const struct {
    std::string where;
    std::vector<double> ids;
  } cases[] = {
      {repeat("(", 10000) + "lot = 1" + repeat(")", 10000), lot1},
      {repeat("(lot = 1 and ", 5000) + "hours ^= ." + repeat(")", 5000), {1, 3}},
      {repeat("not ", 100000) + "lot = 1", lot1},
      {repeat("not ", 100001) + "lot = 1", not_lot1},
      {joined("hours > 0", " and ", 100000) + " and lot = 1", {1, 3}},
      {joined("lot = 9", " or ", 99999) + " or lot = 2", {2, 5, 8}},
      {joined("name ^= 'z'", " & ", 1000) + " & (" + joined("lot = 3", " | ", 1000) + ")", {6}},
  };
  // The parenthesis that opens WHERE= does not count towards the limit: 10000 more inside it are
  // accepted here, and 10001 are refused below. Only the start of the text is printed, as some run
  // to over a million characters.
  for (const auto& c : cases) EXPECT_EQ(ids("where=(" + c.where + ")"), c.ids) << c.where.substr(0, 60);

  std::string error;
  EXPECT_EQ(ids("where=(" + repeat("(", 10001) + "lot = 1" + repeat(")", 10001) + ")", &error),
            std::vector<double>{-1});
  EXPECT_EQ(error, "Data-set options: WHERE= nests parentheses more than 10000 deep");
  // This text is also never closed, yet the message must name the depth, so the limit has to act
  // while the parentheses are being read.
  EXPECT_EQ(ids("where=(" + repeat("(", 30000) + "lot", &error), std::vector<double>{-1});
  EXPECT_NE(error.find("more than 10000 deep"), std::string::npos) << error;
}

// FIRSTOBS= and OBS= are the first and last row numbers, both included, so 3 and 5 select three
// rows. A window past the end, or one whose end lies before its start, is accepted and yields no
// rows. So is obs=0, although firstobs=0 is refused.
TEST_F(DataSetOptions, WindowsAndVariables) {
  EXPECT_EQ(ids("firstobs=3 obs=5"), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(ids("obs=2"), (std::vector<double>{1, 2}));
  EXPECT_EQ(ids("firstobs=8"), (std::vector<double>{8}));
  EXPECT_EQ(ids("firstobs=9"), (std::vector<double>{}));
  EXPECT_EQ(ids("firstobs=4 obs=3"), (std::vector<double>{}));
  EXPECT_EQ(ids("obs=0"), (std::vector<double>{}));
  // With WHERE= the window counts the selected rows.
  EXPECT_EQ(ids("where=(lot=1) firstobs=2 obs=3"), (std::vector<double>{3, 7}));

  host::data::data_set_options o;
  std::string why;
  // KEEP= and DROP= use the source names, and RENAME= applies to what is left. KEEP= picks three
  // variables and DROP= takes name away, leaving id and lot as unit and batch. They stay in source
  // order although the RENAME= list puts lot first.
  ASSERT_TRUE(host::data::parse_data_set_options("keep=(id lot name) drop=name rename=(lot=batch id=unit)", o, why));
  host_data_set* out = host::data::apply_input_options(source, o, why);
  ASSERT_NE(out, nullptr);
  data_set& d = data_set::of(out);
  ASSERT_EQ(d.variables().size(), 2u);
  EXPECT_EQ(d.variables()[0].name, "unit");
  EXPECT_EQ(d.variables()[1].name, "batch");
  // Record 3 is source row 4, the one with a missing lot, so this also shows that a missing value
  // stays missing under the new name.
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
  // Several refusals share a message number, so the third column tells them apart by the text they
  // must carry. In where=(lot = 1)) the first closing parenthesis already ends WHERE=, and the
  // second is then refused as if it were an option of its own.
  const row table[] = {
      {"where=(nosuch > 1)", 32, "nosuch"},
      {"rename=(hours=h) where=(hours > 1)", 32, "hours"},  // WHERE= sees the new names
      {"keep=id nosuch", 31, "nosuch"},
      {"drop=zz", 31, "zz"},
      {"rename=(qq=r)", 31, "qq"},
      {"rename=(hours=lot)", 35, "lot"},
      {"firstobs=0", 33, "FIRSTOBS=0"},
      {"firstobs=1.5", 33, "FIRSTOBS=1.5"},
      {"obs=-3", 33, "OBS=-3 is not"},
      {"where=(hours > 'x')", 34, "text"},
      {"where=(name in (1, 2))", 34, "text"},
      {"where=(hours >)", 30, "WHERE="},
      {"where=(hours > 1", 30, "WHERE="},
      {"where=(name = 'open)", 30, "quoted"},
      // what the grammar does not read: a comparison compared again, NOT as a
      // comparison's operand, an empty group, an operator without its operand
      {"where=(hours > 1 > 2)", 30, "near \">\""},
      {"where=(lot in (1) in (2))", 30, "near \"in\""},
      {"where=(lot in (1) = 1)", 30, "near \"=\""},
      {"where=(hours = not lot)", 30, "near \"not\""},
      {"where=(())", 30, "near \")\""},
      {"where=(lot = 1 and)", 30, "near \")\""},
      {"where=(lot = 1))", 30, "\")\" is not a data-set option"},
      {"obs=-5", 33, "OBS=-5 is not a whole number of at least 0"},
      {"obs=", 33, "OBS= has no value"},
      {"label='x'x", 30, "\"x\" is not a data-set option"},
      {"path=/etc/passwd", 30, "'/'"},
      {"path=etc", 30, "\"path\""},
      {"keep=", 30, "KEEP="},
  };
  for (const row& r : table) {
    std::string error;
    // {-1} asserts a refusal. An option that was wrongly accepted and selected no rows would give
    // {} and fail here.
    EXPECT_EQ(ids(r.text, &error), std::vector<double>{-1}) << r.text;
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), r.message) << r.text;
    EXPECT_NE(error.find(r.names), std::string::npos) << r.text << ": " << error;
  }
}

// Checks that options reach the step from program text, and that refusing them fails the whole
// step with the same messages as the direct calls give.
TEST(DataSetOptionsThroughDurvo, ParsedAfterDataAndRefusedWithTheStep) {
  testing_support::scratch_dir dir;
  dir.write("t.csv", kCsv);
  auto run = [&](const std::string& program) {
    auto p = dir.write("p.durvo", program);
    return testing_support::run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
  };
  // Accepted: the step reaches its statement.
  auto ok = run("durvomatics data=t(where=(h >= 30 and lot in (1, 2) or h = .) keep=id hours lot "
                "rename=(hours=h) firstobs=1 obs=4);\n  analyze h*lot(3);\nrun;\n");
  EXPECT_EQ(ok.err.find("cannot be used"), std::string::npos) << ok.err;
  // The analyze statement uses h, so success depends on RENAME= having reached the step. KEEP= in
  // the same text still says hours, the source name. With AND binding tighter than OR, WHERE=
  // keeps rows 2, 3, 5, 7 and 8, and obs=4 cuts that to 2, 3, 5 and 7.
  EXPECT_EQ(ok.exit_code, 0) << ok.err;

  auto unknown = run("durvomatics data=t(where=(nosuch > 1));\n  analyze hours;\nrun;\n");
  EXPECT_NE(unknown.exit_code, 0);
  EXPECT_NE(unknown.err.find("WHERE= names the variable nosuch"), std::string::npos) << unknown.err;

  auto bad = run("durvomatics data=t(firstobs=0);\n  analyze hours;\nrun;\n");
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE(bad.err.find("FIRSTOBS=0"), std::string::npos);

  // The parenthesis after t is never closed. Only the failure is checked here, not the wording of
  // the message.
  auto unclosed = run("durvomatics data=t(keep=id;\n  analyze hours;\nrun;\n");
  EXPECT_NE(unclosed.exit_code, 0);
}

}  // namespace

namespace {

// Through durvo, where these expressions ended the process by SIGSEGV.
TEST(DataSetOptionsThroughDurvo, LongWhereExpressionsRunAndDeepOnesAreRefused) {
  testing_support::scratch_dir dir;
  dir.write("t.csv", kCsv);
  auto run = [&](const std::string& where) {
    auto p = dir.write("p.durvo", "durvomatics data=t(where=(" + where + "));\n  analyze hours;\nrun;\n");
    return testing_support::run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
  };
  std::string terms = "hours > 0";
  // Odd i adds an AND term and even i an OR term, giving 100000 terms in all. No row has lot 99,
  // so the chain selects the six rows whose hours are not missing, and the analyze step has data
  // to work on.
  for (int i = 1; i < 100000; ++i) terms += i % 2 ? " and hours > 0" : " or lot = 99";
  auto chain = run(terms);
  EXPECT_EQ(chain.exit_code, 0) << chain.err.substr(0, 300);
  auto deep = run(std::string(30000, '(') + "lot = 1" + std::string(30000, ')'));
  // The exact code is checked, not just any failure, so that an ordinary refusal is told apart
  // from a process that ended some other way.
  EXPECT_EQ(deep.exit_code, 1);
  // The log wraps the message in "ERROR: " and a full stop. The text between them is the one the
  // fixture test gets back through its error string.
  EXPECT_NE(deep.err.find("ERROR: Data-set options: WHERE= nests parentheses more than 10000 deep."), std::string::npos)
      << deep.err.substr(0, 300);
}

}  // namespace
