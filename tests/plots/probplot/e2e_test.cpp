// Whole programs with device probability plots through durvo: the fans data
// on every device, interval data, overlays, panels, insets and ANNOTATE=.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_durvo;
using testing_support::scratch_dir;

// DURVO_SOURCE_DIR must expand to a string literal, because it is joined to the path by literal
// concatenation at compile time.
std::string example(const std::string& name) { return read_file(std::string(DURVO_SOURCE_DIR "/examples/data/") + name); }

// One program's inputs, output tree and result. Each run takes a new one, so that graphs() counts
// the files of that run alone.
struct plot_run {
  scratch_dir dir;
  testing_support::durvo_result result;
  std::vector<fs::path> graphs(const std::string& extension) const {
    std::vector<fs::path> out;
    // The iterator throws if "out" does not exist, so callers assert the exit code before they ask
    // for graphs. Its order is unspecified; tests rely on the count or on a sole file.
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "out"))
      if (e.path().extension() == extension) out.push_back(e.path());
    return out;
  }
};

// Writes the shared inputs, then the program, and runs it. Data set names in the programs are the
// csv base names, so data=fans reads fans.csv. Any extra input has to be in r.dir before the call.
void run(plot_run& r, const std::string& program, const std::string& device) {
  for (const char* csv : {"fans.csv", "motor_insulation.csv"}) r.dir.write(csv, example(csv));
  // A blank lower bound is a failure at some time before 10, a blank upper bound a unit still
  // running at 80. With freq n the five rows stand for 5 + 8 + 12 + 20 + 25 = 70 units.
  r.dir.write("inspections.csv", "lower,upper,n\n,10,5\n10,20,8\n20,40,12\n40,80,20\n80,,25\n");
  r.dir.write("notes.csv", "FUNCTION,X,Y,XSYS,YSYS,TEXT\nLABEL,1000,5,2,2,half\n");
  auto p = r.dir.write("p.durvo", program);
  r.result = run_durvo({p.string(), "--data", r.dir.path().string(), "--out", (r.dir.path() / "out").string(),
                        "--option", "DEVICE=" + device});
}

TEST(ProbplotPrograms, FansWeibullOnEveryDevice) {
  const std::string program = "durvomatics data=fans;\n  distribution weibull;\n  probplot hours*status(0);\nrun;\n";
  for (const char* device : {"SVG", "PNG", "PDF"}) {
    SCOPED_TRACE(device);
    plot_run r;
    run(r, program, device);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    std::string ext = std::string(".") + device;
    // The extension comparison is case-sensitive: ".SVG" has to become ".svg" to match the file.
    for (char& c : ext) c = static_cast<char>(std::tolower(c));
    auto files = r.graphs(ext);
    // Fatal on a mismatch, since files[0] is indexed next.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(fs::file_size(files[0]), 1000u);
    if (std::string(device) == "SVG") {
      // SVG holds its coordinates as text, so a non-finite one would show up as "nan"; in the
      // binary formats those bytes could occur by chance.
      EXPECT_EQ(read_file(files[0]).find("nan"), std::string::npos);
    }
    EXPECT_EQ(r.result.err.find("WARNING"), std::string::npos) << r.result.err;
  }
}

TEST(ProbplotPrograms, IntervalOverlayPanelsInsetAndAnnotate) {
  const std::string program =
      "durvomatics data=inspections;\n  distribution weibull;\n  freq n;\n  probplot (lower, upper);\nrun;\n"
      "durvomatics data=motor_insulation;\n  distribution lognormal;\n  class temp;\n"
      "  probplot time*status(0) = temp / overlay;\nrun;\n"
      "durvomatics data=motor_insulation;\n  distribution weibull;\n  class temp;\n"
      "  probplot time*status(0) = temp / nrows=2 href=5000 intersect;\nrun;\n"
      "durvomatics data=fans;\n  distribution weibull;\n"
      "  probplot hours*status(0) / vref=10 intersect vreflabels='B10' annotate=notes;\n"
      "  inset n right fit / position=se header='Fans';\nrun;\n";
  plot_run r;
  run(r, program, "SVG");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  // One graph, one, two pages of two panels for four temperatures, one.
  EXPECT_EQ(r.graphs(".svg").size(), 5u);
  // These look for particular messages, so an unrelated warning does not fail the test.
  EXPECT_EQ(r.result.err.find("inset position"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.result.err.find("ANNOTATE"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.result.err.find("annotate data"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.result.err.find("clip"), std::string::npos) << r.result.err;
}

// Lifetimes in a 3 x 4 matrix of cells (a, b), four failures a cell, and
// five levels of a alone when `five` is set.
std::string cells_csv(bool five) {
  // Every row has s = 1, so status(0) censors none. Times within a cell are 37 * b apart and thus
  // distinct: a = 2, b = 3 gives 311, 422, 533 and 644.
  std::string csv = "a,b,t,s\n";
  const int rows = five ? 5 : 3, cols = five ? 1 : 4;
  for (int a = 1; a <= rows; ++a)
    for (int b = 1; b <= cols; ++b)
      for (int k = 1; k <= 4; ++k)
        csv += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(100 * a + 37 * k * b) + ",1\n";
  return csv;
}

TEST(ProbplotPrograms, PagesOfPanelsAndCells) {
  // Expected graph counts per statement; under overlay all twelve cells share one graph.
  struct row {
    bool five;
    const char* statement;
    size_t graphs;
  } rows[] = {
      {true, "probplot t*s(0) = a / nrows=2;", 3},           // pages of 2, 2 and 1 panels
      {false, "probplot t*s(0) = a b / nrows=2 ncols=3;", 4},  // rows 0-1 and 2 by columns 0-2 and 3
      {false, "probplot t*s(0) = a b / overlay;", 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.statement);
    plot_run p;
    p.dir.write("cells.csv", cells_csv(r.five));
    run(p, std::string("durvomatics data=cells;\n  distribution weibull;\n  class a b;\n  ") + r.statement + "\nrun;\n",
        "SVG");
    ASSERT_EQ(p.result.exit_code, 0) << p.result.err;
    EXPECT_EQ(p.graphs(".svg").size(), r.graphs);
  }
}

}  // namespace
