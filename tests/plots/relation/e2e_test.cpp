// Relation plots through durvo on the motor insulation data (four
// temperatures, Arrhenius, lognormal fits): the graphs each statement makes.
#include <gtest/gtest.h>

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

// Runs relation-plot programs from start to finish and checks the graph files and the log they
// leave. This helper copies the data into the run's scratch directory, wraps the statements in a
// lognormal step and stores the outcome in the caller's plot_run, through which the test then
// finds the graphs. Each statement is run once per device, so both must give the same number of
// graphs and the same notes.
void run(plot_run& r, const std::string& statements, const std::string& device) {
  r.dir.write("motor_insulation.csv",
              read_file(std::string(DURVO_SOURCE_DIR "/examples/data/motor_insulation.csv")));
  auto p = r.dir.write("p.durvo", "durvomatics data=motor_insulation;\n  distribution lognormal;\n" + statements + "\nrun;\n");
  r.result = run_durvo({p.string(), "--data", r.dir.path().string(), "--out", (r.dir.path() / "out").string(),
                        "--option", "DEVICE=" + device});
}

TEST(RelationPrograms, BoxesPointsAndFitsAsSvgAndPng) {
  struct row {
    const char* statement;
    size_t graphs;
    bool note_199;
  } rows[] = {
      {"rplot time*status(0) = temp / relation=arrhenius plotdata=boxes;", 1, false},
      {"rplot time*status(0) = temp / relation=arrhenius pplot plotdata=data showmultiples;", 1, false},
      {"rplot time*status(0) = temp / relation=arrhenius plotfit 10 50 90;", 1, false},
      {"rplot time*status(0) = temp / relation=arrhenius plotdata=medians plotfit 1 99;", 1, true},
      // The probability graph is ended for want of a second column: the
      // relation panel gets a graph of its own.
      {"rplot time*status(0) = temp / relation=arrhenius pplot ncols=1 plotfit;", 2, false},
  };
  for (const row& r : rows)
    for (const char* device : {"SVG", "PNG"}) {
      SCOPED_TRACE(std::string(r.statement) + " " + device);
      // A fresh scratch directory for each run keeps earlier graphs out of the file count.
      plot_run p;
      run(p, std::string("  ") + r.statement, device);
      ASSERT_EQ(p.result.exit_code, 0) << p.result.err;
      const std::string ext = device == std::string("SVG") ? ".svg" : ".png";
      const auto files = p.graphs(ext);
      ASSERT_EQ(files.size(), r.graphs);
      for (const fs::path& f : files) {
        EXPECT_GT(fs::file_size(f), 1000u);
        // Only SVG is text, so only there does a coordinate that is not a number show up as a
        // word.
        if (ext == ".svg") {
          EXPECT_EQ(read_file(f).find("nan"), std::string::npos);
        }
      }
      const std::string& log = p.result.out + p.result.err;
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
      const std::string note = "PLOTFIT percentile lies outside";
      const size_t at = log.find(note);
      // Checked both ways: the note must appear where expected and be absent elsewhere.
      EXPECT_EQ(at != std::string::npos, r.note_199) << log;
      // Two percentiles are requested in that row, yet the note may appear only once.
      if (at != std::string::npos) {
        EXPECT_EQ(log.find(note, at + 1), std::string::npos);
      }
    }
}

}  // namespace
