// MCF plots on device graphics through durvo, on the valve-seat repairs: the
// plot with its limits, two batches overlaid, one panel a batch and their
// difference, as SVG and PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::plot_run;
using testing_support::run_durvo;
using testing_support::scratch_dir;

// Four plot statements, each expected to give one graph. The data set name must match the CSV file
// that run() writes.
const char* kProgram =
    "title 'Valve seat repairs';\n"
    "durvomatics data=valve_seat_batches;\n  unitid id;\n"
    "  mcfplot time*status(0) / interpolate=step nocenprint$;\n"
    "  mcfplot time*status(0) = batch / overlay interpolate=step nocenprint$;\n"
    "  mcfplot time*status(0) = batch / nrows=1 ncols=2 nocenprint$;\n"
    "  mcfplot time*status(0) = batch / mcfdiff nocenprint$;\n"
    "run;\n";

// Runs a program in the scratch directory of r, with the output in its "out" folder. The caller
// owns r because the graphs are read from that directory afterwards; the exit code is stored, not
// checked, so each test must assert it.
void run(plot_run& r, const std::string& program, const std::vector<std::string>& options) {
  r.dir.write("valve_seat_batches.csv",
              read_file(std::string(DURVO_SOURCE_DIR "/examples/data/valve_seat_batches.csv")));
  auto p = r.dir.write("p.durvo", program);
  std::vector<std::string> args = {p.string(), "--data", r.dir.path().string(), "--out", (r.dir.path() / "out").string()};
  args.insert(args.end(), options.begin(), options.end());
  r.result = run_durvo(args);
}

TEST(McfPlotPrograms, LimitsOverlayPanelsAndDifferenceAsSvgAndPng) {
  for (const char* device : {"svg", "png"}) {
    SCOPED_TRACE(device);
    // A fresh directory for each device keeps the first pass's files out of the second's count.
    plot_run r;
    run(r, kProgram, {"--device", device});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.result.err.find("WARNING"), std::string::npos) << r.result.err;
    EXPECT_EQ(r.result.err.find("not available"), std::string::npos) << r.result.err;
    // One graph each: the two batches fit one page of two panels.
    auto files = r.graphs(std::string(".") + device);
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) {
      const std::string bytes = read_file(f);
      EXPECT_GT(bytes.size(), 2000u) << f;
      if (std::string(device) == "png") {
        // A PNG file starts with one non-text byte, so the letters begin at offset 1.
        EXPECT_EQ(bytes.substr(1, 3), "PNG") << f;
      } else {
        EXPECT_NE(bytes.find("<title>MCF plot</title>"), std::string::npos) << f;
        // A coordinate that is not a number would be printed as "nan" in the SVG text.
        EXPECT_EQ(bytes.find("nan"), std::string::npos) << f;
      }
    }
  }
}

TEST(McfPlotPrograms, PagesOfPanelsAndNoGraphics) {
  {
    // Two batches, one panel a page.
    plot_run r;
    // No device is given, yet SVG files are expected. With one panel a page the two batches need
    // two pages, and each page is a graph of its own.
    run(r,
        "durvomatics data=valve_seat_batches;\n  unitid id;\n"
        "  mcfplot time*status(0) = batch / nrows=1 loglog cenbin nocenprint$;\nrun;\n",
        {});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.graphs(".svg").size(), 2u);
  }
  {
    plot_run r;
    // The program that gives four graphs above must still end with exit code 0 here, but leave no
    // SVG file.
    run(r, kProgram, {"--option", "NOGRAPHICS"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_TRUE(r.graphs(".svg").empty());
  }
}

}  // namespace
