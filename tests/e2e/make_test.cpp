// MAKE data sets as a user meets them: only MAKE's own files are replaced,
// NOPRINT keeps a table out of what is printed, and the CSV files read back
// in R and pandas with their numeric columns numeric.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_durvo;
using testing_support::scratch_dir;

const char* const kLots = "hours,status\n10,1\n20,0\n5,1\n7,1\n";

class Make : public ::testing::Test {
 protected:
  scratch_dir dir;
  fs::path json = dir.path() / "run.json";
  Make() { dir.write("lots.csv", kLots); }
  testing_support::durvo_result run(const std::string& statements) {
    auto p = dir.write("p.durvo", "durvomatics data=lots;\n  analyze hours*status(0);\n" + statements + "run;\n");
    return run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string(), "--json",
                      json.string()});
  }
  std::string file(const std::string& name) const { return read_file(dir.path() / name); }
};

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_F(Make, ReplacesOnlyWhatMakeMade) {
  const std::string refused = "ERROR: The data set WORK.PE was not written: the file ";
  struct cse {
    const char* what;
    const char* stem;
    const char* csv;
    const char* schema;  // null: none
  };
  const cse users[] = {
      {"a CSV file alone", "pe", "a,b\r\n1,2\r\n", nullptr},
      {"with a schema of its own", "pe", "a,b\n1,2\n", "{\"label\": \"mine\"}\n"},
      {"with a schema marked by someone else", "pe", "a,b\n1,2\n", "{\"made_by\": \"me\"}\n"},
      {"in another casing", "PE", "a,b\n1,2\n", nullptr},
  };
  for (const cse& c : users) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"pe.csv", "pe.schema.json", "PE.csv"}) fs::remove(dir.path() / f);
    const std::string csv = std::string(c.stem) + ".csv", schema = std::string(c.stem) + ".schema.json";
    dir.write(csv, c.csv);
    if (c.schema != nullptr) dir.write(schema, c.schema);
    auto r = run("  make 'ParmEst' out=pe;\n  make 'PctEst' out=pct;\n");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(count_of(r.err, refused + (dir.path() / csv).string()), 1) << r.err;
    EXPECT_NE(r.err.find("Give OUT= another name, or write to another folder with --lib NAME=DIR"), std::string::npos);
    EXPECT_EQ(file(csv), c.csv);
    EXPECT_EQ(file(schema), c.schema == nullptr ? "" : c.schema);
    EXPECT_FALSE(fs::exists(dir.path() / (c.stem == std::string("pe") ? "PE.csv" : "pe.csv")));
    // The step's analyses and its other MAKE data set are still there.
    EXPECT_NE(r.out.find("Parameter Estimates"), std::string::npos);
    EXPECT_EQ(file("pct.csv").rfind("Pct,Estimate", 0), 0u);
    EXPECT_NE(nlohmann::json::parse(read_file(json))["steps"][0]["status"], 0) << "the step's status says it failed";
  }

  // Its own earlier output it replaces, in any casing.
  for (const char* f : {"pe.csv", "pe.schema.json", "PE.csv"}) fs::remove(dir.path() / f);
  auto first = run("  make 'ParmEst' out=pe;\n");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(file("pe.schema.json").find("\"made_by\": \"MAKE\""), std::string::npos);
  auto again = run("  make 'PctEst' out=PE;\n");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(file("pe.csv").rfind("Pct,Estimate", 0), 0u);
}

TEST_F(Make, NoprintLeavesTheTableOutOfTheListingAndHtmlOnly) {
  auto r = run("  make 'PctEst' out=hidden noprint;\n  make 'pctest' out=kept;\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Percentile Estimates"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Parameter Estimates"), std::string::npos);
  const std::string html = read_file(dir.path() / "out" / "p.html");
  EXPECT_EQ(html.find("Percentile Estimates"), std::string::npos);
  EXPECT_NE(html.find("Parameter Estimates"), std::string::npos);
  // The JSON document keeps the table with its rows, and both data sets have them.
  const nlohmann::json doc = nlohmann::json::parse(read_file(json));
  bool found = false;
  for (const auto& it : doc["steps"][0]["items"])
    if (it.value("name", "") == "PctEst") {
      found = true;
      EXPECT_FALSE(it["shown"].get<bool>());
      EXPECT_GT(it["rows"].size(), 0u);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(file("hidden.csv").rfind("Pct,Estimate", 0), 0u);
  EXPECT_EQ(file("hidden.csv"), file("kept.csv"));
}

// The rules of R's read.csv and of pandas' read_csv for a column's type: an
// empty cell is NA, any other cell must be a number for the column to be
// numeric (".", as MAKE wrote a missing number, is text and makes the column
// character in R and object in pandas).
bool numeric_for_r_and_pandas(const std::vector<std::string>& cells, int& missing) {
  for (const std::string& c : cells) {
    if (c.empty()) {
      ++missing;
      continue;
    }
    char* end = nullptr;
    std::strtod(c.c_str(), &end);
    if (end != c.c_str() + c.size()) return false;
  }
  return true;
}

TEST_F(Make, MissingNumbersAreEmptyCellsThatRAndPandasReadAsNumbers) {
  // An engine's end of observation has no MCF estimate: Mcf to Upper are missing there.
  dir.write("seats.csv", "id,time,status\n1,98,1\n1,667,0\n2,326,1\n2,653,1\n2,760,0\n3,84,1\n3,521,0\n");
  auto p = dir.write("m.durvo",
                     "durvomatics data=seats;\n  unitid id;\n  mcfplot time*status(0);\n  make 'MCFEst' out=est;\n"
                     "  make 'MCFEst' out=one(keep=Mcf);\nrun;\n");
  auto r = run_durvo({p.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream csv(file("est.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "Age,Mcf,Std,Lower,Upper,ID\r");
  std::vector<std::vector<std::string>> columns(6);
  while (std::getline(csv, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::stringstream cells(line);
    std::string cell;
    for (size_t k = 0; k < columns.size() && std::getline(cells, cell, ','); ++k) columns[k].push_back(cell);
    if (line.back() == ',') columns.back().push_back("");
  }
  ASSERT_EQ(columns[0].size(), 7u);
  for (size_t k = 0; k < columns.size(); ++k) {
    int missing = 0;
    EXPECT_TRUE(numeric_for_r_and_pandas(columns[k], missing)) << "column " << k;
    EXPECT_EQ(missing, k >= 1 && k <= 4 ? 3 : 0) << "column " << k;
  }
  const nlohmann::json schema = nlohmann::json::parse(file("est.schema.json"));
  for (const auto& v : schema["variables"]) EXPECT_EQ(v["type"], v["name"] == "ID" ? "character" : "numeric") << v["name"];
  // A row of one empty cell would be a blank line, which R and pandas skip: NA there.
  EXPECT_EQ(file("one.csv"), "Mcf\r\n" + columns[1][0] + "\r\n" + columns[1][1] + "\r\n" + columns[1][2] +
                                 "\r\nNA\r\n" + columns[1][4] + "\r\nNA\r\nNA\r\n");
  // durvo reads the empty cells and NA back as missing numbers.
  for (const char* member : {"est", "one"}) {
    auto p2 = dir.write("back.durvo", std::string("durvomatics data=") + member + ";\n  analyze Mcf;\nrun;\n");
    auto back = run_durvo({p2.string(), "--data", dir.path().string(), "--out", (dir.path() / "out").string()});
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_TRUE(std::regex_search(back.out, std::regex("Observations Read +7\n"))) << back.out;
    EXPECT_TRUE(std::regex_search(back.out, std::regex("Observations Used +4\n"))) << back.out;
  }
}

}  // namespace
