// The table vocabulary of a distribution analysis: which tables and columns
// exist under which settings, their widths and their dynamic titles.
#include <map>
#include <string>
#include <vector>

#include "frame/output_writer.h"
#include "lifedist/analysis_tables.h"
#include "session.h"

namespace {

using dist_test::find_table;
using dist_test::step_case;
using host::output::column_type;

// Every defined table opened and closed once with no rows, so that the
// document records its columns.
std::map<std::string, const host::output::table_item*> record_tables(proc_context& ctx) {
  // Position in this list is the table's index in ctx.analysis.tables, so the names must stand in
  // the order of the table codes and number at least TABLE_COUNT. A new code placed in the middle
  // shifts each later name onto the wrong table.
  const char* names[] = {"Datsum", "ParmEst", "ParmOther", "Lagrange", "PctEst", "SurvEst",
                         "IterParms", "IterLRparm", "IterLRper", "ProbabilityEstimates", "TurnbullGrad",
                         "ConvergenceStatus"};
  std::map<std::string, const host::output::table_item*> out;
  for (int32_t i = 0; i < TABLE_COUNT; ++i) {
    output_object* t = ctx.analysis.tables[i].object;
    // A null object means the settings did not define the table. It gets no entry in the map,
    // which is why the tests can use count() and size() to ask what exists.
    if (t == nullptr) continue;
    output_object* h = nullptr;
    EXPECT_EQ(output_begin_table(ctx.output_manager, t, "x", &h), 0);
    EXPECT_EQ(output_end_table(ctx.output_manager, h), 0);
    out[names[i]] = find_table(names[i]);
  }
  return out;
}

// Names come back in column order, and the vectors are compared element by element, so a column
// that is moved fails a test just as a missing one does.
std::vector<std::string> column_names(const host::output::table_item* t) {
  std::vector<std::string> v;
  for (const auto& c : t->columns) v.push_back(c.name);
  return v;
}

using names = std::vector<std::string>;

TEST(AnalysisTables, MaximumLikelihoodWithoutGroups) {
  step_case c;
  c.ctx.flags.lrcl = 1;
  // Alpha is the error probability: 100 * (1 - 0.1) gives the 90% that title3 of ParmEst shows
  // below.
  c.ctx.alpha = 0.1;
  define_analysis_tables(&c.ctx);
  auto t = record_tables(c.ctx);
  // The size is taken before the subscripts below, because t["..."] on an absent name inserts a
  // null entry and would raise the count.
  EXPECT_EQ(t.size(), 5u) << "Datsum, ParmEst, ParmOther, PctEst, ConvergenceStatus";
  // Stops the test here if the table is absent; the subscript further down would otherwise yield a
  // null pointer and dereference it.
  ASSERT_TRUE(t.count("ConvergenceStatus"));
  EXPECT_EQ(column_names(t["Datsum"]), (names{"Description", "Value"}));
  EXPECT_EQ(t["Datsum"]->columns[0].length, 31) << "\"Number of Right-Censored Values\" whole";
  EXPECT_EQ(column_names(t["ParmEst"]), (names{"Parameter", "Estimate", "Stderr", "Lower", "Upper"}));
  EXPECT_EQ(t["ParmEst"]->columns[0].length, 11) << "the widest parameter label";
  EXPECT_EQ(t["ParmEst"]->columns[3].dyn, (host::output::dynamics{{"spans", "Lower"}, {"spane", "Upper"}}));
  EXPECT_EQ(t["ParmEst"]->dyn, (host::output::dynamics{{"title1", "Parameter Estimates for the Weibull Distribution"},
                                                      {"title2", "Likelihood Ratio"},
                                                      {"title3", "with 90% Confidence Limits"}}));
  EXPECT_EQ(column_names(t["PctEst"]), (names{"Pct", "Estimate", "Stderr", "Lower", "Upper"}));
  // Second entry of the dynamics, the counterpart of title2 in ParmEst. With lrcl alone the two
  // tables differ: likelihood-ratio limits for the parameters, normal ones for the percentiles.
  EXPECT_EQ(t["PctEst"]->dyn[1].second, "Normal") << "Wald limits of the percentiles without LRCLPER";
  EXPECT_EQ(column_names(t["ConvergenceStatus"]), (names{"Reason", "Status"}));
  EXPECT_EQ(t["ConvergenceStatus"]->columns[0].type, column_type::text);
  EXPECT_EQ(t["ConvergenceStatus"]->columns[1].type, column_type::i32);
  EXPECT_FALSE(t.count("SurvEst") || t.count("Lagrange") || t.count("ProbabilityEstimates") || t.count("IterParms"));
}

TEST(AnalysisTables, LeastSquaresHasNoIntervalsAndNoConvergenceTable) {
  step_case c;
  // Replaces the fit method of the step before the tables are defined. Without standard errors and
  // limits both estimate tables shrink to two columns.
  c.ctx.fit_method_code = FIT_LSYX;
  define_analysis_tables(&c.ctx);
  auto t = record_tables(c.ctx);
  EXPECT_EQ(column_names(t["ParmEst"]), (names{"Parameter", "Estimate"}));
  EXPECT_EQ(column_names(t["PctEst"]), (names{"Pct", "Estimate"}));
  EXPECT_FALSE(t.count("ConvergenceStatus"));
}

// Group widths of one and two group variables; the Label column of a step in
// which another statement is labelled holds blanks.
TEST(AnalysisTables, GroupAndLabelColumns) {
  // The expected widths fit a minimum of 10 and one extra character between two variables: 12 + 1
  // = 13, 5 + 1 = 6 raised to 10, while a single variable gives 12 unchanged and 3 raised to 10.
  struct width_case {
    int32_t layout, widest, width;
  };
  for (const width_case& w : {width_case{LAYOUT_TWO_VARIABLES, 12, 13}, width_case{LAYOUT_TWO_VARIABLES, 5, 10},
                              width_case{LAYOUT_ONE_VARIABLE, 12, 12}, width_case{LAYOUT_ONE_VARIABLE, 3, 10}}) {
    // A fresh step for each case, so that the tables recorded for one width are not found again
    // under the next.
    step_case c;
    c.ctx.layout = w.layout;
    c.ctx.widest_group_label = w.widest;
    c.ctx.statement_label_given = 1;  // by another statement of the step
    define_analysis_tables(&c.ctx);
    auto t = record_tables(c.ctx);
    for (const auto& [name, table] : t) {
      SCOPED_TRACE(name);
      const names cols = column_names(table);
      // This table carries the Label but no Group column, so it is compared whole and leaves the
      // loop before the Group checks.
      if (name == "ConvergenceStatus") {
        EXPECT_EQ(cols, (names{"Reason", "Status", "Label"}));
        continue;
      }
      // Guards the index below: size() - 2 is unsigned and would wrap to a huge number for a table
      // of fewer than two columns.
      ASSERT_GE(cols.size(), 2u);
      EXPECT_EQ(cols[cols.size() - 2], "Group");
      EXPECT_EQ(table->columns[cols.size() - 2].length, w.width);
      EXPECT_EQ(cols.back(), "Label");
    }
    // The explicit count reads exactly eight characters and does not depend on a terminating null
    // in the label field.
    EXPECT_EQ(std::string(c.ctx.analysis.label, 8), "        ");
  }
}

TEST(AnalysisTables, OptionalTablesFollowTheirOptions) {
  step_case c;
  const double times[] = {100, 200};
  c.ctx.axes.survival_times = times;
  c.ctx.axes.survival_time_count = 2;
  // Three iteration tables follow from these flags together: IterParms for the fit, IterLRparm for
  // the limits of lrcl and IterLRper for those of lrclper.
  c.ctx.flags.itprint = c.ctx.flags.lrcl = c.ctx.flags.lrclper = 1;
  c.ctx.flags.fixed_under_mle = 1;
  c.ctx.flags.ppout = 1;
  // The first test gets PctEst without touching this flag, so the table is on until the option
  // clears it.
  c.ctx.flags.percentile_output = 0;  // NOPCTILE
  c.ctx.response_form = RESPONSE_CENSORED;
  c.ctx.plotting_position_code = 5;  // Nelson-Aalen
  define_analysis_tables(&c.ctx);
  auto t = record_tables(c.ctx);
  EXPECT_FALSE(t.count("PctEst"));
  EXPECT_EQ(column_names(t["SurvEst"]), (names{"Life", "CDF", "Clower", "Cupper", "Durvom", "Rlower", "Rupper"}));
  EXPECT_EQ(t["SurvEst"]->dyn.size(), 2u);
  EXPECT_EQ(column_names(t["Lagrange"]), (names{"Parameter", "Chisq", "Pval"}));
  EXPECT_EQ(column_names(t["IterParms"]), (names{"Iter", "Ridge", "Loglike", "EV Location", "EV Scale"}));
  // Columns from index 3 on are named after the distribution's parameters and share the template
  // "Value", so their number and headings can vary with the model.
  EXPECT_EQ(t["IterParms"]->columns[3].column_template, "Value");
  EXPECT_EQ(column_names(t["IterLRparm"]), (names{"Parameter", "Iter", "Loglike", "EV Location", "EV Scale"}));
  EXPECT_EQ(t["IterLRparm"]->dyn[0].second, "Likelihood-Ratio Parameter Limits: Iterations");
  EXPECT_EQ(t["IterLRper"]->dyn[0].second, "Likelihood-Ratio Percentile Limits: Iterations");
  EXPECT_EQ(column_names(t["ProbabilityEstimates"]),
            (names{"Lifetime", "Prob", "stderr", "cumhaz", "cumhazsd", "Lower", "Upper"}));
  EXPECT_FALSE(t.count("TurnbullGrad")) << "not an interval response";
}

TEST(AnalysisTables, IntervalResponseAndCombinedFailureModes) {
  step_case c;
  // Five characters, the trailing blank included, plus the null. The context keeps a pointer to
  // this local array, so it has to stay alive while the tables are defined and recorded.
  char mode_buffer[6] = "wear ";
  c.ctx.fmode.variable_count = 1;
  c.ctx.fmode.mode = FMODE_COMBINE;
  c.ctx.fmode.buffer = mode_buffer;
  c.ctx.fmode.widest_length = 5;
  c.ctx.flags.ppout = c.ctx.flags.itprintem = 1;
  c.ctx.response_form = RESPONSE_INTERVAL;
  define_analysis_tables(&c.ctx);
  auto t = record_tables(c.ctx);
  EXPECT_EQ(t["Datsum"]->columns[0].length, 39);
  EXPECT_EQ(column_names(t["ParmEst"]), (names{"Parameter", "Estimate", "Stderr", "Lower", "Upper", "Mode"}));
  // The Mode column takes its width from widest_length, here 5, and stands after the limits.
  EXPECT_EQ(t["ParmEst"]->columns[5].length, 5);
  // A title0 goes ahead of the title1 that opens the dynamics in the first test, so code that
  // finds titles by position must allow for the shift.
  EXPECT_EQ(t["ParmEst"]->dyn.front().first, "title0");
  EXPECT_EQ(column_names(t["ProbabilityEstimates"]),
            (names{"Lifelower", "Lifeupper", "Prob", "Lower", "Upper", "Stderr"}));
  EXPECT_EQ(column_names(t["TurnbullGrad"]), (names{"Left", "Right", "Prob", "Grad", "Mult"}));
}

}  // namespace
