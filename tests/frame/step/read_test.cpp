/*
 * Runs small CSV data sets through the step's reading pass and checks the counts, stored rows and
 * group order it leaves in the proc_context. The usual course is to open the data, name variables
 * on the statements, bind them, set the response form and censoring in the context, and then call
 * read_group_observations. Group tests go on to order_groups and then build_group_levels, each
 * working on what the call before left in the context. Stored rows are compared through rows_of,
 * whether they stayed in memory or went to a utility file. Refusals are checked by their result
 * and the last log line.
 */
#include <cmath>
#include <string>
#include <vector>

#include "frame/host/ufile.h"
#include "host/data/utility_files.h"
#include "step_fixture.h"
#include "support/group_labels.h"

namespace {

using step_testing::fake_statement;
using step_testing::find_keyvalue;
using step_testing::find_table;
using step_testing::step_fixture;

class ReadObservations : public step_fixture {
 protected:
  // The context is given pointers to these two entries, so they are members of the fixture and
  // outlive the binding call.
  host_view* views_[2] = {};
  // Only the binding, as set-up does it, without moving to a BY group.
  int32_t bind_only() {
    record.head = &proc.node;
    proc.node.next = &analysis.node;
    ctx.input_data_set = ds;
    ctx.proc_statement = &proc.node;
    ctx.analysis_statement_count = 1;
    ctx.analysis_views = &views_[0];
    ctx.group_views = &views_[1];
    return bind_statement_variables(&ctx);
  }
};

TEST_F(ReadObservations, CensoredFormWithFrequencies) {
  open("y,c,f\n10,1,1\n20,0,2\n.,1,1\n30,1,0\n40,1,-1\n50,1,.\n");
  analysis.variables(1, {var("y")});
  analysis.variables(2, {var("c")});
  proc.variables(6, {var("f")});
  bind();
  static const double censor_values[] = {0};
  ctx.response_form = RESPONSE_CENSORED;
  ctx.censor_values = censor_values;
  ctx.censor_value_count = 1;
  ASSERT_EQ(read_group_observations(&ctx), 0);

  // A zero or negative frequency drops the observation without counting it as skipped.
  EXPECT_EQ(ctx.observations_read, 6);
  // Only the lifetimes 10 and 20 are used. Skipped are the missing lifetime and the missing
  // frequency; the rows with frequency 0 and -1 are in neither count, so used and skipped do not
  // add up to 6.
  EXPECT_EQ(ctx.observations_used, 2);
  EXPECT_EQ(ctx.observations_skipped, 2);
  // 1 + 2 + 1: the row with the missing lifetime is in this sum but not in frequency_used, which
  // is 1 + 2.
  EXPECT_EQ(ctx.frequency_read, 4);  // counted before the response is checked
  EXPECT_EQ(ctx.frequency_used, 3);
  group_record& g = ctx.all_data;
  EXPECT_EQ(g.failure_rows, 1);
  EXPECT_EQ(g.failure_frequency, 1);
  EXPECT_EQ(g.right_censored_frequency, 2);
  EXPECT_EQ(g.censored_rows, 1);
  EXPECT_EQ(g.total_frequency, 3);
  ASSERT_EQ(ctx.doubles_per_row, 3);
  // A row is lifetime, censoring flag and frequency; the flag is 0 for a failure and -1 for a
  // right-censored value.
  EXPECT_EQ(rows_of(&g), (std::vector<std::vector<double>>{{10, 0, 1}, {20, -1, 2}}));

  // The tables of the pass: four NObs rows with a FREQ variable, counts filled in.
  const auto* nobs = find_table("NObs");
  ASSERT_NE(nobs, nullptr);
  EXPECT_EQ(nobs->template_name, "JX.Durvomatics.NObs");
  ASSERT_EQ(nobs->rows.size(), 4u);
  ASSERT_EQ(nobs->columns.size(), 6u);  // no statement label: no StmtLabel column
  EXPECT_EQ(nobs->columns[2].name, "NObsRead");
  EXPECT_EQ(std::get<std::string>(nobs->rows[0][0]), "Number of Observations Read");
  // Columns 2 to 5 repeat all four totals on each row, while column 1 holds the one count that
  // belongs to the row.
  for (size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(std::get<double>(nobs->rows[r][2]), 6);
    EXPECT_EQ(std::get<double>(nobs->rows[r][3]), 2);
    EXPECT_EQ(std::get<double>(nobs->rows[r][4]), 4);
    EXPECT_EQ(std::get<double>(nobs->rows[r][5]), 3);
  }
  EXPECT_EQ(std::get<double>(nobs->rows[1][1]), 2);
  EXPECT_EQ(std::get<double>(nobs->rows[3][1]), 3);
  const auto* info = find_keyvalue("durinfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->template_name, "jx.durvomatics.info");
  ASSERT_GE(info->lines.size(), 4u);
  EXPECT_EQ(info->lines[0].label, "Input Data Set");
  EXPECT_EQ(std::get<std::string>(info->lines[0].value), "WORK.t");  // the member as it is named
  EXPECT_EQ(info->lines[1].label, "Variable");
  EXPECT_EQ(info->lines[2].label, "Censoring Variable");
  EXPECT_EQ(info->lines[3].label, "Frequency Variable");
}

// Where lifetimes are positive, a lower end at or below 0 is a failure by the
// upper end (left-censored); elsewhere it is the interval it says.
TEST_F(ReadObservations, IntervalEndsOnTheLogScale) {
  open("l,r\n5,5\n.,5\n5,.\n6,5\n3,4\n.,.\n0,2\n-1,3\n0,0\n");
  analysis.variables(1, {var("l")});
  analysis.variables(2, {var("r")});
  bind();
  ctx.response_form = RESPONSE_INTERVAL;
  ctx.log_natural = 1;
  ASSERT_EQ(read_group_observations(&ctx), 0);
  group_record& g = ctx.all_data;
  EXPECT_EQ(ctx.observations_used, 6);
  EXPECT_EQ(ctx.observations_skipped, 3);  // (6, 5), both missing, (0, 0)
  EXPECT_EQ(g.failure_rows, 1);
  // The three are (., 5), (0, 2) and (-1, 3); the last two have a lower end with no logarithm.
  // Their lower end is stored as missing and the upper one as its log.
  EXPECT_EQ(g.left_censored_frequency, 3);
  EXPECT_EQ(g.right_censored_frequency, 1);
  EXPECT_EQ(g.interval_censored_frequency, 1);
  auto rows = rows_of(&g);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (std::vector<double>{std::log(5.0), std::log(5.0)}));
  EXPECT_TRUE(std::isnan(rows[1][0]));
  EXPECT_EQ(rows[1][1], std::log(5.0));
  // A right-censored row has its upper end missing, the mirror image of a left-censored one.
  EXPECT_TRUE(std::isnan(rows[2][1]));
  EXPECT_EQ(rows[3], (std::vector<double>{std::log(3.0), std::log(4.0)}));
  EXPECT_TRUE(std::isnan(rows[4][0]) && std::isnan(rows[5][0]));
  EXPECT_EQ(rows[4][1], std::log(2.0));
  EXPECT_EQ(rows[5][1], std::log(3.0));

  // The same data are read again without logs, and the counts have to start afresh. (0, 0) is now
  // an exact failure, and (0, 2) and (-1, 3) join (3, 4) as intervals, so 7 rows are used.
  ctx.log_natural = 0;
  ASSERT_EQ(read_group_observations(&ctx), 0);
  EXPECT_EQ(ctx.observations_used, 7);  // not (6, 5) nor both missing
  EXPECT_EQ(ctx.all_data.left_censored_frequency, 1);
  EXPECT_EQ(ctx.all_data.interval_censored_frequency, 3);
  rows = rows_of(&ctx.all_data);
  EXPECT_EQ(rows[4], (std::vector<double>{0, 2}));
  EXPECT_EQ(rows[5], (std::vector<double>{-1, 3}));
}

TEST_F(ReadObservations, ExcludedFailureModesAreStoredAsCensored) {
  open("y,c,m\n10,0,A\n20,0,B\n30,1,B\n40,0,\n");
  analysis.variables(1, {var("y")});
  analysis.variables(2, {var("c")});
  fake_statement fmode("FMODE", 20);
  fmode.variables(11, {var("m")});
  // Linked in before bind(), so the mode variable of this statement can be found when the chain is
  // walked.
  analysis.node.next = &fmode.node;
  bind();
  static const double censor_values[] = {1};
  testing_support::mode_list modes({"A"});
  ctx.response_form = RESPONSE_CENSORED;
  ctx.censor_values = censor_values;
  ctx.censor_value_count = 1;
  ctx.fmode.variable_count = 1;
  ctx.fmode.mode = FMODE_KEEP;
  modes.into(ctx.fmode);
  host_get_variable_info(ds, var("m"), &ctx.fmode.variable);
  ASSERT_EQ(read_group_observations(&ctx), 0);
  group_record& g = ctx.all_data;
  EXPECT_EQ(ctx.observations_skipped, 1);  // no mode
  EXPECT_EQ(g.failure_rows, 1);
  // The failure at 20 has mode B, which is not kept. It is counted here and not among the censored
  // rows, which hold only the lifetime 30 that the data mark as censored.
  EXPECT_EQ(g.excluded_failure_frequency, 1);
  EXPECT_EQ(g.censored_rows, 1);
  EXPECT_EQ(g.right_censored_frequency, 1);
  auto rows = rows_of(&g);
  ASSERT_EQ(rows.size(), 3u);
  // In the stored rows the excluded failure looks like any right-censored value, with the flag -1.
  EXPECT_EQ(rows[1], (std::vector<double>{20, -1}));
}

TEST_F(ReadObservations, RowsSpillToAUtilityFileAndReadBackEqual) {
  std::string csv = "g,y\n";
  // Enough rows to push group A out to a file, while B with its single row stays in memory, so
  // both kinds of storage are read back in one test.
  for (int i = 0; i < 250; ++i) csv += "A," + std::to_string(i + 1) + "\n";
  csv += "B,7\n";
  open(csv);
  analysis.variables(1, {var("y")});
  analysis.variables(5, {var("g")});
  bind();
  ctx.response_form = RESPONSE_SINGLE;
  ctx.order_kind[0] = ORDER_FORMATTED;
  ASSERT_EQ(read_group_observations(&ctx), 0);
  ASSERT_EQ(order_groups(&ctx), 0);
  ASSERT_EQ(group_names(), (std::vector<std::string>{"A", "B"}));
  group_record* a = ctx.group_list;
  group_record* b = next_group(a);
  EXPECT_NE(a->row_store, nullptr);
  EXPECT_EQ(b->row_store, nullptr);
  EXPECT_EQ(ctx.spilled, 1);
  auto rows = rows_of(a);
  ASSERT_EQ(rows.size(), 250u);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(rows[static_cast<size_t>(i)][0], i + 1);
  EXPECT_EQ(rows_of(b), (std::vector<std::vector<double>>{{7}}));
  EXPECT_EQ(host::data::open_utility_files(), 1u);
  release_group_stores(&ctx);
  // Releasing the stores closes the file, and the count shows that none is left open.
  EXPECT_EQ(host::data::open_utility_files(), 0u);
}

TEST_F(ReadObservations, RefusalsEndTheStatement) {
  open("g,h,k,y\na,b,c,1\n");
  analysis.variables(1, {var("y")});
  analysis.variables(5, {var("g"), var("h"), var("k")});
  // A third group variable is refused before any binding writes past the buffers.
  EXPECT_EQ(bind_only(), 1);
  EXPECT_EQ(host.log_lines().back(), "510/506 At most two group variables are allowed.");
}

TEST_F(ReadObservations, NoUsedObservation) {
  open("y\n.\n");
  analysis.variables(1, {var("y")});
  bind();
  // Binding succeeds; the refusal comes only after the pass, when its one observation turns out to
  // have no lifetime.
  ctx.response_form = RESPONSE_SINGLE;
  EXPECT_EQ(read_group_observations(&ctx), 1);
  EXPECT_EQ(host.log_lines().back(), "510/17 No valid observations are found for the analysis.");
}

TEST_F(ReadObservations, EachStatementStoresRowsOfItsOwnWidth) {
  open("y,c\n10,1\n20,0\n");
  analysis.variables(1, {var("y")});
  analysis.variables(2, {var("c")});
  bind();
  static const double censor_values[] = {0};
  ctx.doubles_per_row = 1;  // left by a single-value statement before this one
  ctx.response_form = RESPONSE_CENSORED;
  ctx.censor_values = censor_values;
  ctx.censor_value_count = 1;
  ASSERT_EQ(read_group_observations(&ctx), 0);
  // The reader works out the width anew: lifetime and flag without a frequency make 2. Keeping the
  // old 1 would break up the rows.
  ASSERT_EQ(ctx.doubles_per_row, 2);
  EXPECT_EQ(rows_of(&ctx.all_data), (std::vector<std::vector<double>>{{10, 0}, {20, -1}}));
}

TEST_F(ReadObservations, CountRowsOutOfRangeAreZeroedWhole) {
  struct cse {
    int32_t dist_code;
    std::vector<std::vector<double>> rows;
    double sum_y, sum_t;
  };
  // Poisson zeroes y < 0 or t <= 0; binomial also t < y.
  for (const cse& c : {cse{9, {{2, 5}, {0, 0}, {0, 0}, {7, 3}}, 9, 8}, cse{10, {{2, 5}, {0, 0}, {0, 0}, {0, 0}}, 2, 5}}) {
    SCOPED_TRACE(c.dist_code);
    open("y,t\n2,5\n-1,4\n3,0\n7,3\n");
    analysis.variables(1, {var("y")});
    analysis.variables(2, {var("t")});
    bind();
    ctx.response_form = RESPONSE_EVENTS;
    ctx.dist_code = c.dist_code;
    ASSERT_EQ(read_group_observations(&ctx), 0);
    // Out-of-range rows keep their place as zeros. (-1, 4) and (3, 0) are zeroed for both codes;
    // (7, 3) stays for the Poisson but not for the binomial, which cannot have 7 events in 3
    // trials.
    EXPECT_EQ(rows_of(&ctx.all_data), c.rows);
    // The sums are over the rows after zeroing: 2 + 7 events and 5 + 3 for the Poisson, only 2 and
    // 5 for the binomial.
    EXPECT_EQ(ctx.sum_events, c.sum_y);
    EXPECT_EQ(ctx.sum_trials, c.sum_t);
    release_group_stores(&ctx);
    // The stores are released before this, because a new context drops the pointers to them. The
    // next round binds again from the start.
    ctx = proc_context{};
  }
}

int32_t failing_fetch(host_view_fetcher*) { return hostabi::kStatusInvalidArgument; }

TEST_F(ReadObservations, AFailedFetchEndsTheStep) {
  open("y\n1\n2\n");
  analysis.variables(1, {var("y")});
  bind();
  ctx.response_form = RESPONSE_SINGLE;
  // Replaced after bind(), which sets up the view; the fetch then fails before the first
  // observation arrives, so the count below stays 0.
  ctx.analysis_views[0]->fetcher.routine = &failing_fetch;
  EXPECT_EQ(read_group_observations(&ctx), 1);
  EXPECT_EQ(host.log_lines().back(), "1/2147491842 An argument passed to the host is not valid.");
  // A host failure is passed on as the status of the step, not just as the result of the
  // statement.
  EXPECT_EQ(host.session().step_status(), hostabi::kStatusInvalidArgument);
  EXPECT_EQ(ctx.observations_read, 0);
}

TEST_F(ReadObservations, ARefusedBindingFailsTheStatement) {
  open("y\n1\n");
  analysis.variables(1, {99});  // no such variable: the host refuses the binding
  EXPECT_EQ(bind_only(), 1);
  EXPECT_EQ(host.log_lines().back(), "1/2147491842 An argument passed to the host is not valid.");
  EXPECT_NE(host.session().step_status(), 0);
}

// Runs the whole chain from the data to the ordered groups and returns their names, so each test
// is one data set and one kind of order.
class GroupOrder : public step_fixture {
 protected:
  std::vector<std::string> order(const std::string& csv, uint8_t kind, bool freq) {
    open(csv);
    analysis.variables(1, {var("y")});
    analysis.variables(5, {var("g")});
    if (freq) proc.variables(6, {var("f")});
    bind();
    ctx.response_form = RESPONSE_SINGLE;
    ctx.order_kind[0] = kind;
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_EQ(read_group_observations(&ctx), 0);
    EXPECT_EQ(order_groups(&ctx), 0);
    EXPECT_EQ(build_group_levels(&ctx), 0);
    return group_names();
  }
};

TEST_F(GroupOrder, InternalIsByTheValue) {
  // Formatted values are right-aligned, so a negative number sorts after a
  // positive one by its text.
  EXPECT_EQ(order("g,y\n3,1\n-5,1\n20,1\n", ORDER_INTERNAL, false), (std::vector<std::string>{"-5", "3", "20"}));
}

TEST_F(GroupOrder, FormattedIsByTheText) {
  // Right-aligned in equal width, 3 has the most leading blanks and so comes first; between -5 and
  // 20 the minus sign sorts before the digit 2.
  EXPECT_EQ(order("g,y\n3,1\n-5,1\n20,1\n", ORDER_FORMATTED, false), (std::vector<std::string>{"3", "-5", "20"}));
}

TEST_F(GroupOrder, FrequencyComparesTotalsThenFormattedRank) {
  // B's total 1.25 beats A's 1.0; C and D tie at 0.5 and keep their formatted order.
  EXPECT_EQ(order("g,y,f\nD,1,0.5\nA,1,1\nC,1,0.5\nB,1,0.75\nB,1,0.5\n", ORDER_FREQ, true),
            (std::vector<std::string>{"B", "A", "C", "D"}));
  // Groups are counted, not observations: B has two rows but is one group.
  EXPECT_EQ(ctx.plotted_group_count, 4);
  EXPECT_EQ(ctx.widest_group_label, 1);
}

TEST_F(GroupOrder, DataIsByFirstUsedObservation) {
  // x is second in the data, but its first row has no response. It counts from the fourth row,
  // after y in the third.
  EXPECT_EQ(order("g,y\nz,1\nx,.\ny,1\nx,1\nz,2\n", ORDER_DATA, false), (std::vector<std::string>{"z", "y", "x"}));
}

TEST_F(GroupOrder, TwoVariablesMakeAMatrixOfCells) {
  open("g,h,y\nA,x,1\nA,z,1\nB,y,1\nB,z,1\n");
  analysis.variables(1, {var("y")});
  analysis.variables(5, {var("g"), var("h")});
  bind();
  ctx.response_form = RESPONSE_SINGLE;
  ctx.order_kind[0] = ctx.order_kind[1] = ORDER_FORMATTED;
  ASSERT_EQ(read_group_observations(&ctx), 0);
  ASSERT_EQ(order_groups(&ctx), 0);
  ASSERT_EQ(build_group_levels(&ctx), 0);
  ASSERT_EQ(ctx.matrix_rows, 2);
  ASSERT_EQ(ctx.matrix_columns, 3);
  std::vector<std::string> columns;
  for (int j = 0; j < 3; ++j) columns.emplace_back(ctx.column_level_names[j], size_t(ctx.column_level_lengths[j]));
  // Columns come in the order the sorted groups first bring them: (A, x), (A, z), then (B, y). So
  // z stands before y although each variable is ordered by its text.
  EXPECT_EQ(columns, (std::vector<std::string>{"x", "z", "y"}));
  EXPECT_EQ(ctx.plotted_group_count, 4);
  // Cells lie row by row, so the index is the row times the 3 columns plus the column; a
  // combination without observations is a null pointer.
  EXPECT_NE(ctx.group_matrix[0 * 3 + 0], nullptr);  // A, x
  EXPECT_EQ(ctx.group_matrix[0 * 3 + 2], nullptr);  // A, y: no observations
  EXPECT_EQ(ctx.group_matrix[1 * 3 + 0], nullptr);  // B, x
  EXPECT_EQ(std::string(ctx.group_matrix[1 * 3 + 1]->formatted_value, 1), "z");
  // With two variables the one-character texts give a width of 2, where a single variable gave 1.
  EXPECT_EQ(ctx.widest_group_label, 2);
}

}  // namespace
