// Nice scales, the lifetime and stress axes of a run, and tick-label texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plot_fixture.h"
#include "plots/draw/axis_scale.h"
#include "plots/draw/relation_transforms.h"
#include "support/run_durvo.h"

namespace {

// Candidate step mantissas in ascending order, spanning one decade with both of its ends, 1 and
// 10.
const double kLife[] = {1, 2, 2.5, 5, 10};

// The inputs come first, then what is expected. A positive target is a wish that the result may
// miss; a negative one asks for exactly that many intervals. With align 'X' both ends are
// multiples of the step, 'L' starts the scale at the lower value, 'U' ends it at the upper one,
// and 'E' shares the surplus between both ends.
struct nice_case {
  double a, b;
  int target;
  char align;
  int result;
  double minimum, maximum, step;
};

TEST(NiceAxisScale, StepsEndsAndCounts) {
  // In the first case 97 / 4 = 24.25, a mantissa of 2.425, and the limits between neighbouring
  // steps are their geometric means, so 2.5 wins and the step is 25. In the second 25 / 4 = 6.25
  // lies below sqrt 50, about 7.07, so the step is 5, and 10 to 40 takes six intervals.
  const nice_case cases[] = {
      {0, 97, 4, 'X', 4, 0, 100, 25},       // 2.425 lies between sqrt 5 and sqrt 12.5
      {12, 37, 4, 'X', 6, 10, 40, 5},       // nearest step, more intervals than asked
      {3.2, 97, -4, 'L', 4, 3.2, 103.2, 25},
      {3.2, 97, -4, 'U', 4, -3, 97, 25},
      {0, 97, -3, 'E', 3, -25, 125, 50},    // 25 gives 4 intervals, 50 gives 2
      {5, 5, 4, 'X', 4, 0, 10, 2.5},        // a single value is widened
      {5, 5, 4, 'L', 4, 5, 15, 2.5},
      {97, 0, 4, 'X', 4, 0, 100, 25},       // ends in either order
      {0, 0.0097, 4, 'X', 4, 0, 0.01, 0.0025},
  };
  for (const nice_case& c : cases) {
    axis_scale s{};
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + c.align);
    EXPECT_EQ(nice_axis_scale(c.a, c.b, c.target, 5, kLife, &s, 'S', c.align), c.result);
    EXPECT_NEAR(s.minimum, c.minimum, 1e-12);
    EXPECT_NEAR(s.maximum, c.maximum, 1e-12);
    EXPECT_NEAR(s.increment, c.step, 1e-12);
  }
}

TEST(NiceAxisScale, RefusalsAndSorting) {
  axis_scale s{};
  EXPECT_EQ(nice_axis_scale(0, 97, 0, 5, kLife, &s, 'S', 'X'), -1);
  // Refused because 0.5 is below 1, the lowest mantissa allowed here; the NaN in the next list
  // gets the same code.
  const double bad[] = {0.5, 1, 2};
  EXPECT_EQ(nice_axis_scale(0, 97, 4, 3, bad, &s, 'S', 'X'), -2);
  const double nan[] = {1, std::nan(""), 5};
  EXPECT_EQ(nice_axis_scale(0, 97, 4, 3, nan, &s, 'S', 'X'), -2);
  // One interval across zero: every step, even a hundred thousand times
  // larger, leaves two.
  EXPECT_EQ(nice_axis_scale(-1, 1, -1, 5, kLife, &s, 'S', 'X'), -4);
  // The same mantissas as kLife in mixed order. Passed with 'N' instead of 'S' they must give the
  // same step as the ordered list.
  const double unsorted[] = {5, 1, 10, 2.5, 2};
  EXPECT_EQ(nice_axis_scale(0, 97, 4, 5, unsorted, &s, 'N', 'X'), 4);
  EXPECT_DOUBLE_EQ(s.increment, 25);
  // A single mantissa counts as two equal ones.
  const double one[] = {2};
  // With 2 alone the steps on offer near 24.25 are 20 and 200, so 20 is taken and 0 to 100 needs
  // five intervals.
  EXPECT_EQ(nice_axis_scale(0, 97, 4, 1, one, &s, 'S', 'X'), 5);
  EXPECT_DOUBLE_EQ(s.increment, 20);
}

// With base10 set, lo, hi and ticks are decimal logarithms, but lower and upper stay in the units
// the user writes: a lower end of 30 gives a first tick of log10(30).
struct life_case {
  const char* what;
  bool base10;
  double lo, hi;
  double lower, upper;  // NaN: not given
  std::vector<double> ticks;
  std::vector<uint32_t> messages;
};

TEST(LifetimeAxis, TicksFromDataAndUserEnds) {
  const double no = std::nan("");
  // Data from 12 to 870 lie within the decades 1 to 3, whereas data exactly on 10 and 1000 gain a
  // decade at each side. A user end on the wrong side of the data is ignored with message 905 or
  // 906, and the ticks then follow the data alone. A usable minimum starts the scale itself: 3.2
  // and then steps of 25.
  const life_case cases[] = {
      {"decades around the data", true, std::log10(12), std::log10(870), no, no, {1, 2, 3}, {}},
      {"data on whole decades get room", true, 1, 3, no, no, {0, 1, 2, 3, 4}, {}},
      {"user minimum on a log axis", true, std::log10(12), std::log10(870), 30, no, {std::log10(30), 2, 3}, {}},
      {"linear from the data", false, 0, 97, no, no, {0, 25, 50, 75, 100}, {}},
      {"user minimum above the data", false, 1, 3, 5, no, {1, 1.5, 2, 2.5, 3}, {905}},
      {"user maximum below the data", false, 10, 20, no, 5, {10, 12.5, 15, 17.5, 20}, {906}},
      {"both ends given", false, 10, 20, 0, 40, {0, 10, 20, 30, 40}, {}},
      {"only the minimum", false, 3.2, 97, 3.2, no, {3.2, 28.2, 53.2, 78.2, 103.2}, {}},
  };
  for (const life_case& c : cases) {
    SCOPED_TRACE(c.what);
    plot_test::plot_case pc;
    proc_context& ctx = pc.ctx;
    ctx.log_base10 = c.base10;
    // The flag decides whether an end counts; when it is off the value beside it is NaN and must
    // not enter the scaling.
    ctx.axes.life_lower_given = !std::isnan(c.lower);
    ctx.axes.life_lower = c.lower;
    ctx.axes.life_upper_given = !std::isnan(c.upper);
    ctx.axes.life_upper = c.upper;
    ASSERT_EQ(plot_scale_lifetime_axis(&ctx, c.lo, c.hi), 0);
    const lifetime_axis_run& run = ctx.plot.lifetime;
    // This must stop the test on a mismatch, since the loop below indexes the expected ticks by
    // the run's count.
    ASSERT_EQ(run.tick_count, static_cast<int32_t>(c.ticks.size()));
    for (int32_t i = 0; i < run.tick_count; ++i) EXPECT_NEAR(run.ticks[i], c.ticks[static_cast<size_t>(i)], 1e-12);
    EXPECT_EQ(run.division_count, run.tick_count - 1);
    EXPECT_EQ(ctx.flags.linear_ticks, c.base10 ? 0 : 1);
    EXPECT_EQ(pc.messages(), c.messages);
    // The options stay as given for the next BY group.
    EXPECT_EQ(ctx.axes.life_lower_given, !std::isnan(c.lower));
    // The run keeps its own count, so the option still says 4 even where the axis came out with
    // three ticks.
    EXPECT_EQ(ctx.axes.tick_count, 4);
  }
}

TEST(LifetimeAxis, NaturalLogDataAndExactCount) {
  {
    plot_test::plot_case pc;
    pc.ctx.log_natural = 1;
    // The data arrive as natural logarithms, yet the ticks are decades: the first is 1, for 10,
    // and not ln 10, about 2.3.
    ASSERT_EQ(plot_scale_lifetime_axis(&pc.ctx, std::log(12), std::log(870)), 0);
    EXPECT_EQ(pc.ctx.plot.lifetime.tick_count, 3);
    EXPECT_DOUBLE_EQ(pc.ctx.plot.lifetime.ticks[0], 1);
  }
  {
    plot_test::plot_case exact;
    // A count given by the user is met exactly, unlike the default count, which is only aimed at.
    // Three intervals make four ticks.
    exact.ctx.axes.tick_count_given = 1;
    exact.ctx.axes.tick_count = 3;
    ASSERT_EQ(plot_scale_lifetime_axis(&exact.ctx, 0, 97), 0);
    const lifetime_axis_run& run = exact.ctx.plot.lifetime;
    EXPECT_EQ(run.division_count, 3);
    EXPECT_EQ(run.tick_count, 4);
    EXPECT_NEAR(run.ticks[3] - run.ticks[0], 3 * run.scale.increment, 1e-12);
  }

  // A scaling that fails falls back to four equal intervals between the ends.
  plot_test::plot_case failed;
  failed.ctx.axes.tick_count_given = 1;
  failed.ctx.axes.tick_count = 1;
  failed.ctx.axes.life_lower_given = 1;
  failed.ctx.axes.life_lower = -1;
  // The ends are the user's -1 and the data's 1, so the four fallback intervals are 0.5 wide. They
  // replace the single interval asked for, but only in the run: the option is still 1 afterwards.
  ASSERT_EQ(plot_scale_lifetime_axis(&failed.ctx, -0.5, 1), 0);
  const lifetime_axis_run& f = failed.ctx.plot.lifetime;
  ASSERT_EQ(f.tick_count, 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_NEAR(f.ticks[i], -1 + 0.5 * i, 1e-12);
  EXPECT_EQ(failed.ctx.axes.tick_count, 1);
}

TEST(LifetimeAxis, CensoredBins) {
  struct bin_case {
    const char* what;
    bool base10, ccenbin;
    double lower, upper;
    std::vector<double> bounds;
  };
  const double no = std::nan("");
  const double l5 = std::log10(5);
  // On a linear axis the extra boundary is halfway between two ticks. On a log axis it is at five
  // times the start of the decade, 1 + log10(5) for 50. Only whole decades get one: the piece from
  // 30 to 100 has no boundary at 50, nor has the piece from 100 to 600 one at 500.
  const bin_case cases[] = {
      {"linear with midpoints", false, false, no, no, {0, 12.5, 25, 37.5, 50, 62.5, 75, 87.5, 100}},
      {"linear at the ticks", false, true, no, no, {0, 25, 50, 75, 100}},
      {"log with midpoints", true, false, no, no, {1, 1 + l5, 2, 2 + l5, 3}},
      {"log from a user minimum", true, false, 30, no, {std::log10(30), 2, 2 + l5, 3}},
      {"log to a user maximum", true, false, no, 600, {1, 1 + l5, 2, std::log10(600)}},
      {"log to a user maximum at the ticks", true, true, no, 600, {1, 2, std::log10(600)}},
  };
  for (const bin_case& c : cases) {
    SCOPED_TRACE(c.what);
    plot_test::plot_case pc;
    pc.ctx.flags.cenbin = 1;
    // With ccenbin on, the boundaries are the ticks alone, without the points between them.
    pc.ctx.flags.ccenbin = c.ccenbin;
    pc.ctx.log_base10 = c.base10;
    pc.ctx.axes.life_lower_given = !std::isnan(c.lower);
    pc.ctx.axes.life_lower = c.lower;
    pc.ctx.axes.life_upper_given = !std::isnan(c.upper);
    pc.ctx.axes.life_upper = c.upper;
    if (c.base10)
      ASSERT_EQ(plot_scale_lifetime_axis(&pc.ctx, std::log10(12), std::log10(870)), 0);
    else
      ASSERT_EQ(plot_scale_lifetime_axis(&pc.ctx, 0, 97), 0);
    const lifetime_axis_run& run = pc.ctx.plot.lifetime;
    ASSERT_EQ(run.bin_boundary_count, static_cast<int32_t>(c.bounds.size()));
    for (int32_t i = 0; i < run.bin_boundary_count; ++i)
      EXPECT_NEAR(run.bin_boundaries[i], c.bounds[static_cast<size_t>(i)], 1e-12);
    ASSERT_NE(run.bin_counters, nullptr);
    // There is one counter for each bin, so one fewer than the boundaries, and they must start at
    // zero for the counting that follows.
    for (int32_t i = 0; i + 1 < run.bin_boundary_count; ++i) EXPECT_EQ(run.bin_counters[i], 0);
  }
}

struct stress_setup {
  int32_t code;
  double lower, upper;  // NaN: not given
};

// Fills in the relation and its limits, then names the stress variable. The name is a field of 32
// characters padded with blanks and without a closing null, which is why its length is stored
// separately.
void set_stress(proc_context& ctx, const stress_setup& s) {
  uint32_t label = 0;
  ctx.relation.relation_code = s.code;
  ctx.relation.transform = relation_transform_of(s.code, &label);
  ctx.relation.stress_lower_given = !std::isnan(s.lower);
  ctx.relation.stress_lower = s.lower;
  ctx.relation.stress_upper_given = !std::isnan(s.upper);
  ctx.relation.stress_upper = s.upper;
  std::memset(ctx.variables.group_info[0].name, ' ', 32);
  std::memcpy(ctx.variables.group_info[0].name, "TEMP", 4);
  ctx.variables.group_name_length[0] = 4;
}

TEST(StressAxis, RefusedRanges) {
  const double no = std::nan("");
  struct refusal {
    const char* what;
    stress_setup s;
    double lowest, highest;
    uint32_t message;
  } cases[] = {
      {"one level", {2, no, no}, 50, 50, 76},
      {"at absolute zero", {1, no, no}, -273.15, 100, 698},
      {"Arrhenius with activation energy", {4, no, no}, -273.15, 100, 698},
      {"power at zero", {3, no, no}, 0, 100, 901},
      {"logistic beyond 1", {5, no, no}, 0.2, 1.5, 902},
      {"power with a negative STRESSLOWER=", {3, -1, no}, 200, 400, 178},
      {"a nice tick at the logistic's end", {5, no, no}, 0.2, 0.9, 699},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    plot_test::plot_case pc;
    set_stress(pc.ctx, c.s);
    EXPECT_EQ(plot_scale_stress_axis(&pc.ctx, c.lowest, c.highest), 1);
    // Comparing the whole list proves that a refusal gives its one message and no further one.
    EXPECT_EQ(pc.messages(), std::vector<uint32_t>{c.message});
  }
}

TEST(StressAxis, PowerDecadesFromAUserLowerEnd) {
  plot_test::plot_case pc;
  set_stress(pc.ctx, {3, 150, std::nan("")});
  ASSERT_EQ(plot_scale_stress_axis(&pc.ctx, 200, 400), 0);
  const plot_layout& l = pc.layout;
  ASSERT_EQ(l.stress_tick_count, 2);
  EXPECT_NEAR(l.stress_ticks[0], std::log10(150), 1e-12);
  EXPECT_DOUBLE_EQ(l.stress_ticks[1], 3);
  // stress_ticks holds two runs one after the other: first the positions on the transformed scale,
  // then as many labels in the original units. With two ticks the labels start at index 2.
  EXPECT_NEAR(l.stress_ticks[2], 150, 1e-9);
  EXPECT_NEAR(l.stress_ticks[3], 1000, 1e-9);
  EXPECT_NEAR(pc.ctx.plot.stress.minimum, 150, 1e-9);
  EXPECT_EQ(l.stress_division_count, 1);
}

TEST(StressAxis, LevelsStayOffTheFrameAndSrefIsTransformedOncePerRun) {
  plot_test::plot_case pc;
  set_stress(pc.ctx, {1, std::nan(""), std::nan("")});
  const double sref[] = {100};
  pc.ctx.references.stress = {1, sref, nullptr};
  // The second pass uses the same context, as a further BY group would. Had the first pass written
  // its transformed value back into sref, the second would transform it again and the position
  // would be wrong.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(plot_scale_stress_axis(&pc.ctx, 50, 150), 0);
    const plot_layout& l = pc.layout;
    // 50 to 150 by 25, widened by a step at each end where a level sits.
    ASSERT_EQ(l.stress_tick_count, 7);
    // The labels follow the seven positions, so they are found by the tick count and not at a
    // fixed index.
    const double* labels = l.stress_ticks + l.stress_tick_count;
    EXPECT_DOUBLE_EQ(labels[0], 25);
    EXPECT_DOUBLE_EQ(labels[6], 175);
    EXPECT_DOUBLE_EQ(l.stress_ticks[0], relation_arrhenius(25));
    EXPECT_DOUBLE_EQ(l.stress_axis_max, relation_arrhenius(175));
    ASSERT_EQ(pc.ctx.plot.stress.sref_count, 1);
    EXPECT_DOUBLE_EQ(pc.ctx.plot.stress.sref_positions[0], relation_arrhenius(100));
    EXPECT_EQ(sref[0], 100);
  }
}

// SREF= on an Arrhenius axis in two BY groups: each group's lines sit at the
// transformed stress, none is refused as off the axis.
TEST(StressAxis, SrefLinesInEveryByGroup) {
  testing_support::plot_run r;
  const std::string motor = testing_support::read_file(std::string(DURVO_SOURCE_DIR "/examples/data/motor_insulation.csv"));
  // The header gets the new column once, and then all data rows are copied for batch 1 and again
  // for batch 2, which keeps the rows of each BY group together.
  std::string csv = "batch," + motor.substr(0, motor.find('\n') + 1);
  size_t line = motor.find('\n') + 1;
  for (const char* batch : {"1", "2"})
    for (size_t at = line; at < motor.size();) {
      size_t end = motor.find('\n', at);
      // The last row may lack a newline; taking the end of the text instead keeps it from being
      // lost. Blank lines are skipped, as they would otherwise become rows with only a batch.
      if (end == std::string::npos) end = motor.size();
      if (end > at) csv += std::string(batch) + "," + motor.substr(at, end - at) + "\n";
      at = end + 1;
    }
  r.dir.write("motors.csv", csv);
  auto p = r.dir.write("p.durvo",
                       "durvomatics data=motors;\n  by batch;\n  distribution lognormal;\n"
                       "  rplot time*status(0) = temp / relation=arrhenius sref=170 190;\nrun;\n");
  r.result = testing_support::run_durvo(
      {p.string(), "--data", r.dir.path().string(), "--out", (r.dir.path() / "out").string(), "--option", "DEVICE=SVG"});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_EQ(r.graphs(".svg").size(), 2u);
  // Both streams are joined so that the message is found whichever of them carries it.
  const std::string log = r.result.out + r.result.err;
  EXPECT_EQ(log.find("SREF= lies outside"), std::string::npos) << log;
}

TEST(FormatTickNumber, TrimmedTexts) {
  struct tick_case {
    double value;
    int32_t code;
    const char* text;
    int32_t decimals, code_after;
  } cases[] = {
      {0.25, 99, ".25", 2, 99}, {-0.5, 99, "-.5", 1, 99}, {0, 99, "0", 0, 99},
      {1e7, -1, "1E+07", 0, -1}, {-1e7, -1, "-1E+07", 0, -1}, {12.5, 99, "12.5", 1, 99},
      {1.25e-9, 99, "1.25E-09", 2, -2}, {1000, 99, "1000", 0, 99},
  };
  for (const tick_case& c : cases) {
    SCOPED_TRACE(c.text);
    plot_test::plot_case pc;
    char out[10];
    // decimals starts at -7, a value no case expects, so a call that failed to set it would be
    // noticed.
    int32_t decimals = -7, code = c.code;
    int32_t n = format_tick_number(out, c.value, &decimals, &code, 1);
    // The text is built from the returned length, so the test does not rely on a closing null in
    // the buffer.
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(decimals, c.decimals);
    EXPECT_EQ(code, c.code_after);
    if (c.value == 0.25) {
      // The code is both read and written by the call, so it is set again before the second one.
      // The last argument 0 keeps the zero before the point, which 1 drops.
      code = 99;
      n = format_tick_number(out, c.value, &decimals, &code, 0);
      EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "0.25");
    }
  }
}

}  // namespace
