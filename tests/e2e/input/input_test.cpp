// Input read as the user meant it, or refused with a message that says why:
// character columns where numbers are read, the missing values and headers
// that R and pandas write, data sets named as files, folders that are not
// there, files that are not UTF-8.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../analysis/output_tables.h"

namespace {

using e2e::json;

std::vector<std::string> errors_of(const std::string& log) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = log.find("ERROR: ", at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    out.push_back(log.substr(at + 7, end - at - 7));
    at = end;
  }
  return out;
}

bool has_error(const std::string& log, const std::string& text) {
  for (const std::string& e : errors_of(log))
    if (e.find(text) != std::string::npos) return true;
  return false;
}

std::string program(const std::string& data, const std::string& statements) {
  return "durvomatics data=" + data + ";\n  " + statements + "\nrun;\n";
}

// Ten units with every kind of column: `bad` holds NA, then text on line 3;
// `st` is a text status; `big` and `top` hold a number with a thousands
// separator and an infinity, which are not numbers to a reader; `plant` is
// the units' text group. Unit u3's events end before its end of observation.
const char kRows[] =
    "t,c,lo,hi,n,x,unit,cause,bad,st,big,top,plant\n"
    "10,1,0,10,2,1,u1,a,NA,fail,\"1,000\",1,north\n"
    "20,0,10,20,1,2,u1,b,20h,susp,2,2,north\n"
    "35,1,10,20,3,1,u2,a,4,fail,3,inf,north\n"
    "41,0,20,30,1,2,u2,b,5,susp,4,4,north\n"
    "52,1,20,30,2,1,u3,a,6,fail,5,5,south\n"
    "60,0,30,40,1,2,u3,b,7,susp,6,6,south\n"
    "75,1,30,40,2,1,u4,a,8,fail,7,7,south\n"
    "80,0,40,50,1,2,u4,b,9,susp,8,8,south\n"
    "93,1,40,50,1,1,u5,a,10,fail,9,9,north\n"
    "120,0,50,60,2,2,u5,b,11,susp,10,10,north\n";

// A character variable bound where a number is read was read as its bytes: a
// fit of garbage with exit 0. Every numeric role of every statement refuses it
// before anything runs, naming the statement, the role, the variable and the
// first cell that is not a number (NA above it is a missing number).
TEST(CharacterColumns, AreRefusedInEveryNumericRole) {
  const struct {
    const char* statements;
    const char* needs;  // "The ... statement needs a numeric ..."
    const char* why;    // "variable ... is character because line N of FILE holds '...'"
  } cases[] = {
      {"analyze bad*c(0);", "The ANALYZE statement needs a numeric lifetime", "bad:3:20h"},
      {"probplot big*c(0);", "The PROBPLOT statement needs a numeric lifetime", "big:2:1,000"},
      {"probplot t*bad(0);", "The PROBPLOT statement needs a numeric censoring variable", "bad:3:20h"},
      {"analyze t*st(0);", "The ANALYZE statement needs a numeric censoring variable", "st:2:fail"},
      {"analyze (lo, bad);", "The ANALYZE statement needs a numeric upper end of the interval", "bad:3:20h"},
      {"rplot (bad, hi) = x;", "The RPLOT statement needs a numeric lower end of the interval", "bad:3:20h"},
      {"rplot t*c(0) = cause;", "The RPLOT statement needs a numeric stress variable", "cause:2:a"},
      {"freq bad;\n  analyze t*c(0);", "The FREQ statement needs a numeric variable", "bad:3:20h"},
      {"nenter bad;\n  analyze t*c(0);", "The NENTER statement needs a numeric variable", "bad:3:20h"},
      {"freq top;\n  analyze t*c(0);", "The FREQ statement needs a numeric variable", "top:4:inf"},
      {"distribution poisson;\n  analyze bad(n);", "The ANALYZE statement needs a numeric number of events",
       "bad:3:20h"},
      {"distribution binomial;\n  analyze n(bad);",
       "The ANALYZE statement needs a numeric number of trials or exposure", "bad:3:20h"},
      {"unitid unit;\n  mcfplot bad*c(0);", "The MCFPLOT statement needs a numeric age", "bad:3:20h"},
      {"unitid unit;\n  mcfplot t*bad(0);", "The MCFPLOT statement needs a numeric event variable", "bad:3:20h"},
      {"mcfplot (lo, hi, bad, n);", "The MCFPLOT statement needs a numeric number of recurrences", "bad:3:20h"},
      {"mcfplot (bad, hi, n, c);", "The MCFPLOT statement needs a numeric start of the interval", "bad:3:20h"},
      {"mcfplot (lo, hi, n, bad);", "The MCFPLOT statement needs a numeric number censored", "bad:3:20h"},
      {"model bad = x;", "The MODEL statement needs a numeric response", "bad:3:20h"},
      {"model t*bad(0) = x;", "The MODEL statement needs a numeric censoring variable", "bad:3:20h"},
      {"model (lo, bad) = x;", "The MODEL statement needs a numeric upper end of the interval", "bad:3:20h"},
      {"model t*c(0) = x / relation=(arr bad);", "The MODEL statement needs a numeric RELATION= covariate",
       "bad:3:20h"},
      // OBSTATS showed no row at all: a text is never 1.
      {"model t*c(0) = x / obstats(control=bad);", "The MODEL statement needs a numeric CONTROL= variable",
       "bad:3:20h"},
      // A covariate is refused by the statement's reader, with the same reason.
      {"model t*c(0) = bad;", "Line 2, column 18: variable bad is character because", "bad:3:20h"},
      {"model t*c(0) = x;\n  logscale bad;", "Line 3, column 12: variable bad is character because", "bad:3:20h"},
  };
  for (const auto& c : cases) {
    e2e::run r(program("rows", c.statements), {{"rows.csv", kRows}});
    const std::string why(c.why);
    const std::string var = why.substr(0, why.find(':'));
    const std::string line = why.substr(var.size() + 1, why.find(':', var.size() + 1) - var.size() - 1);
    const std::string cell = why.substr(var.size() + line.size() + 2);
    const std::string because = "variable " + var + " is character because line " + line + " of " +
                                (r.dir.path() / "rows.csv").string() + " holds '" + cell + "'";
    EXPECT_EQ(r.result.exit_code, 1) << c.statements << "\n" << r.result.err;
    EXPECT_TRUE(has_error(r.result.err, c.needs)) << c.statements << "\n" << r.result.err;
    EXPECT_TRUE(has_error(r.result.err, because)) << c.statements << "\n" << r.result.err;
    EXPECT_EQ(e2e::find_item(r.items(), "ParmEst"), nullptr) << c.statements;
    EXPECT_EQ(e2e::find_item(r.items(), "Modprmest"), nullptr) << c.statements;
  }
}

// UNITID, FMODE, CLASS and group variables may be character.
TEST(CharacterColumns, AreReadWhereTextIsRead) {
  const char* cases[] = {
      "unitid unit;\n  mcfplot t*c(0);",
      "unitid unit;\n  mcfplot t*c(0) = plant;",
      "probplot t*c(0) = plant x;",
      "class cause;\n  model t*c(0) = cause;",
      "analyze t*c(0) = cause;",
      "fmode keep=cause('a');\n  analyze t*c(0);",
  };
  for (const char* statements : cases) {
    e2e::run r(program("rows", statements), {{"rows.csv", kRows}});
    EXPECT_EQ(r.result.exit_code, 0) << statements << "\n" << r.result.err;
    EXPECT_TRUE(errors_of(r.result.err).empty()) << statements << "\n" << r.result.err;
  }
}

// NA, as R and pandas write a missing value, is a missing number: a lifetime
// or frequency of NA skips its row as an empty cell does, so the fits agree.
TEST(MissingValues, NaReadsAsAnEmptyCell) {
  const std::string with_na = "t,c,f\n10,1,1\nNA,1,2\n30,0,1\n 45 ,1,NA\n52,1,2\n60,0,1\n75,1,1\n";
  std::string with_empty = with_na;
  for (size_t at; (at = with_empty.find("NA")) != std::string::npos;) with_empty.erase(at, 2);
  const std::string statements = "freq f;\n  distribution weibull;\n  analyze t*c(0) / nopctile;";
  e2e::run na(program("d", statements), {{"d.csv", with_na}});
  e2e::run empty(program("d", statements), {{"d.csv", with_empty}});
  ASSERT_EQ(na.result.exit_code, 0) << na.result.err;
  ASSERT_EQ(empty.result.exit_code, 0) << empty.result.err;
  const json* a = e2e::find_item(na.items(), "ParmEst");
  const json* b = e2e::find_item(empty.items(), "ParmEst");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ((*a)["rows"], (*b)["rows"]);
  const json* nobs = e2e::find_item(na.items(), "NObs");
  ASSERT_NE(nobs, nullptr);
  EXPECT_EQ(e2e::number(*nobs, 1, "N"), 5) << "two of seven rows skipped";
}

// survival::lung as R's write.csv writes it: a "" header over the row names,
// dotted names (ph.ecog) and NA cells. The fits equal R's survreg (values
// from tests/reference/input_lung_reference.R); the regression on ph_ecog
// skips its one NA row.
TEST(RFiles, LungWrittenByWriteCsvFitsAsInR) {
  const std::string lung = e2e::source_file("tests/e2e/input/data/lung.csv");
  struct fit {
    const char* distribution;
    double location, scale, location_se, scale_se, loglik;
  };
  const fit fits[] = {
      {"normal", 364.37868893269524, 246.50510225558503, 17.602694054835908, 13.745073622886149, -1185.8889814738613},
      {"weibull", 6.034903910225772, 0.75939360112397702, 0.059135910511626054, 0.047409175156180088,
       -279.62280457486713},
  };
  auto near = [](double got, double want) { return std::fabs(got - want) <= 1e-7 * std::fabs(want); };
  for (const fit& f : fits) {
    e2e::run r(
        program("lung", std::string("distribution ") + f.distribution + ";\n  analyze time*status(1) / nopctile;"),
        {{"lung.csv", lung}});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_NE(r.result.err.find("NOTE: The header of " + (r.dir.path() / "lung.csv").string() +
                                " is read with 6 of its columns renamed: the empty cell "
                                "of column 1 as VAR1, \"ph.ecog\" as ph_ecog, \"ph.karno\" as ph_karno, "
                                "\"pat.karno\" as pat_karno, \"meal.cal\" as meal_cal, \"wt.loss\" as wt_loss."),
              std::string::npos)
        << r.result.err;
    const json* est = e2e::find_item(r.items(), "ParmEst");
    const json* sum = e2e::find_item(r.items(), "Datsum");
    ASSERT_NE(est, nullptr);
    ASSERT_NE(sum, nullptr);
    EXPECT_TRUE(near(e2e::number(*est, 0, "Estimate"), f.location)) << f.distribution;
    EXPECT_TRUE(near(e2e::number(*est, 1, "Estimate"), f.scale)) << f.distribution;
    EXPECT_TRUE(near(e2e::number(*est, 0, "Stderr"), f.location_se)) << f.distribution;
    EXPECT_TRUE(near(e2e::number(*est, 1, "Stderr"), f.scale_se)) << f.distribution;
    EXPECT_TRUE(near(e2e::number(*sum, 3, "Value"), f.loglik)) << f.distribution;
  }

  e2e::run r(program("lung", "distribution weibull;\n  model time*status(1) = ph_ecog;"), {{"lung.csv", lung}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const json* est = e2e::find_item(r.items(), "Modprmest");
  const json* sum = e2e::find_item(r.items(), "Modfitsum");
  ASSERT_NE(est, nullptr);
  ASSERT_NE(sum, nullptr);
  const double want[][2] = {{6.3680069153640195, 0.10543287970218786},
                            {-0.34843435245260529, 0.084070461210942082},
                            {0.73736504669419711, 0.045645191295010837}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(near(e2e::number(*est, k, "Estimate"), want[k][0])) << k;
    EXPECT_TRUE(near(e2e::number(*est, k, "Stderr"), want[k][1])) << k;
  }
  EXPECT_EQ(e2e::cell(*sum, 3, "Description"), "Observations Skipped");
  EXPECT_EQ(e2e::number(*sum, 3, "Value"), 1);
  EXPECT_TRUE(near(e2e::number(*sum, 4, "Value"), -268.78517929819691));
}

// Header cells that are not names are read under new names, which the
// statements and the schema use; a clash of new names is refused.
TEST(RFiles, HeaderCellsThatAreNotNamesAreRenamed) {
  const std::string csv = "\"time to failure\",Status.Code\n10,1\n20,0\n35,1\n41,1\n52,0\n";
  e2e::run r(program("h", "analyze time_to_failure*status_code(0) / nopctile;"),
             {{"h.csv", csv}, {"h.schema.json", R"({"variables":[{"name":"time_to_failure","label":"Hours"}]})"}});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("\"time to failure\" as time_to_failure, \"Status.Code\" as Status_Code."),
            std::string::npos)
      << r.result.err;
  EXPECT_NE(r.result.out.find("Hours"), std::string::npos) << "the schema's label is the renamed column's";

  e2e::run clash(program("h", "analyze a_b;"), {{"h.csv", "a.b,a_b\n1,2\n"}});
  EXPECT_EQ(clash.result.exit_code, 1);
  EXPECT_TRUE(has_error(clash.result.err,
                        "line 1, column 2: the header cells \"a.b\" (column 1) and \"a_b\" "
                        "(column 2) would both be read as the variable a_b"))
      << clash.result.err;
}

// A data set named as its file, a folder that does not exist, a file that is
// not UTF-8 and a cell past the longest: each says what is wrong.
TEST(DataSetFiles, MistakesAreNamed) {
  const std::string fans = e2e::source_file("examples/data/fans.csv");
  e2e::run csv(program("fans.csv", "analyze hours*status(0);"), {{"fans.csv", fans}});
  EXPECT_EQ(csv.result.exit_code, 1);
  EXPECT_TRUE(has_error(csv.result.err,
                        "The data set FANS.CSV names the library FANS, which is not assigned: data "
                        "sets are named without .csv (DATA=fans reads the file fans.csv)."))
      << csv.result.err;

  testing_support::scratch_dir dir;
  const std::string missing = (dir.path() / "nodir").string();
  const auto nodir = testing_support::run_durvo({dir.write("p.durvo", program("fans", "analyze hours;")).string(),
                                                 "--data", missing, "--out", (dir.path() / "out").string()});
  EXPECT_EQ(nodir.exit_code, 1);
  EXPECT_TRUE(has_error(
      nodir.err, "The data set WORK.FANS cannot be read: the folder " + missing + " of library WORK does not exist."))
      << nodir.err;

  const std::string utf16_bom("\xFF\xFEh\0,\0s\0\n\0001\0,\0000\0\n\0", 18);
  const struct {
    std::string file;
    const char* why;
  } files[] = {
      {utf16_bom, "it is not UTF-8 text (it begins with a UTF-16 byte-order mark); save it as UTF-8"},
      {std::string("ho\0urs,status\n1,0\n", 18), "it is not UTF-8 text (line 1 holds a NUL byte, as UTF-16 text does)"},
      {"hours,status\n1,0\n2,\"" + std::string((1u << 24), 'x') + "\"\n",
       "line 3, column 2: the cell is longer than 16777215 bytes, the most a cell may hold"},
  };
  for (const auto& f : files) {
    e2e::run r(program("d", "analyze hours*status(0);"), {{"d.csv", f.file}});
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_TRUE(has_error(r.result.err, f.why)) << r.result.err.substr(0, 400);
    EXPECT_EQ(r.result.err.find('\0'), std::string::npos);
  }
}

// A schema "length" without a "type" leaves the type to the data: a text
// column is character of that length (it was refused as numeric); a column
// of numbers is told to say "character" when it means text.
TEST(DataSetFiles, SchemaLengthWithoutTypeTypesTheColumnFromTheData) {
  const std::string csv = "t,c,plant\n10,1,north\n20,0,south\n35,1,north\n41,1,south\n52,0,north\n60,1,south\n";
  e2e::run r(program("d", "analyze t*c(0) = plant / nopctile;"),
             {{"d.csv", csv}, {"d.schema.json", R"({"variables":[{"name":"plant","length":12}]})"}});
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  std::vector<std::string> groups;
  for (const json& g : r.items())
    if (g.value("kind", "") == "group") groups.push_back(g.value("label", ""));
  EXPECT_EQ(groups, (std::vector<std::string>{"north", "south"})) << r.result.err;

  e2e::run numbers(program("d", "analyze t*c(0);"),
                   {{"d.csv", csv}, {"d.schema.json", R"({"variables":[{"name":"t","length":5}]})"}});
  EXPECT_EQ(numbers.result.exit_code, 1);
  EXPECT_TRUE(has_error(numbers.result.err,
                        "variable t: every value is a number, so it is numeric, and a numeric "
                        "variable has length 8; give it \"type\": \"character\""))
      << numbers.result.err;
}

// Data-set options that drop every variable leave records of no bytes (the
// sanitizer's null memset once): the step fails on the variable it names.
TEST(DataSetFiles, OptionsThatDropEveryVariable) {
  e2e::run r(program("fans(drop=hours status)", "analyze hours*status(0);"),
             {{"fans.csv", e2e::source_file("examples/data/fans.csv")}});
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_TRUE(has_error(r.result.err, "variable hours is not found in the input data set")) << r.result.err;
}

}  // namespace
