// Data-set options through durvo: a step on valve_seats with WHERE=, RENAME=,
// FIRSTOBS= and OBS= writes the same MCF estimates as the same step on a copy of
// the CSV filtered by hand, and KEEP=/LABEL= shape the MAKE output.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace {

using testing_support::read_file;
using testing_support::run_durvo;
using testing_support::scratch_dir;

// One record of the valve seat CSV as plain integers. The expected side of the tests works on
// vectors of these: valve_seats() reads them, a case filters them in C++ and csv_of() writes them
// back for durvo to read.
struct row {
  int id;
  int time;
  int status;
};

// Reads the example CSV shipped in the source tree. A line that does not give three integers is
// dropped without a message, so the first test checks the row count before it relies on the
// result.
std::vector<row> valve_seats() {
  std::istringstream in(read_file(std::string(DURVO_SOURCE_DIR "/examples/data/valve_seats.csv")));
  std::string line;
  std::getline(in, line);  // header
  std::vector<row> rows;
  while (std::getline(in, line)) {
    row r{};
    if (std::sscanf(line.c_str(), "%d,%d,%d", &r.id, &r.time, &r.status) == 3) rows.push_back(r);
  }
  return rows;
}

// The header's second name is a parameter because a filtered copy must already carry the name that
// RENAME= gives in the other run. An empty vector still yields a header line.
std::string csv_of(const std::vector<row>& rows, const std::string& time_name) {
  std::string s = "id," + time_name + ",status\n";
  for (const row& r : rows) s += std::to_string(r.id) + "," + std::to_string(r.time) + "," + std::to_string(r.status) + "\n";
  return s;
}

// Runs one MCF step and returns the MAKE data set it wrote, or the log on failure.
std::string run_step(const scratch_dir& dir, const std::string& data, const std::string& time_name,
                     const std::string& out_options, int* exit_code) {
  // The options stand directly after the data-set name, so data is either "valve_seats" or
  // "valve_seats(...)". The MAKE data set est lands beside the input CSV, not in the --out
  // directory, which is why it is read from dir below.
  auto p = dir.write("p.durvo", "durvomatics data=" + data + ";\n  unitid id;\n  mcfplot " + time_name +
                                    "*status(0);\n  make 'MCFEst' out=est" + out_options + ";\nrun;\n");
  auto r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
  *exit_code = r.exit_code;
  // Log and data set come back through the same string, so callers must check exit_code before
  // they read it as CSV.
  if (r.exit_code != 0) return r.err;
  return read_file(dir.path() / "est.csv");
}

// Runs each case twice, once with options on the full data and once without options on the
// filtered copy. Both inputs are named valve_seats, in separate directories, so the name cannot
// make the results differ.
TEST(DataSetOptionsEndToEnd, SelectionsMatchAFilteredCopy) {
  const std::vector<row> all = valve_seats();
  ASSERT_EQ(all.size(), 89u);
  struct selection {
    const char* options;
    const char* time_name;
    std::function<std::vector<row>()> expected;
  };
  // OBS= is the number of the last row, not a count: firstobs=11 obs=60 gives rows 11 to 60, which
  // is 50 rows, or offsets 10 up to but not including 60.
  const std::vector<selection> cases = {
      {"(where=(id in (251, 252, 327) or time > 600))", "time",
       [&] {
         std::vector<row> v;
         for (const row& r : all)
           if (r.id == 251 || r.id == 252 || r.id == 327 || r.time > 600) v.push_back(r);
         return v;
       }},
      // WHERE= sees the names RENAME= gives; NOT and AND combine.
      {"(rename=(time=days) where=(not (days < 100) and id ne 251))", "days",
       [&] {
         std::vector<row> v;
         for (const row& r : all)
           if (!(r.time < 100) && r.id != 251) v.push_back(r);
         return v;
       }},
      {"(firstobs=11 obs=60)", "time", [&] { return std::vector<row>(all.begin() + 10, all.begin() + 60); }},
      // OBS= counts the rows WHERE= kept (21 rows end with a unit's last record).
      {"(where=(id ge 390) obs=21)", "time",
       [&] {
         std::vector<row> v;
         for (const row& r : all)
           if (r.id >= 390 && v.size() < 21) v.push_back(r);
         return v;
       }},
  };
  for (const selection& c : cases) {
    SCOPED_TRACE(c.options);
    scratch_dir with_options, filtered;
    with_options.write("valve_seats.csv", csv_of(all, "time"));
    filtered.write("valve_seats.csv", csv_of(c.expected(), c.time_name));
    int st1 = -1, st2 = -1;
    std::string got = run_step(with_options, std::string("valve_seats") + c.options, c.time_name, "", &st1);
    std::string want = run_step(filtered, "valve_seats", c.time_name, "", &st2);
    ASSERT_EQ(st1, 0) << got;
    ASSERT_EQ(st2, 0) << want;
    EXPECT_EQ(got, want);
    // Two empty results would also be equal, so the output must hold some text as well.
    EXPECT_GT(got.size(), 20u);
  }
}

TEST(DataSetOptionsEndToEnd, MakeOutputKeepAndLabel) {
  scratch_dir dir;
  dir.write("valve_seats.csv", csv_of(valve_seats(), "time"));
  int st = -1;
  std::string est = run_step(dir, "valve_seats(drop=status)", "time", "", &st);
  EXPECT_NE(st, 0) << "status was dropped, so the step cannot use it";
  est = run_step(dir, "valve_seats", "time", "(keep=age mcf label='kept rows')", &st);
  ASSERT_EQ(st, 0) << est;
  // KEEP= was given in lower case, yet the header shows the names as MAKE spells them. Cutting at
  // the first CR or LF works with either line ending.
  EXPECT_EQ(est.substr(0, est.find_first_of("\r\n")), "Age,Mcf");
  std::string schema = read_file(dir.path() / "est.schema.json");
  EXPECT_NE(schema.find("\"kept rows\""), std::string::npos) << schema;
}

TEST(DataSetOptionsEndToEnd, BadOptionsFailTheStepWithTheirMessage) {
  scratch_dir dir;
  dir.write("valve_seats.csv", csv_of(valve_seats(), "time"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"valve_seats(where=(nosuch = 1))", "NOSUCH"},
      {"valve_seats(firstobs=0)", "FIRSTOBS"},
      {"valve_seats(where=(id = ))", "WHERE"},
  };
  for (const auto& [data, word] : cases) {
    SCOPED_TRACE(data);
    int st = -1;
    std::string log = run_step(dir, data, "time", "", &st);
    EXPECT_NE(st, 0);
    std::string upper = log;
    // The expected words are in capitals, so the log is raised to capitals before the search. The
    // cast matters because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(upper.find(word), std::string::npos) << log;
  }
}

}  // namespace
