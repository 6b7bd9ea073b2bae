// Axis ranges of the device MCF plot: data ranges over the plotted groups,
// nice and log scales, substitutions on log axes, empty ranges and CENBIN bins.
#include <cfloat>
#include <cmath>
#include <vector>

#include "mcf/mcf_plot_axes.h"
#include "plots/plot_fixture.h"

namespace {

void set_group(mcf_group* g, double event_min, double event_max, double end_min, double end_max, double mcf_min,
               double mcf_max, double limit_min, double limit_max) {
  g->event_time_min = event_min;
  g->event_time_max = event_max;
  g->end_time_min = end_min;
  g->end_time_max = end_max;
  g->mcf_min = mcf_min;
  g->mcf_max = mcf_max;
  g->limit_min = limit_min;
  g->limit_max = limit_max;
}

// One group holding the whole data, with limits and end marks on. Tests change single fields
// before run(), which returns 0 when both ranges are set and 1 when a range is refused.
struct axes_case : plot_test::plot_case {
  mcf_statement m{};
  mcf_plot p{};
  axes_case() {
    ctx.layout = LAYOUT_ALL_DATA;
    m.limits = 1;
    m.censor_marks = 1;
    set_group(&m.root, 2, 90, 40, 120, 0.1, 3.2, -0.4, 4.6);
  }
  int32_t run() { return mcf_compute_axis_ranges(&ctx, &m, &p); }
};

std::vector<double> ticks(const mcf_plot_axis& a) { return {a.ticks, a.ticks + a.tick_count}; }

TEST(McfPlotAxes, LinearRangesCoverEventsEndsAndLimits) {
  {
    axes_case c;
    ASSERT_EQ(c.run(), 0);
    EXPECT_EQ(c.p.head, &c.m.root);
    // The smaller of the first event (2) and the first end (40).
    EXPECT_DOUBLE_EQ(c.p.h.data_min, 2);
    EXPECT_DOUBLE_EQ(c.p.h.data_max, 120);  // the end marks widen the axis
    EXPECT_DOUBLE_EQ(c.p.v.data_min, -0.4);
    EXPECT_DOUBLE_EQ(c.p.v.data_max, 4.6);
    EXPECT_TRUE(c.p.linear_ticks);
    EXPECT_LE(c.p.h.axis_min, 2);
    EXPECT_GE(c.p.h.axis_max, 120);
    ASSERT_EQ(c.p.h.tick_count, c.p.h.intervals + 1);
    EXPECT_DOUBLE_EQ(c.p.h.ticks[c.p.h.tick_count - 1], c.p.h.axis_max);
    // Compares addresses: the layout shares the plot's tick array and has no copy, so the array
    // must live as long as the layout uses it.
    EXPECT_EQ(c.layout.horizontal_ticks, c.p.h.ticks);
    EXPECT_EQ(c.layout.vertical_tick_count, c.p.v.tick_count);
  }
  {
    // Without limits and marks the MCF and the event times alone count.
    axes_case plain;
    // no_conf overrides the limits = 1 set by the constructor, so -0.4 and 4.6 drop out of the
    // vertical range.
    plain.m.no_conf = 1;
    plain.m.censor_marks = 0;
    ASSERT_EQ(plain.run(), 0);
    EXPECT_DOUBLE_EQ(plain.p.h.data_max, 90);
    EXPECT_DOUBLE_EQ(plain.p.v.data_min, 0.1);
    EXPECT_DOUBLE_EQ(plain.p.v.data_max, 3.2);
  }
}

TEST(McfPlotAxes, GivenEndsAndIntervals) {
  {
    axes_case c;
    c.m.haxis_min_given = c.m.haxis_max_given = 1;
    c.m.haxis_min = 0;
    c.m.haxis_max = 150;
    // The count is of intervals, not ticks: 3 over 0 to 150 gives a step of 50 and four ticks.
    c.m.haxis_ticks = 3;
    c.m.vaxis_max_given = 1;
    c.m.vaxis_max = 10;
    c.m.vaxis_ticks_given = 1;
    c.m.vaxis_ticks = 5;
    ASSERT_EQ(c.run(), 0);
    EXPECT_EQ(ticks(c.p.h), (std::vector<double>{0, 50, 100, 150}));
    EXPECT_DOUBLE_EQ(c.p.v.axis_max, 10);  // kept by the upper alignment
    EXPECT_EQ(c.p.v.intervals, 5);
    EXPECT_EQ(c.p.v.tick_count, 6);
    EXPECT_DOUBLE_EQ(c.p.v.step, (c.p.v.axis_max - c.p.v.axis_min) / 5);
  }
}

TEST(McfPlotAxes, OverGroupsAndCells) {
  {
    axes_case c;
    mcf_group g[2]{};
    set_group(&g[0], 5, 50, 60, 70, 0.2, 1, 0.1, 1.5);
    set_group(&g[1], 1, 30, 35, 200, 0.5, 2, 0.3, 2.5);
    // Links the second group below the first, so it is found only by walking the tree from
    // group_list. The expected ranges need both groups: the lowest limit 0.1 comes from g[0], the
    // other three ends from g[1].
    g[0].base.tree.left = &g[1].base.tree;
    c.ctx.group_list = &g[0].base;
    c.ctx.layout = LAYOUT_ONE_VARIABLE;
    ASSERT_EQ(c.run(), 0);
    EXPECT_EQ(c.p.head, &g[0]);
    EXPECT_DOUBLE_EQ(c.p.h.data_min, 1);
    EXPECT_DOUBLE_EQ(c.p.h.data_max, 200);
    EXPECT_DOUBLE_EQ(c.p.v.data_min, 0.1);
    EXPECT_DOUBLE_EQ(c.p.v.data_max, 2.5);

    // Two group variables: the cells under the first-level groups count, not
    // the first-level records themselves.
    mcf_group top{};
    // Values far beyond those of the cells, so that counting this record by mistake would push
    // both maxima to 1e6.
    set_group(&top, 0, 1e6, 0, 1e6, 0, 1e6, 0, 1e6);
    top.base.child_root = &g[0].base.tree;
    c.ctx.group_list = &top.base;
    c.ctx.layout = LAYOUT_TWO_VARIABLES;
    ASSERT_EQ(c.run(), 0);
    EXPECT_DOUBLE_EQ(c.p.h.data_max, 200);
    EXPECT_DOUBLE_EQ(c.p.v.data_max, 2.5);
  }
}

TEST(McfPlotAxes, LogAxesSubstituteAndUseDecades) {
  struct {
    const char* what;
    // A value at or below 0 has no logarithm. A zero event time, a zero MCF or a zero VLOWER is
    // replaced by 0.001, hence the minima of -3; a negative lower limit is passed over in favour
    // of the smallest MCF, 0.02. Each case expects exactly one message, even where both the MCF
    // and the limit are unusable.
    double event_min, mcf_min, limit_min;
    bool vlower_zero;
    std::vector<uint32_t> messages;
    double h_min, v_min;  // log10 data minima
  } cases[] = {
      {"event at time 0", 0, 0.02, 0.01, false, {119}, -3, std::log10(0.01)},
      {"lower limit below 0", 3, 0.02, -0.5, false, {2260}, std::log10(3), std::log10(0.02)},
      {"MCF 0", 3, 0, -0.5, false, {120}, std::log10(3), -3},
      {"VLOWER=0", 3, 0.02, 0.01, true, {190}, std::log10(3), -3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    axes_case c;
    c.m.log_scale = 1;
    set_group(&c.m.root, k.event_min, 90, 40, 120, k.mcf_min, 3.2, k.limit_min, 4.6);
    // vaxis_min itself stays 0 from the initialization, so setting the flag alone means a given
    // lower end of 0.
    c.m.vaxis_min_given = k.vlower_zero;
    ASSERT_EQ(c.run(), 0);
    EXPECT_EQ(c.messages(), k.messages);
    EXPECT_NEAR(c.p.h.data_min, k.h_min, 1e-12);
    EXPECT_NEAR(c.p.v.data_min, k.v_min, 1e-12);
    EXPECT_TRUE(c.p.h.log_ticks && c.p.v.log_ticks);
    EXPECT_FALSE(c.p.linear_ticks);
    EXPECT_DOUBLE_EQ(c.p.h.axis_min, std::floor(k.h_min));
    EXPECT_DOUBLE_EQ(c.p.h.axis_max, 3);  // 120 -> ceiling of 2.08
    EXPECT_EQ(c.p.h.tick_count, c.p.h.intervals + 1);
    // One tick per decade, both ends included: a minimum of log10(0.02) = -1.7 rounds down to -2
    // and the maximum up to 1, which makes four ticks.
    EXPECT_EQ(c.p.v.tick_count, static_cast<int32_t>(std::ceil(c.p.v.data_max) - std::floor(k.v_min) + 1));
  }

  // Given ends replace the outer decade ticks.
  {
    axes_case c;
    c.m.log_scale = 1;
    c.m.haxis_min_given = c.m.haxis_max_given = 1;
    // Ends are given in data units and converted to log10: 5 to 500 gives ticks at 0.699, 1, 2 and
    // 2.699, with the given ends in place of the decades 0 and 3.
    c.m.haxis_min = 5;
    c.m.haxis_max = 500;
    ASSERT_EQ(c.run(), 0);
    EXPECT_EQ(ticks(c.p.h).size(), 4u);
    EXPECT_NEAR(c.p.h.ticks[0], std::log10(5), 1e-12);
    EXPECT_DOUBLE_EQ(c.p.h.ticks[1], 1);
    EXPECT_NEAR(c.p.h.ticks[3], std::log10(500), 1e-12);
  }
}

// LOGINTERVALS draws MCF / exp(w) and MCF exp(w), w = z se / MCF: the log
// axis reaches the lowest and the highest of them, not MCF -/+ z se.
TEST(McfPlotAxes, LogIntervalsScaleTheAxisToTheLimitsDrawn) {
  axes_case c;
  c.m.log_scale = 1;
  c.m.log_limits = 1;
  c.m.alpha = 0.05;
  // MCF 0.02 with se 0.02: w = 1.96, limits 0.00282 and 0.142; MCF 1.5 with
  // se 0.3: limits 1.014 and 2.219. MCF -/+ z se would go below zero.
  std::vector<mcf_estimate> records(3);
  records[0].time = 60, records[0].value = 1, records[0].mcf = 0.02, records[0].se = 0.02;
  records[1].time = 700, records[1].value = 1, records[1].mcf = 1.5, records[1].se = 0.3;
  // The missing value marks an end of observation, which must not count towards the limits. With
  // its se of 9, w would be about 11.8 and the upper end would rise above 100000.
  records[2].time = 760, records[2].value = host_missing_value(), records[2].mcf = 1.5, records[2].se = 9;
  c.m.root.records = records.data();
  c.m.root.row_count = 3;
  // The stored limits are the plain MCF -/+ z se, about -0.019 and 2.088. Using them would bring
  // up a nonpositive lower end and miss the true maximum of 2.219.
  set_group(&c.m.root, 60, 700, 760, 760, 0.02, 1.5, 0.02 - 1.96 * 0.02, 1.5 + 1.96 * 0.3);
  ASSERT_EQ(c.run(), 0);
  EXPECT_TRUE(c.messages().empty());  // no lower end to replace
  const double z = 1.959963984540054;
  EXPECT_NEAR(c.p.v.data_min, std::log10(0.02 / std::exp(z)), 1e-12);
  // Here w = z * 0.3 / 1.5, hence the factor 0.2. The result is log10(2.219) = 0.346, which the
  // axis rounds up to 1.
  EXPECT_NEAR(c.p.v.data_max, std::log10(1.5 * std::exp(z * 0.2)), 1e-12);
  EXPECT_DOUBLE_EQ(c.p.v.axis_min, -3);  // .001, below the lowest limit
  EXPECT_DOUBLE_EQ(c.p.v.axis_max, 1);
}

TEST(McfPlotAxes, EmptyRangesAreRefused) {
  {
    axes_case h;
    h.m.haxis_max_given = 1;
    h.m.haxis_max = 1;  // below every event time
    EXPECT_EQ(h.run(), 1);
    EXPECT_EQ(h.messages(), std::vector<uint32_t>{75});

  }
  {
    // The horizontal range is valid here, so the refusal and its single message come from the
    // vertical axis.
    axes_case v;
    v.m.vaxis_min_given = 1;
    v.m.vaxis_min = 20;  // above every limit
    EXPECT_EQ(v.run(), 1);
    EXPECT_EQ(v.messages(), std::vector<uint32_t>{118});
  }
}

TEST(McfPlotAxes, CenbinEdges) {
  {
    axes_case c;
    c.m.censor_marks = 0;
    c.m.cenbin = 1;
    c.m.haxis_ticks_given = 1;
    c.m.haxis_ticks = 4;
    ASSERT_EQ(c.run(), 0);
    // The ends of observation still widen the range with the marks off, because the bins count
    // them: 2 to 120 spans 118, and a tenth of that is added, giving 131.8.
    EXPECT_DOUBLE_EQ(c.p.h.data_max, 120 + 118 * 0.1);  // room for the last bin
    // Two bins to each of the 4 tick intervals make 8 bins, and one more edge than bins.
    ASSERT_EQ(c.p.cenbin_edge_count, 9);
    for (int32_t i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(c.p.cenbin_edges[i], c.p.h.axis_min + i * c.p.h.step / 2);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(c.p.cenbin_counts[i], 0);

  }
  {
    axes_case cc;
    cc.m.censor_marks = 0;
    // With ccenbin there is one bin per tick interval, so 4 intervals need 5 edges.
    cc.m.cenbin = cc.m.ccenbin = 1;
    cc.m.haxis_ticks_given = 1;
    cc.m.haxis_ticks = 4;
    ASSERT_EQ(cc.run(), 0);
    EXPECT_EQ(cc.p.cenbin_edge_count, 5);

  }
  {
    axes_case lg;
    lg.m.censor_marks = 0;
    lg.m.cenbin = 1;
    lg.m.log_scale = 1;
    ASSERT_EQ(lg.run(), 0);
    ASSERT_EQ(lg.p.cenbin_edge_count, 2 * lg.p.h.intervals + 1);
    EXPECT_DOUBLE_EQ(lg.p.cenbin_edges[0], lg.p.h.axis_min);
    // On a log axis the inner edge lies at 5 times the start of the decade, 0.699 of the way along
    // it, rather than at half the step.
    EXPECT_NEAR(lg.p.cenbin_edges[1], lg.p.h.axis_min + std::log10(5.0), 1e-12);
  }
}

}  // namespace
