// Device probability plots of whole steps, with the drawing calls watched:
// what the reader is shown must be the data, all of them.
#include <gtest/gtest.h>

#include <string>

#include "support/watched_graphs.h"

namespace {

using testing_support::drawn_graph;
using testing_support::read_file;
using testing_support::run_watched_step;

std::string example(const std::string& name) { return read_file(std::string(DURVO_SOURCE_DIR "/examples/data/") + name); }

// The pumps fail by bearing wear (22) or a seal leak (15); 3 still run. FMODE
// KEEP or ELIMINATE plots the other mode's failures as censored: the inset
// counts them there, so that its counts add up to the 40 pumps plotted, and
// they are marked even where no unit was censored at all.
TEST(ProbplotDevice, FailureModesLeftOutAreCountedAndMarkedAsCensored) {
  const std::string pumps = example("pumps.csv");
  std::string running_none;  // the pumps without the three that still run
  for (size_t at = 0, next; at < pumps.size(); at = next + 1) {
    next = pumps.find('\n', at);
    if (next == std::string::npos) next = pumps.size();
    const std::string line = pumps.substr(at, next - at);
    if (line.find("running") == std::string::npos) running_none += line + "\n";
  }
  struct kase {
    const char* data;
    const char* fmode;
    const char* failures;
    const char* censored;
    size_t marks;
  } cases[] = {
      {"pumps", "keep=cause('bearing')", "22", "18", 18},
      {"pumps", "eliminate=cause('bearing')", "15", "25", 25},
      {"pumps", "keep=cause('bearing' 'seal')", "37", "3", 3},
      {"nocens", "keep=cause('bearing')", "22", "15", 15},
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(std::string(k.data) + " " + k.fmode);
    const auto w = run_watched_step({{"pumps", pumps}, {"nocens", running_none}},
                                    std::string("durvomatics data=") + k.data + ";\n  distribution weibull;\n  fmode " +
                                        k.fmode + ";\n  probplot days*status(0);\nrun;\n");
    ASSERT_EQ(w.result.status, 0);
    ASSERT_EQ(w.graphs.size(), 1u);
    const drawn_graph& g = w.graphs[0];
    EXPECT_EQ(g.after("Uncensored"), k.failures);
    EXPECT_EQ(g.after("Right Censored"), k.censored);
    // Failures first, then the censored marks in the band above the plot.
    size_t marks = 0;
    for (size_t b = 1; b < g.markers.size(); ++b) marks += g.markers[b].count();
    ASSERT_FALSE(g.markers.empty());
    EXPECT_EQ(g.markers[0].count(), static_cast<size_t>(std::stoi(k.failures)));
    EXPECT_EQ(marks, k.marks);
  }
}

}  // namespace
