// The plot and ANALYZE option readers on hand-made statement nodes: what they
// install in the proc_context, and every refusal with its message and result.
#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "frame/host/ufile.h"
#include "frame/step/option_readers.h"
#include "lifedist/plotting_positions.h"
#include "lifedist/std_quantiles.h"
#include "frame/plot_layout.h"
#include "plots/draw/relation_transforms.h"
#include "frame/step/step_fixture.h"

namespace {

using step_testing::step_fixture;

// Fixture for both readers: it builds the statement by hand, so no binding and no pass over the
// data comes before a reader call. The using declarations make the inherited members public,
// because the table lambdas are outside the class and reach them through a Readers&. Options,
// flags and context stay in place between calls, so a second plot() in a test sees all that was
// set before it.
class Readers : public step_fixture {
 public:
  using step_fixture::analysis;
  using step_fixture::ctx;
  using step_fixture::var;
  // An option slot keeps a bare pointer into one of these buffers, so they have to live as long as
  // the test. A push_back on a deque leaves the existing elements where they are, so adding a list
  // does not disturb an earlier one.
  std::deque<std::vector<double>> numbers;
  std::deque<std::vector<char>> texts;

  void SetUp() override {
    step_fixture::SetUp();
    // The first row has c=1 and the second c=0, so with the censor value 0 that prepare() gives,
    // one row is a failure and one is censored. Only s holds text; the relation plot refusals
    // depend on that.
    open("y,c,g,h,k,s\n10,1,1,1,1,a\n20,0,2,2,1,b\n");
  }
  void keyword(const char* k) {
    // Cleared first, and the copy stops one byte short of the field, so a shorter keyword leaves
    // no rest of the old one and the field still ends in a null.
    std::memset(analysis.node.keyword, 0, sizeof analysis.node.keyword);
    std::strncpy(analysis.node.keyword, k, sizeof analysis.node.keyword - 1);
  }
  void flag(int k) { hostabi::set_statement_flag(&analysis.node, k); }
  void set(int id, double v) { analysis.number(id, v); }
  // Gives an option as a list of numbers: given is 3, count is the number of values and list
  // points at the stored copy. A second call for the same id points the slot at the new list and
  // leaves the old buffer unused.
  void list(int id, std::vector<double> v) {
    numbers.push_back(std::move(v));
    option_slot& s = analysis.slots[static_cast<size_t>(id)];
    s.given = 3;
    s.value.count = static_cast<int32_t>(numbers.back().size());
    s.list = numbers.back().data();
  }
  // Packs the labels into cells of kReferenceLabelWidth bytes, filled up with nulls, so each label
  // has to fit its cell. One label is passed as a plain string, with given 2 and count its length
  // ("warranty" gives 8); several are passed as a list, with given 3 and count the number of
  // labels ("median", "B10" gives 2).
  void labels(int id, std::vector<std::string> v) {
    option_slot& s = analysis.slots[static_cast<size_t>(id)];
    std::vector<char> buf(v.size() * kReferenceLabelWidth, '\0');
    for (size_t i = 0; i < v.size(); ++i) std::memcpy(buf.data() + i * kReferenceLabelWidth, v[i].data(), v[i].size());
    texts.push_back(std::move(buf));
    s.given = v.size() == 1 ? 2 : 3;
    s.value.count = v.size() == 1 ? static_cast<int32_t>(v[0].size()) : static_cast<int32_t>(v.size());
    s.list = texts.back().data();
  }
  // Response y*c(0) with the group variables given, bound; the distribution code set.
  void prepare(int dist, std::vector<const char*> groups = {}, int form = RESPONSE_CENSORED) {
    analysis.variables(1, {var("y")});
    if (form == RESPONSE_CENSORED || form == RESPONSE_EVENTS || form == RESPONSE_INTERVAL)
      analysis.variables(2, {var("c")});
    // The censor value goes in as a list of one, so an observation with c=0 is censored.
    if (form == RESPONSE_CENSORED) list(3, {0});
    set(4, form);
    if (!groups.empty()) {
      std::vector<int32_t> g;
      for (const char* n : groups) g.push_back(var(n));
      analysis.variables(5, g);
    }
    attach();
    // The context outlives a table row, so failure mode settings made by the row before have to
    // go.
    ctx.fmode = fmode_settings{};
    ctx.dist_code = dist;
  }
  // The context the readers need: the data set, the statement and the pools.
  void attach() {
    // Links the chain from the step record to the PROC statement to the analysis statement. The
    // addresses stay valid when a test assigns a new fake_statement to analysis, since the object
    // itself is kept.
    record.head = &proc.node;
    proc.node.next = &analysis.node;
    ctx.input_data_set = ds;
    ctx.proc_statement = &proc.node;
    ctx.current_statement = &analysis.node;
    // The pools are made once for a context; later calls of prepare() in the same test keep using
    // them.
    if (ctx.statement_pool == nullptr) ctx.statement_pool = host_pool_create(8192, 8192, 4);
    if (ctx.by_group_pool == nullptr) ctx.by_group_pool = host_pool_create(8192, 8192, 4);
  }
  int32_t plot() { return read_plot_statement_options(&ctx); }
  int32_t analyze() { return read_analyze_statement_options(&ctx); }
  // Numbers of the messages of group 510, oldest first, over the whole session. The log is never
  // cleared here, so a test that loops notes the size before a call and looks only at what came
  // after it.
  std::vector<int> messages() {
    std::vector<int> out;
    for (const auto& e : host.session().log_entries())
      if (e.group == 510) out.push_back(static_cast<int>(e.number));
    return out;
  }
  // Reads a fixed-width text field of n bytes that may be padded with blanks and may fill its
  // width without a null; strnlen keeps the read inside the field.
  static std::string field(const char* f, size_t n) {
    std::string s(f, strnlen(f, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<double> percents() { return {ctx.axes.percents, ctx.axes.percents + ctx.axes.percent_count}; }
  plot_layout& layout() { return *ctx.plot_layout_record; }
};

TEST_F(Readers, EachDistributionInstallsItsCallbacksLabelsAndScale) {
  struct row {
    int code;
    std_quantile_fn quantile;
    family_value_fn family;
    const char* name;
    const char* labels[2];
    int log_natural, log_base10, widest;
  };
  const row rows[] = {
      {0, normal_std_quantile, normal_family_value, "Normal", {"Location", "Scale"}, 0, 0, 8},
      {1, normal_std_quantile, normal_family_value, "Lognormal", {"Location", "Scale"}, 1, 0, 8},
      {2, sev_std_quantile, extreme_value_family_value, "Weibull", {"EV Location", "EV Scale"}, 1, 0, 13},
      {3, ev_std_quantile, extreme_value_family_value, "Extreme Value", {"Location", "Scale"}, 0, 0, 8},
      {4, sev_std_quantile, extreme_value_family_value, "Exponential", {"EV Location", "EV Scale"}, 1, 0, 17},
      {6, logistic_std_quantile, logistic_family_value, "Logistic", {"Location", "Scale"}, 0, 0, 8},
      {7, logistic_std_quantile, logistic_family_value, "Log-Logistic", {"Location", "Scale"}, 1, 0, 8},
      {11, normal_std_quantile, normal_family_value, "Lognormal", {"Location", "Scale"}, 0, 1, 8},
  };
  // Prepared once, with only dist_code changed between rows, so each pass also shows that the
  // reader resets what the row before installed: log_natural has to go from 1 back to 0 between
  // Weibull and Extreme Value.
  prepare(0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    ctx.dist_code = r.code;
    ASSERT_EQ(plot(), 0);
    EXPECT_EQ(ctx.distribution.std_quantile, r.quantile);
    EXPECT_EQ(ctx.distribution.family_value, r.family);
    EXPECT_EQ(field(ctx.distribution_name, 16), r.name);
    EXPECT_EQ(field(ctx.distribution.parameter_label[0], 16), r.labels[0]);
    EXPECT_EQ(field(ctx.distribution.parameter_label[1], 16), r.labels[1]);
    // This width is not just that of the longer label: "EV Location" has 11 characters, while the
    // Weibull row expects 13 and the exponential row 17.
    EXPECT_EQ(ctx.distribution.widest_label, r.widest);
    EXPECT_EQ(ctx.log_natural, r.log_natural);
    EXPECT_EQ(ctx.log_base10, r.log_base10);
    EXPECT_EQ(ctx.fit_method_code, FIT_MLE);
    EXPECT_EQ(field(ctx.fit_method_name, 40), "Maximum Likelihood");
    EXPECT_EQ(ctx.distribution.plotting_position, ppos_modified_kaplan_meier);
    // Linear ticks depend on the natural log alone. The base 10 lognormal has log_natural 0 and so
    // expects them too.
    EXPECT_EQ(ctx.flags.linear_ticks, r.log_natural == 0);
  }
  EXPECT_TRUE(messages().empty());
}

// PSTABLE= of 0 or 1 has no finite standardized quantile: refused, not used.
TEST_F(Readers, PstableOutsideTheOpenUnitIntervalIsRefused) {
  for (double p : {0.0, 1.0, 0.3}) {
    SCOPED_TRACE(p);
    analysis = step_testing::fake_statement("PROBPLOT", 130);
    // Taken before the call so that a 5901 left by the row before is not found again.
    const size_t before = messages().size();
    prepare(2);
    set(45, p);
    // A refused PSTABLE= does not end the statement: the result is still 0 and the criterion is
    // left as NaN.
    ASSERT_EQ(plot(), 0);
    const std::vector<int> all = messages();
    const bool refused = std::find(all.begin() + static_cast<long>(before), all.end(), 5901) != all.end();
    EXPECT_EQ(refused, p != 0.3);
    if (p == 0.3)
      EXPECT_EQ(ctx.criteria.pstable, 0.3);
    else
      EXPECT_TRUE(std::isnan(ctx.criteria.pstable));
    // The same context is prepared again for the next value, so what this statement holds is
    // released first.
    release_group_stores(&ctx);
  }
}

TEST_F(Readers, FixedParametersAndTheSwitchToAllFixed) {
  struct row {
    int dist;
    std::vector<std::pair<int, double>> values;
    std::vector<int> flags;
    int fit;
    // The first two characters stand for location and scale: C is a parameter held fixed, 1 one
    // that is free. C11 thus fixes the location and leaves the scale to be estimated.
    const char* status;
    double location, scale;
    std::vector<int> warnings;
  };
  // In the second Weibull row option 6 and SCALE= both ask for the location; SCALE= wins, giving
  // ln 100 and warning 158. An exponential is a Weibull with shape 1, so its shape of 3 is dropped
  // with warning 157 and the scale held at 1. The normal distribution takes no shape: warning 159,
  // and nothing is fixed.
  const row rows[] = {
      // Weibull SCALE=100 SHAPE=2: location ln 100, scale 1/2, both fixed.
      {2, {{7, 100}, {8, 2}}, {}, FIT_ALL_FIXED, "CC1", std::log(100.0), 0.5, {}},
      {2, {{6, 1}, {7, 100}}, {}, FIT_MLE, "C11", std::log(100.0), 0, {158}},
      {4, {{7, 5}, {8, 3}}, {}, FIT_ALL_FIXED, "CC1", std::log(5.0), 1, {157}},
      {1, {{6, 2}, {7, 3}}, {}, FIT_ALL_FIXED, "CC1", 2, 3, {}},
      {1, {{6, 2}, {7, 3}}, {42}, FIT_MLE, "C11", 2, 3, {}},  // SCINIT: a start value
      {0, {{8, 3}}, {}, FIT_MLE, "111", 0, 0, {159}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.dist);
    analysis = step_testing::fake_statement("PROBPLOT", 130);
    size_t before = messages().size();
    prepare(r.dist);
    // Option values go in before the flags, but both are in place before the reader runs, so the
    // order between them does not matter.
    for (auto [id, v] : r.values) set(id, v);
    for (int k : r.flags) flag(k);
    ASSERT_EQ(plot(), 0);
    EXPECT_EQ(ctx.fit_method_code, r.fit);
    EXPECT_EQ(std::string(ctx.parameters.status), r.status);
    EXPECT_NEAR(ctx.parameters.value[0], r.location, 1e-15);
    EXPECT_NEAR(ctx.parameters.value[1], r.scale, 1e-15);
    std::vector<int> all = messages();
    // The whole list of new messages is compared, so an extra warning fails the row just as a
    // missing one does.
    EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), r.warnings);
    // The normal row ends with FIT_MLE but has no fixed parameter, so the flag cannot be told from
    // the fit method there.
    if (r.dist != 0) {
      EXPECT_EQ(ctx.flags.fixed_under_mle, r.fit == FIT_MLE);
    }
    // With both parameters fixed nothing is estimated, so there is no sampling error to draw
    // confidence curves from.
    if (r.fit == FIT_ALL_FIXED) {
      EXPECT_EQ(field(ctx.fit_method_name, 40), "All Parameters Fixed");
      EXPECT_TRUE(ctx.flags.no_confidence_curves);
    }
    release_group_stores(&ctx);
  }
}

TEST_F(Readers, DefaultPercentListAndItsBounds) {
  prepare(2);
  ASSERT_EQ(plot(), 0);
  // The list ascends, and the layout fields checked below are indexes into it, not percents.
  const std::vector<double> defaults = {1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 0.001, 0.01, 0.1,
                                        0.2,   0.5,  1,    2,    5,    10,   20,   30,    40,   50,
                                        60,    70,   80,   90,   95,   99,   99.9, 99.99, 99.999, 99.9999};
  EXPECT_EQ(percents(), defaults);
  EXPECT_EQ(layout().first_shown_percent, 9);   // 0.1 percent
  EXPECT_EQ(layout().last_shown_percent, 24);   // 95
  EXPECT_EQ(layout().first_estimate_percent, 9);
  EXPECT_EQ(layout().last_estimate_percent, 26);  // 99.9

  set(58, 3);
  set(57, 97);
  ASSERT_EQ(plot(), 0);
  // A bound overwrites the nearest default beyond it, so the list keeps its length and order. A
  // lower bound of 3 lies between 2 and 5 and takes the place of 2 at index 13; an upper bound of
  // 97 lies between 95 and 99 and takes the place of 99 at index 25.
  EXPECT_EQ(ctx.axes.percents[13], 3);  // replaces 2
  EXPECT_EQ(layout().first_shown_percent, 13);
  EXPECT_EQ(ctx.axes.percents[25], 97);  // replaces 99
  EXPECT_EQ(layout().last_shown_percent, 25);

  set(58, 120);  // outside (0, 100): ignored
  set(57, 50);
  ASSERT_EQ(plot(), 0);
  // The flag was left set by the lower bound of 3 in the call before, so a bound that is ignored
  // also has to clear it.
  EXPECT_FALSE(ctx.axes.percent_lower_given);
  // This is the whole log of the test, so the two earlier calls gave no message.
  EXPECT_EQ(messages(), std::vector<int>{900});
}

TEST_F(Readers, PercentListWithItsEndsAndRefusals) {
  prepare(2);
  list(11, {1, 10, 50, 90, 99});
  flag(34);  // MPGRID goes off with an own list
  ASSERT_EQ(plot(), 0);
  // The reader puts 0 and 100 around the five given values, making room for a bound outside them.
  // The shown range still covers only the given ones, from index 1 to 5.
  EXPECT_EQ(percents(), (std::vector<double>{0, 1, 10, 50, 90, 99, 100}));
  EXPECT_EQ(layout().first_shown_percent, 1);
  EXPECT_EQ(layout().last_shown_percent, 5);
  EXPECT_FALSE(ctx.flags.mpgrid);

  set(58, 0.5);  // below the first value: entry 0
  set(57, 95);   // inside: replaces 99
  ASSERT_EQ(plot(), 0);
  // 0.5 is below the first given value, so it takes the added entry 0 and the shown range now
  // starts there. 95 lies between 90 and 99 and takes the place of 99; the added 100 stays.
  EXPECT_EQ(percents(), (std::vector<double>{0.5, 1, 10, 50, 90, 95, 100}));
  EXPECT_EQ(layout().first_shown_percent, 0);
  EXPECT_EQ(layout().first_estimate_percent, 0);
  EXPECT_EQ(layout().last_shown_percent, 5);

  struct bad {
    std::vector<double> values;
    int message;
  };
  // A list for a plot has to ascend, hold at least two values and stay strictly between 0 and 100.
  // The last two rows show that neither end is allowed in a given list, though the reader adds
  // both itself.
  for (const bad& b : {bad{{10, 5}, 160}, bad{{5}, 173}, bad{{0, 50}, 160}, bad{{50, 100}, 160}}) {
    list(11, b.values);
    size_t before = messages().size();
    EXPECT_EQ(plot(), 1);
    EXPECT_EQ(messages().back(), b.message);
    // One message for each refusal: the reader stops at the first fault it finds in the list.
    EXPECT_EQ(messages().size(), before + 1);
  }
}

TEST_F(Readers, ReferenceListsWithLabels) {
  prepare(2);
  list(36, {0.5, 0.9});
  labels(39, {"median", "B10"});
  list(32, {100});
  labels(35, {"warranty"});
  // Flags and options are numbered apart: flag 58 turns on horizontal_intersect, while option 58
  // is the lower percent bound in the tests above.
  flag(58);
  set(53, 7);  // HREFLABPOS outside 1 to 6
  ASSERT_EQ(plot(), 0);
  const reference_lines& r = ctx.references;
  ASSERT_EQ(r.vertical.count, 2);
  // The labels lie in cells of fixed width, so the second one starts one width after the first.
  EXPECT_STREQ(r.vertical.labels + kReferenceLabelWidth, "B10");
  ASSERT_EQ(r.horizontal.count, 1);
  EXPECT_STREQ(r.horizontal.labels, "warranty");
  EXPECT_TRUE(r.horizontal_intersect);
  // A position of 7 falls back to 1 with message 187, and the statement goes on.
  EXPECT_EQ(r.horizontal_label_position, 1);
  EXPECT_EQ(messages(), std::vector<int>{187});

  labels(39, {"one"});  // one label for two values: the list is dropped
  set(53, 2);
  ASSERT_EQ(plot(), 0);
  EXPECT_EQ(ctx.references.vertical.count, 0);
  // The 187 is from the first call. The mismatch adds 42 and 43, and the new position 2 is in
  // range and adds nothing.
  EXPECT_EQ(messages(), (std::vector<int>{187, 42, 43}));

  // PREF= replaces both screen lists: the HREF= line is lost without an LREF=.
  list(127, {50});
  ASSERT_EQ(plot(), 0);
  EXPECT_EQ(ctx.references.horizontal.count, 0);
  ASSERT_EQ(ctx.references.vertical.count, 1);
  EXPECT_EQ(ctx.references.vertical.values[0], 50);
  flag(19);  // ROTATE: PREF= goes along the bottom
  ASSERT_EQ(plot(), 0);
  ASSERT_EQ(ctx.references.horizontal.count, 1);
  // The same PREF= value has moved from the vertical to the horizontal list; nothing but the flag
  // changed.
  EXPECT_EQ(ctx.references.horizontal.values[0], 50);
}

TEST_F(Readers, PanelGridByGroupLayout) {
  struct row {
    std::vector<const char*> groups;
    double rows, columns;  // 0: not given
    int want_rows, want_columns, top, side;
    std::vector<int> warnings;
  };
  // Without groups both options are ignored with a warning. One group variable makes a single row
  // or column of panels: a given number of columns lays it along the top, otherwise it runs down
  // the side, and 3x2, where neither is 1, falls back to 2x1 with three warnings. Two group
  // variables use both directions; if just one number is given, the other becomes 2 with a
  // warning.
  const row table[] = {
      {{}, 0, 0, 1, 1, 0, 0, {}},
      {{}, 2, 3, 1, 1, 0, 0, {29, 30}},
      {{"g"}, 0, 0, 2, 1, 0, 1, {}},
      {{"g"}, 0, 3, 1, 3, 1, 0, {}},
      {{"g"}, 3, 0, 3, 1, 0, 1, {}},
      {{"g"}, 1, 4, 1, 4, 1, 0, {}},
      {{"g"}, 3, 1, 3, 1, 0, 1, {}},
      {{"g"}, 3, 2, 2, 1, 0, 1, {31, 32, 33}},
      {{"g", "h"}, 0, 0, 2, 2, 1, 1, {}},
      {{"g", "h"}, 0, 3, 2, 3, 1, 1, {32}},
      {{"g", "h"}, 3, 0, 3, 2, 1, 1, {33}},
      {{"g", "h"}, 3, 4, 3, 4, 1, 1, {}},
  };
  for (const row& r : table) {
    SCOPED_TRACE(std::to_string(r.groups.size()) + " " + std::to_string(r.rows) + "x" + std::to_string(r.columns));
    analysis = step_testing::fake_statement("PROBPLOT", 130);
    size_t before = messages().size();
    prepare(2, r.groups);
    // A 0 in the table means the option is left out. Passing it on would be a different case,
    // since a given value of 0 is refused.
    if (r.rows > 0) set(67, r.rows);
    if (r.columns > 0) set(68, r.columns);
    ASSERT_EQ(plot(), 0);
    EXPECT_EQ(ctx.panels.rows, r.want_rows);
    EXPECT_EQ(ctx.panels.columns, r.want_columns);
    EXPECT_EQ(ctx.panels.top_strip, r.top);
    EXPECT_EQ(ctx.panels.side_strip, r.side);
    std::vector<int> all = messages();
    EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), r.warnings);
    release_group_stores(&ctx);
  }
}

TEST_F(Readers, PlotRefusalsEndTheStatementAsSpecified) {
  struct row {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; they get the fixture
    // as their argument.
    void (*arrange)(Readers&);
    int result;
    int message;
  };
  // A shape of 1e-17 is positive and still refused, so the lower bound is not simply 0. The rows
  // for nrows and ncols add a group variable first, because without one these options only give
  // warnings. 1.5 passes the test for at least 1 and so gets 26, not 25.
  const row table[] = {
      {"gamma", [](Readers& t) { t.ctx.dist_code = 8; }, 1, 156},
      {"poisson", [](Readers& t) { t.ctx.dist_code = 9; }, 1, 526},
      {"confidence", [](Readers& t) { t.set(16, 1.5); }, 2000, 904},
      {"scale", [](Readers& t) { t.set(7, 0); }, 1, 11},
      {"shape", [](Readers& t) { t.set(8, 1e-17); }, 1, 12},
      {"weibayes without shape", [](Readers& t) { t.set(12, 6); }, 1, 503},
      {"weibayes huge shape", [](Readers& t) { t.set(12, 6), t.set(8, 800); }, 1, 903},
      {"readout without nenter", [](Readers& t) { t.flag(41); }, 2000, 85},
      {"events form", [](Readers& t) { t.set(4, RESPONSE_EVENTS); }, 2000, 150},
      {"fmode interval", [](Readers& t) { t.ctx.fmode.variable_count = 1, t.set(4, RESPONSE_INTERVAL); }, 2000, 71},
      {"fmode combine groups",
       [](Readers& t) {
         t.ctx.fmode.variable_count = 1, t.ctx.fmode.mode = FMODE_COMBINE;
         t.analysis.variables(5, {t.var("g")});
       },
       2000, 918},
      {"three groups", [](Readers& t) { t.analysis.variables(5, {t.var("g"), t.var("h"), t.var("k")}); }, 1, 506},
      {"log axis at zero", [](Readers& t) { t.set(60, 0); }, 2000, 170},
      {"nrows below 1", [](Readers& t) { t.analysis.variables(5, {t.var("g")}), t.set(67, 0); }, 1, 25},
      {"nrows not whole", [](Readers& t) { t.analysis.variables(5, {t.var("g")}), t.set(67, 1.5); }, 1, 26},
      {"ncols below 1", [](Readers& t) { t.analysis.variables(5, {t.var("g")}), t.set(68, -2); }, 1, 27},
      {"ncols not whole", [](Readers& t) { t.analysis.variables(5, {t.var("g")}), t.set(68, 2.5); }, 1, 28},
      {"model fit missing", [](Readers& t) { t.set(12, 8); }, 1, 162},
      {"regression without model", [](Readers& t) { t.set(12, 9); }, 1, 695},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    analysis = step_testing::fake_statement("PROBPLOT", 130);
    prepare(2);
    // Runs after prepare(), since several rows overwrite what it set, such as the response form,
    // the distribution code or the groups.
    r.arrange(*this);
    EXPECT_EQ(plot(), r.result);
    // back() on an empty vector is undefined, so a row without a message has to stop the test
    // here.
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), r.message);
    EXPECT_EQ(host.session().step_status(), 0);  // the step goes on
    release_group_stores(&ctx);
  }
}

TEST_F(Readers, RelationPlotSettings) {
  keyword("RPLOT");
  // A relation plot takes its stress from the group variable, here the numeric k.
  prepare(2, {"k"});
  set(71, 1);
  flag(38);  // PPLOT
  ASSERT_EQ(plot(), 0);
  const relation_settings& r = ctx.relation;
  EXPECT_EQ(ctx.plot_kind, PLOT_KIND_RPLOT);
  EXPECT_EQ(r.transform, relation_arrhenius);
  EXPECT_EQ(field(r.relation_name, 40), "Arrhenius");
  EXPECT_TRUE(r.stress_axis_wanted);
  EXPECT_EQ(ctx.panels.rows, 1);
  // The second column is there for PPLOT; the same plot without it has one column.
  EXPECT_EQ(ctx.panels.columns, 2);
  EXPECT_TRUE(ctx.flags.rotate && ctx.flags.overlay);
  EXPECT_TRUE(r.show_data_points);
  // No PLOTFIT= list was given, so the default is the single percent 50.
  ASSERT_EQ(r.plotfit_count, 1);
  EXPECT_EQ(r.plotfit_percents[0], 50);

  // Without PPLOT: one panel, no group legend; READOUT without PLOTDATA= switches PLOTFIT on.
  analysis = step_testing::fake_statement("RPLOT", 130);
  // The context is used again for the next statement, so the stores of the first are released
  // before prepare().
  release_group_stores(&ctx);
  prepare(2, {"k"});
  flag(41);
  // READOUT needs frequencies and NENTER counts, or the reader refuses it with 85. No binding runs
  // here, so the two counts in the context are set by hand.
  proc.variables(6, {var("g")});
  ctx.freq_count = ctx.nenter_count = 1;
  ASSERT_EQ(plot(), 0);
  EXPECT_EQ(ctx.panels.columns, 1);
  EXPECT_FALSE(ctx.flags.group_legend);
  EXPECT_TRUE(ctx.relation.plotfit);
  // Readout data do not show single points by default; the fitted percentiles are switched on in
  // their place.
  EXPECT_FALSE(ctx.relation.show_data_points);
  set(90, 1);  // PLOTDATA=DATA with READOUT
  EXPECT_EQ(plot(), 2000);
  EXPECT_EQ(messages().back(), 174);
}

TEST_F(Readers, RelationPlotRefusals) {
  keyword("RPLOT");
  prepare(2, {"k", "g"});
  EXPECT_EQ(plot(), 1);
  // One group variable is the limit for a relation plot, though the probability plots above take
  // two.
  EXPECT_EQ(messages().back(), 67);
  analysis = step_testing::fake_statement("RPLOT", 130);
  release_group_stores(&ctx);
  prepare(2, {"s"});
  EXPECT_EQ(plot(), 1);
  // The stress has to be a number, and s holds text.
  EXPECT_EQ(messages().back(), 68);

  // A PLOTFIT percent outside its range ends the whole step.
  analysis = step_testing::fake_statement("RPLOT", 130);
  release_group_stores(&ctx);
  prepare(2, {"k"});
  flag(14);
  // 50 is valid and 100 is not, so one bad value is enough to refuse the list.
  list(75, {50, 100});
  EXPECT_EQ(plot(), 1);
  EXPECT_EQ(messages().back(), 172);
  // Unlike the refusals in the table of plot statements, which leave the step status at 0, this
  // one sets it.
  EXPECT_EQ(host.session().step_status(), 1008);
}

TEST_F(Readers, LifetimeAxisBoundsAndTicks) {
  prepare(0);  // a linear lifetime axis
  list(50, {10, 20, 30});
  ASSERT_EQ(plot(), 0);
  // The tick count is one less than the number of values: 10, 20, 30 give 2. The first value
  // becomes the lower end and the last the upper end.
  EXPECT_EQ(ctx.axes.tick_count, 2);
  EXPECT_TRUE(ctx.axes.life_lower_given && ctx.axes.life_upper_given && ctx.axes.tick_count_given);
  EXPECT_EQ(ctx.axes.life_upper, 30);
  list(50, {5});
  ASSERT_EQ(plot(), 0);
  EXPECT_EQ(ctx.axes.life_lower, 5);
  // A single value gives only the lower end, so the tick count has nothing to be derived from and
  // is 4. The 30 of the call before must not remain as a given upper end.
  EXPECT_EQ(ctx.axes.tick_count, 4);
  EXPECT_FALSE(ctx.axes.life_upper_given);
  flag(35);  // MINORLOGGRID on a linear axis: a warning
  ASSERT_EQ(plot(), 0);
  EXPECT_EQ(messages().back(), 192);

  // On a log axis LAXIS= is ignored; an absurd NTICK= is kept to what an axis can show.
  analysis = step_testing::fake_statement("PROBPLOT", 130);
  prepare(2);
  list(50, {10, 20});
  ASSERT_EQ(plot(), 0);
  EXPECT_EQ(messages().back(), 670);
  EXPECT_FALSE(ctx.axes.life_lower_given);
  // Takes the LAXIS= list out again, so the calls below are about the tick count and the separate
  // bounds alone.
  analysis.slots[50].given = 0;
  set(56, 1e12);
  ASSERT_EQ(plot(), 0);
  EXPECT_EQ(ctx.axes.tick_count, 100);
  set(59, 10);
  set(60, 20);  // upper below lower: both dropped
  ASSERT_EQ(plot(), 0);
  EXPECT_EQ(messages().back(), 73);
  // Which of the two is wrong cannot be told, so neither is kept; the statement still runs.
  EXPECT_FALSE(ctx.axes.life_lower_given || ctx.axes.life_upper_given);
}

TEST_F(Readers, RelationPlotStoreIsSortedByStressThenLifetime) {
  prepare(2);
  host_ufile_attributes attrs{};
  attrs.kind = hostabi::kUfileTemporary;
  ASSERT_EQ(host_ufile_create(&ctx.relation.row_store, &attrs), 0);
  // Without a frequency a row is stress, lifetime and one more value. The five rows below make 15
  // doubles, or 120 bytes.
  ctx.freq_count = 0;  // rows of 3 doubles
  const std::vector<double> rows = {80, 5, 0, 40, 9, 1, 80, 2, 2, 40, 1, 3, 60, 7, 4};
  ASSERT_EQ(host_ufile_write(ctx.relation.row_store, rows.data(), static_cast<int64_t>(rows.size() * 8)), 0);
  host_utility_file old = ctx.relation.row_store;
  ASSERT_EQ(sort_relation_plot_store(&ctx), 0);
  // The sort puts a new store in the context, so a handle copied before the call must not be used
  // after it.
  EXPECT_NE(ctx.relation.row_store, old);
  std::vector<double> back(rows.size());
  ASSERT_EQ(host_ufile_read(ctx.relation.row_store, back.data(), static_cast<int64_t>(back.size() * 8)), 0);
  // Equal stresses are ordered by lifetime: for 40 the lifetime 1 comes before 9, for 80 the 2
  // before 5. The third value moves with its row.
  EXPECT_EQ(back, (std::vector<double>{40, 1, 3, 40, 9, 1, 60, 7, 4, 80, 2, 2, 80, 5, 0}));
  // The sorted store belongs to the context and nothing else in this test releases it.
  host_ufile_close(ctx.relation.row_store, 1);
}

// Fixture for ANALYZE, which shares the statement builders but may also run without any response
// variable.
class AnalyzeReader : public Readers {
 public:
  void SetUp() override {
    Readers::SetUp();
    keyword("ANALYZE");
  }
  // No response: the counts are options.
  void counts(int dist, std::vector<std::pair<int, double>> values) {
    for (auto [id, v] : values) set(id, v);
    // Clears the response form, and since no variables are set either, the reader has to take the
    // counts from the options.
    analysis.slots[4].given = 0;
    ctx.dist_code = dist;
    attach();
  }
};

TEST_F(AnalyzeReader, CountsAsOptions) {
  counts(9, {{24, 3}, {22, 100}});
  ASSERT_EQ(analyze(), 0);
  EXPECT_TRUE(ctx.counts_from_options);
  EXPECT_EQ(ctx.layout, LAYOUT_ALL_DATA);
  EXPECT_EQ(ctx.counts.count, 3);
  EXPECT_EQ(ctx.counts.exposure, 100);
  EXPECT_EQ(field(ctx.distribution_name, 16), "Poisson");
  EXPECT_TRUE(messages().empty());

  struct row {
    int dist;
    std::vector<std::pair<int, double>> values;
    int message;
  };
  // In the last row 0 events are not more than 0 trials, yet it gets the same message: a binomial
  // needs at least one trial.
  const row bad[] = {
      {9, {{22, 5}}, 92},            // Poisson without COUNT=
      {10, {{24, 3}}, 93},           // binomial without the trials
      {9, {{24, 3}, {22, 0}}, 920},  // no exposure to divide by
      {9, {{24, 3}, {22, -1}}, 920},
      {9, {{24, -1}}, 921},
      {10, {{24, 5}, {21, 3}}, 922},  // more events than trials
      {10, {{24, 0}, {21, 0}}, 922},
  };
  for (const row& r : bad) {
    // A fresh statement for each row, or a count given by one row would still be there when the
    // next leaves it out.
    analysis = step_testing::fake_statement("ANALYZE", 130);
    counts(r.dist, r.values);
    EXPECT_EQ(analyze(), 1);
    EXPECT_EQ(messages().back(), r.message);
  }
  analysis = step_testing::fake_statement("ANALYZE", 130);
  // No exposure is given here and the statement runs, while an exposure given as 0 is refused
  // above.
  counts(9, {{24, 3}, {21, 10}});
  EXPECT_EQ(analyze(), 0);
  EXPECT_EQ(messages().back(), 91);  // trials ignored, the statement runs
}

TEST_F(AnalyzeReader, ResponseStatements) {
  // A y(t) response with the Poisson code gets the count analysis whatever FITTYPE= says.
  prepare(9, {}, RESPONSE_EVENTS);
  set(12, 7);
  ASSERT_EQ(analyze(), 0);
  // The form of the data decides: the method asked for with option 12 is replaced without a
  // refusal.
  EXPECT_EQ(ctx.fit_method_code, FIT_COUNTS);
  EXPECT_EQ(ctx.plot_kind, PLOT_KIND_ANALYZE);

  // PCTLIST= is used whole; SCALE= gets the plot statements' bound.
  analysis = step_testing::fake_statement("ANALYZE", 130);
  release_group_stores(&ctx);
  prepare(2);
  list(11, {5, 50, 95});
  ASSERT_EQ(analyze(), 0);
  // No 0 and 100 are added here as they are for a plot, so the estimate range covers indexes 0 to
  // 2.
  EXPECT_EQ(percents(), (std::vector<double>{5, 50, 95}));
  EXPECT_EQ(layout().first_estimate_percent, 0);
  EXPECT_EQ(layout().last_estimate_percent, 2);
  set(7, 0);
  EXPECT_EQ(analyze(), 1);
  EXPECT_EQ(messages().back(), 11);
  set(7, -3);
  EXPECT_EQ(analyze(), 1);

  // WEIBAYES without CONF= takes 0.95.
  analysis = step_testing::fake_statement("ANALYZE", 130);
  release_group_stores(&ctx);
  prepare(2);
  set(12, 6);
  set(8, 2);
  ASSERT_EQ(analyze(), 0);
  EXPECT_EQ(ctx.weibayes_confidence, 0.95);
  EXPECT_EQ(field(ctx.fit_method_name, 40), "Weibayes");
  set(27, 0.9);
  // A confidence that is given takes the place of the 0.95 the same statement had in the call
  // before.
  ASSERT_EQ(analyze(), 0);
  EXPECT_EQ(ctx.weibayes_confidence, 0.9);
}

TEST_F(AnalyzeReader, Refusals) {
  struct row {
    const char* what;
    int dist, form;
    void (*arrange)(AnalyzeReader&);
    int result, message;
  };
  // Each row has to get past the checks made before its own. The Poisson readout row uses the
  // events form, or it could be refused for its form instead. The list 50, 50 shows that equal
  // percents are refused, so the values have to rise strictly.
  const row table[] = {
      {"gamma", 8, RESPONSE_CENSORED, [](AnalyzeReader&) {}, 1, 156},
      {"confidence", 2, RESPONSE_CENSORED, [](AnalyzeReader& t) { t.set(16, 0); }, 2000, 904},
      {"poisson readout", 9, RESPONSE_EVENTS, [](AnalyzeReader& t) { t.flag(41); }, 2000, 665},
      {"poisson form", 9, RESPONSE_CENSORED, [](AnalyzeReader&) {}, 2000, 175},
      {"binomial form", 10, RESPONSE_SINGLE, [](AnalyzeReader&) {}, 2000, 176},
      {"events for weibull", 2, RESPONSE_EVENTS, [](AnalyzeReader&) {}, 2000, 150},
      {"readout", 2, RESPONSE_CENSORED, [](AnalyzeReader& t) { t.flag(41); }, 2000, 85},
      {"pctlist", 2, RESPONSE_CENSORED, [](AnalyzeReader& t) { t.list(11, {50, 50}); }, 1, 160},
      {"three groups", 2, RESPONSE_CENSORED,
       [](AnalyzeReader& t) { t.analysis.variables(5, {t.var("g"), t.var("h"), t.var("k")}); }, 1, 506},
      {"weibayes readout", 2, RESPONSE_CENSORED,
       [](AnalyzeReader& t) {
         t.set(12, 6), t.set(8, 2), t.flag(41);
         // With both counts set READOUT is complete and is not refused with 85, so the reader gets
         // as far as the Weibayes check.
         t.ctx.freq_count = t.ctx.nenter_count = 1;
       },
       1, 504},
      {"model two groups", 2, RESPONSE_CENSORED,
       [](AnalyzeReader& t) { t.set(12, 8), t.analysis.variables(5, {t.var("g"), t.var("h")}); }, 1, 697},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    analysis = step_testing::fake_statement("ANALYZE", 130);
    prepare(r.dist, {}, r.form);
    r.arrange(*this);
    // The lambda changes only the statement, so the number of group variables, 3 for g, h, k, is
    // carried into the context by hand.
    if (analysis.slots[5].given) ctx.layout = analysis.slots[5].value.count;
    EXPECT_EQ(analyze(), r.result);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), r.message);
    release_group_stores(&ctx);
  }
}

}  // namespace
