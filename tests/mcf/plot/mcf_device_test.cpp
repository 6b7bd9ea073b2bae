// Device MCF plots of whole steps, with the drawing calls watched (and the
// log through durvo): what the graph shows, and says it does not show.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "mcf/mcf_support.h"
#include "support/watched_graphs.h"

namespace {

using testing_support::drawn_graph;
using testing_support::drawn_line;
using testing_support::run_watched_step;

using mcf_testing::kRepairs;

drawn_graph one_graph(const std::string& data, const std::string& statements) {
  const auto w = run_watched_step({{"r", data}}, "durvomatics data=r;\n" + statements + "\nrun;\n");
  EXPECT_EQ(w.result.status, 0);
  for (const std::string& l : w.result.log) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
  EXPECT_EQ(w.graphs.size(), 1u);
  return w.graphs.empty() ? drawn_graph{} : w.graphs[0];
}

// The curve's markers in drawing order, as (x, y) (the graphs have no marks of
// ends of observation).
std::vector<std::pair<double, double>> curve_points(const drawn_graph& g) {
  std::vector<std::pair<double, double>> out;
  if (g.markers.empty()) return out;
  for (size_t i = 0; i + 1 < g.markers[0].xy.size(); i += 2) out.emplace_back(g.markers[0].xy[i], g.markers[0].xy[i + 1]);
  return out;
}

bool horizontal(const drawn_line& l) { return l.y1 == l.y2 && l.x1 != l.x2; }
bool vertical(const drawn_line& l) { return l.x1 == l.x2 && l.y1 != l.y2; }

// With LOGLOG the values at or below 0 have no place on the axes: a warning
// counts them, the difference's (and a plain MCF's negative lower limits)
// as its estimates table has them, on the device and from templates alike.
TEST(McfDevice, LogAxesCountTheValuesTheyCannotShow) {
  struct kase {
    const char* member;
    const char* options;
    const char* table;
    const char* value_column;
    bool limits;
    bool templates;
  } cases[] = {
      {"valve_seat_batches", "= batch / mcfdiff loglog", "MCFDest", "Mcfdiff", true, false},
      {"valve_seat_batches", "= batch / mcfdiff loglog noconf", "MCFDest", "Mcfdiff", false, false},
      {"valve_seat_batches", "= batch / mcfdiff loglog", "MCFDest", "Mcfdiff", true, true},
      {"valve_seats", "/ loglog", "MCFEst", "Mcf", true, false},
      // Log limits of a positive MCF are positive; linear axes show everything.
      {"valve_seats", "/ loglog logintervals", "MCFEst", "Mcf", true, false},
      {"valve_seat_batches", "= batch / mcfdiff", "MCFDest", "Mcfdiff", true, false},
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(std::string(k.member) + " " + k.options + (k.templates ? " (templates)" : ""));
    const std::string program = std::string(k.templates ? "options templategraphics;\n" : "") +
                                "durvomatics data=" + k.member + ";\n  unitid id;\n  mcfplot time*status(0) " +
                                k.options + ";\nrun;\n";
    const mcf_testing::run_result r =
        mcf_testing::run_program({{k.member, mcf_testing::read_example(std::string(k.member) + ".csv")}}, program);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const mcf_testing::table t = r.tables(k.table).at(0);
    int not_shown = 0;
    const bool log = std::string(k.options).find("loglog") != std::string::npos;
    for (size_t i = 0; i < t.size(); ++i) {
      if (std::isnan(t.num(i, k.value_column))) continue;  // an end of observation
      not_shown += t.num(i, k.value_column) <= 0;
      if (k.limits) not_shown += (t.num(i, "Lower") <= 0) + (t.num(i, "Upper") <= 0);
    }
    std::smatch found;
    const bool warned = std::regex_search(r.err, found, std::regex("WARNING: LOGLOG: ([0-9]+) values"));
    if (!log || not_shown == 0) {
      EXPECT_FALSE(warned) << r.err;
      continue;
    }
    ASSERT_TRUE(warned) << r.err;
    EXPECT_EQ(std::stoi(found[1]), not_shown);
  }
}

// Grouped data: the estimates sit at the interval ends, on the ticks of the
// time axis. The axis is named for the end variable, and the grid goes under
// the markers: a vertical grid line over a "+" would leave a dash.
TEST(McfDevice, GroupedDataAtTheTicksKeepTheirMarkersAndAxisName) {
  const drawn_graph g = one_graph("lower,upper,repairs,removed\n0,100,12,3\n100,200,15,4\n200,300,9,6\n",
                                  "  mcfplot (lower, upper, repairs, removed);");
  EXPECT_TRUE(g.has_text("upper"));
  EXPECT_FALSE(g.has_text("lower"));
  ASSERT_EQ(g.markers.size(), 1u);
  const auto points = curve_points(g);
  ASSERT_EQ(points.size(), 3u);
  int through = 0;
  for (const auto& [x, y] : points)
    for (const drawn_line& l : g.lines) {
      const bool on =
          (vertical(l) && std::fabs(l.x1 - x) < 1e-9 && std::fmin(l.y1, l.y2) <= y && y <= std::fmax(l.y1, l.y2)) ||
          (horizontal(l) && std::fabs(l.y1 - y) < 1e-9 && std::fmin(l.x1, l.x2) <= x && x <= std::fmax(l.x1, l.x2));
      if (!on) continue;
      ++through;
      EXPECT_LT(l.seq, g.markers[0].seq) << "a line over the marker at " << x << ", " << y;
    }
  EXPECT_GE(through, 3);  // each marker has its vertical grid line
}

// INTERPOLATE=STEP draws the limits as steps too; in the curve's own line
// type they would read as more curves. They are dotted.
TEST(McfDevice, SteppedLimitsAreNotDrawnLikeTheCurve) {
  // Without steps each limit is a tick centred on its point: their heights.
  const drawn_graph ticks = one_graph(kRepairs, "  unitid unit;\n  mcfplot t*status(0) / nogrid nocenplot;");
  const auto points = curve_points(ticks);
  ASSERT_EQ(points.size(), 6u);
  // Each point's two ticks, upper then lower, in the order of the points.
  std::vector<std::vector<double>> limits(points.size());
  size_t next = 0;
  for (const drawn_line& l : ticks.lines)
    if (next < 2 * points.size() && horizontal(l) && (l.x1 + l.x2) / 2 == points[next / 2].first)
      limits[next++ / 2].push_back(l.y1);

  const drawn_graph steps = one_graph(kRepairs, "  unitid unit;\n  mcfplot t*status(0) / nogrid nocenplot interpolate=step;");
  ASSERT_EQ(curve_points(steps), points);
  for (size_t i = 1; i < points.size(); ++i) {
    if (points[i].first == points[i - 1].first) continue;  // two events at one time
    auto tread = [&](double y) -> const drawn_line* {
      for (const drawn_line& l : steps.lines)
        if (horizontal(l) && l.x1 == points[i - 1].first && l.x2 == points[i].first && l.y1 == y) return &l;
      return nullptr;
    };
    const drawn_line* curve = tread(points[i - 1].second);
    ASSERT_NE(curve, nullptr) << i;
    ASSERT_EQ(limits[i - 1].size(), 2u) << i;
    for (const double y : limits[i - 1]) {
      const drawn_line* limit = tread(y);
      ASSERT_NE(limit, nullptr) << i;
      EXPECT_NE(limit->line_type, curve->line_type) << i;
      EXPECT_EQ(limit->color, curve->color) << i;
    }
  }
}

// HREF= and VREF= with INTERSECT: the line of the other direction through
// the point where the reference meets the curve, labelled with its value, as
// the template marks it: straight between the estimates, or on the steps.
TEST(McfDevice, ReferencesThatIntersectMarkWhereTheyMeetTheCurve) {
  struct kase {
    const char* interpolate;
    double at_href;  // the share of the way from t=3 to t=4 at HREF 3.5, in MCF
    double at_vref;  // ... and the share of the way in time at VREF 0.6
    const char* href_label;
    const char* vref_label;
  } cases[] = {{"", 0.5, 0.4, "0.62", "3.40"}, {"interpolate=step", 0, 1, "0.50", "4.00"}};
  for (const kase& k : cases) {
    SCOPED_TRACE(k.interpolate);
    const drawn_graph g = one_graph(kRepairs, std::string("  unitid unit;\n  mcfplot t*status(0) / nogrid nocenplot href=3.5 "
                                                          "intersect hreflabels='mid' vref=0.6 intersect "
                                                          "vreflabels='six' ") +
                                                  k.interpolate + ";");
    const auto points = curve_points(g);
    ASSERT_EQ(points.size(), 6u);
    const auto [x3, y3] = points[1];
    const auto [x4, y4] = points[2];
    const double href_x = x3 + (x4 - x3) / 2;
    const double cross_y = y3 + (y4 - y3) * k.at_href;
    const double cross_x = x3 + (x4 - x3) * k.at_vref;
    // Lines across the whole plot, not the ticks of an axis.
    const auto across = [&](const drawn_line& l) {
      return horizontal(l) ? l.x1 < points.front().first && l.x2 > points.back().first
                           : std::fmin(l.y1, l.y2) < points.front().second && std::fmax(l.y1, l.y2) > points.back().second;
    };
    int href_lines = 0, vref_lines = 0;
    for (const drawn_line& l : g.lines) {
      href_lines += horizontal(l) && across(l) && std::fabs(l.y1 - cross_y) < 1e-9;
      vref_lines += vertical(l) && across(l) && std::fabs(l.x1 - cross_x) < 1e-9;
    }
    EXPECT_EQ(href_lines, 1);
    EXPECT_EQ(vref_lines, 1);
    EXPECT_TRUE(g.has_text("mid"));
    EXPECT_TRUE(g.has_text(k.href_label));
    EXPECT_TRUE(g.has_text(k.vref_label));
    // The reference lines themselves.
    int at_href = 0;
    for (const drawn_line& l : g.lines) at_href += vertical(l) && across(l) && std::fabs(l.x1 - href_x) < 1e-9;
    EXPECT_EQ(at_href, 1);
  }

  // Overlaid, every group's curve is met; without INTERSECT none.
  const auto crossings = [](const std::string& options) {
    const drawn_graph g = one_graph(kRepairs, "  unitid unit;\n  mcfplot t*status(0) = batch / overlay nogrid " + options + ";");
    int n = 0;
    for (const drawn_line& l : g.lines) n += horizontal(l) && l.line_type == 3;  // the reference lines' own type
    return n;
  };
  EXPECT_EQ(crossings("href=4.5 intersect"), 2);
  EXPECT_EQ(crossings("href=4.5"), 0);
}

}  // namespace
