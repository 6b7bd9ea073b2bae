// Device relation plots on the motor-insulation data (lognormal, Arrhenius),
// steps run in this process with the polyline calls and the ended graphs
// watched: under FITTYPE=MODEL the line through the levels' percentiles and
// its two end segments from the MODEL fit at the ends of the curves' stress
// range; the annotations of relation plots.
// References: survreg's quantiles (tests/reference/model_plots_reference.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "abi/gfx.h"
#include "host/graphics/service.h"
#include "support/step_in_process.h"

namespace {

struct drawn_line {
  std::vector<double> xy;
  int32_t color;
};
std::vector<drawn_line> g_lines;
std::vector<std::vector<std::string>> g_texts;  // per ended graph
hostabi::fn_gfx_draw_polyline g_draw_polyline = nullptr;
hostabi::fn_gfx_end_entry g_end_entry = nullptr;

int32_t watch_polyline(void* u, const gfx_polyline* line, int32_t color, const gfx_clip_rect* clip) {
  g_lines.push_back({std::vector<double>(line->points, line->points + 2 * line->count), color});
  return g_draw_polyline(u, line, color, clip);
}

int32_t watch_end_entry(void* u, void** pair, int32_t zero) {
  std::vector<std::string> texts;
  for (const auto& o : host::graphics::current_entry()->list.content().ops)
    if (o.kind == host::graphics::op_kind::text) texts.push_back(o.text.text);
  g_texts.push_back(texts);
  return g_end_entry(u, pair, zero);
}

void patch_graphics(host_interface* iface) {
  void** v = iface->vectors[hostabi::HV_GFX];
  g_draw_polyline = reinterpret_cast<hostabi::fn_gfx_draw_polyline>(v[hostabi::GFX_DRAW_POLYLINE]);
  g_end_entry = reinterpret_cast<hostabi::fn_gfx_end_entry>(v[hostabi::GFX_END_ENTRY]);
  v[hostabi::GFX_DRAW_POLYLINE] = reinterpret_cast<void*>(watch_polyline);
  v[hostabi::GFX_END_ENTRY] = reinterpret_cast<void*>(watch_end_entry);
}

double arrhenius(double t) { return 1000 / (t + 273.15); }

testing_support::step_result run(const std::string& statements) {
  g_lines.clear();
  g_texts.clear();
  testing_support::step_setup watching;
  watching.patch = patch_graphics;
  return testing_support::run_step_in_process(
      {{"motor", testing_support::read_file(std::string(DURVO_SOURCE_DIR "/examples/data/motor_insulation.csv"))},
       {"notes", "FUNCTION,X,Y,XSYS,YSYS,TEXT\nLABEL,200,1000,2,2,design point\n"}},
      "durvomatics data=motor;\n  distribution lognormal;\n" + statements + "\nrun;\n", watching);
}

// The stress axis runs from 140 to 240: the curves' range from 145 to 235.
TEST(RelationDevice, ModelFitEndSegmentsFromTheRangeEndsToTheOuterLevels) {
  const auto r = run(
      "  model time*status(0) = temp / relation=arr converge=1e-10;\n"
      "  rplot time*status(0) = temp / fit=model relation=arr plotfit 10;");
  ASSERT_EQ(r.status, 0);
  for (const std::string& l : r.log) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
  // The 10th percentile at each level, then at the range ends.
  const double temps[4] = {150, 170, 190, 220};
  const double levels[4] = {6852.63053009, 2377.59113329, 903.900878093, 245.456105607};
  const double at145 = 9071.0736499, at235 = 135.509068569;

  size_t at = 0;
  while (at < g_lines.size() && g_lines[at].xy.size() != 8) ++at;
  ASSERT_LE(at + 3, g_lines.size());
  const std::vector<double>& line = g_lines[at].xy;
  // The graph's mappings, from the outer levels' points.
  const double b = (line[6] - line[0]) / (arrhenius(220) - arrhenius(150)), a = line[0] - b * arrhenius(150);
  const double d = (line[7] - line[1]) / (std::log10(levels[3]) - std::log10(levels[0]));
  const double c = line[1] - d * std::log10(levels[0]);
  auto stress = [&](double x) { return 1000 / ((x - a) / b) - 273.15; };
  auto lifetime = [&](double y) { return std::pow(10.0, (y - c) / d); };
  for (int k = 1; k < 3; ++k) {
    EXPECT_NEAR(stress(line[2 * k]), temps[k], 1e-9);
    EXPECT_NEAR(lifetime(line[2 * k + 1]), levels[k], 1e-8 * levels[k]);
  }

  const std::vector<double>& low = g_lines[at + 1].xy;
  const std::vector<double>& high = g_lines[at + 2].xy;
  ASSERT_EQ(low.size(), 4u);
  ASSERT_EQ(high.size(), 4u);
  EXPECT_EQ(g_lines[at + 1].color, g_lines[at].color);
  EXPECT_NEAR(stress(low[0]), 145, 1e-9);
  EXPECT_NEAR(lifetime(low[1]), at145, 1e-8 * at145);
  EXPECT_EQ(low[2], line[0]);
  EXPECT_EQ(low[3], line[1]);
  EXPECT_NEAR(stress(high[0]), 235, 1e-9);
  EXPECT_NEAR(lifetime(high[1]), at235, 1e-8 * at235);
  EXPECT_EQ(high[2], line[6]);
  EXPECT_EQ(high[3], line[7]);
}

// With a CLASS variable in the MODEL, or the levels' own fits, the lines
// stop at the outer levels.
TEST(RelationDevice, NoEndSegmentsWithAClassVariableOrLevelFits) {
  for (const char* statements :
       {"  class temp;\n  model time*status(0) = temp;\n  rplot time*status(0) = temp / fit=model plotfit 10;",
        "  rplot time*status(0) = temp / relation=arr plotfit 10;"}) {
    SCOPED_TRACE(statements);
    const auto r = run(statements);
    ASSERT_EQ(r.status, 0);
    size_t at = 0;
    while (at < g_lines.size() && g_lines[at].xy.size() != 8 && g_lines[at].xy.size() != 6) ++at;
    ASSERT_LT(at, g_lines.size());
    for (size_t i = at + 1; i < g_lines.size(); ++i) EXPECT_NE(g_lines[i].xy.size(), 4u) << i;
  }
}

// Relation plots draw their ANNOTATE= data set, placed in data units on the
// stress axis (200 C, 1000 hours): a place off that axis would leave it out.
TEST(RelationDevice, RelationPlotsDrawTheirAnnotation) {
  for (const char* statements :
       {"  model time*status(0) = temp / relation=arr;\n"
        "  rplot time*status(0) = temp / fit=regression relation=arr plotfit 50 annotate=notes;",
        "  rplot time*status(0) = temp / relation=arr plotfit 50 annotate=notes;"}) {
    SCOPED_TRACE(statements);
    const auto r = run(statements);
    ASSERT_EQ(r.status, 0);
    for (const std::string& l : r.log) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_NE(std::find(g_texts[0].begin(), g_texts[0].end(), "design point"), g_texts[0].end());
  }
}

}  // namespace
