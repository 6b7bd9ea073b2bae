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

// The probability axis ends at the listed percents around the plotted
// points. Two failures of five sit at 10 and 30 percent, both listed: the
// axis runs one entry beyond each (5 to 40) so that neither lies on the
// frame, and the confidence curves, wide as they are, cross the plot. Ends
// the statement gives (or that fall between entries) stay as they are.
TEST(ProbplotDevice, OuterPointsOnListedPercentsKeepRoomAndTheCurvesShow) {
  const std::string two = "hours,status\n100,1\n250,1\n300,0\n400,0\n500,0\n";
  struct kase {
    const char* data;
    const char* options;
    const char* lowest;
    const char* highest;
  } cases[] = {
      {"two", "", "5", "40"},
      {"two", " / pctlower=10 pctupper=30", "10", "30"},
      {"fans", "", ".5", "30"},  // 0.7 and 25 percent
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(std::string(k.data) + k.options);
    const auto w = run_watched_step({{"two", two}, {"fans", example("fans.csv")}},
                                    std::string("durvomatics data=") + k.data +
                                        ";\n  distribution weibull;\n  probplot hours*status(0)" + k.options + ";\nrun;\n");
    ASSERT_EQ(w.result.status, 0);
    ASSERT_EQ(w.graphs.size(), 1u);
    const drawn_graph& g = w.graphs[0];
    // The percent labels: right-aligned in one column left of the plot.
    const testing_support::drawn_text* ten = nullptr;
    for (const auto& t : g.texts)
      if (t.text == "10" && t.placement == 2) ten = &t;
    ASSERT_NE(ten, nullptr);
    std::vector<const testing_support::drawn_text*> labels;
    for (const auto& t : g.texts)
      if (t.placement == 2 && t.x == ten->x) labels.push_back(&t);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels.front()->text, k.lowest);
    EXPECT_EQ(labels.back()->text, k.highest);
    if (std::string(k.data) != "two" || *k.options != 0) continue;
    // Both points lie strictly between the axis ends; a curve shows between them.
    const double bottom = labels.front()->y, top = labels.back()->y;
    ASSERT_FALSE(g.markers.empty());
    for (size_t i = 1; i < g.markers[0].xy.size(); i += 2) {
      EXPECT_GT(g.markers[0].xy[i], bottom);
      EXPECT_LT(g.markers[0].xy[i], top);
    }
    int inside = 0;
    for (const auto& p : g.polylines)
      if (p.xy.size() > 4)
        for (size_t i = 1; i < p.xy.size(); i += 2) inside += p.xy[i] > bottom && p.xy[i] < top;
    EXPECT_GT(inside, 0);
  }
}

}  // namespace
