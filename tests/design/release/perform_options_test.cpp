/*
 * Checks how read_perform_options turns a chain of statement nodes and the session's system
 * options into one perform_options. SetUp pins THREADS to 1 and CPUCOUNT to 6, so any other value
 * in a result must come from a statement, the host's processor count or a test that resets an
 * option. The tests link fake statements through node.next, read from the head of the chain, and
 * then compare the result and the number of 210/1300 log lines.
 */
#include "design/perform_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "frame/host/ufile.h"
#include "frame/step/step_fixture.h"
#include "support/module_host.h"

namespace {

using step_testing::fake_statement;

class PerformOptions : public ::testing::Test {
 protected:
  testing_support::module_host host;
  fake_statement first{"PERFORM", 4};
  fake_statement other{"MODEL", 4};
  fake_statement last{"perform", 4};

  void SetUp() override {
    host::options& o = host.session().opts();
    ASSERT_EQ(o.set("THREADS", "1"), "");
    ASSERT_EQ(o.set("CPUCOUNT", "6"), "");
  }
  // hardware_concurrency may return 0 when the count is unknown, so the expected value never falls
  // below 1.
  int32_t host_cpus() const { return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())); }
  // The prefix ends in a blank, so a longer message number such as 210/13001 is not counted.
  int repeated_messages() const {
    const auto lines = host.log_lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.rfind("210/1300 ", 0) == 0; }));
  }
};

TEST_F(PerformOptions, WithoutAStatementTheSystemOptionsStand) {
  perform_options out{};
  // The chain holds a MODEL node alone, so the reader reaches its end without a match and leaves
  // statement null.
  other.node.next = nullptr;
  read_perform_options(&other.node, &out);
  EXPECT_EQ(out.statement, nullptr);
  EXPECT_EQ(out.threads, 1);
  EXPECT_EQ(out.cpucount, 6);
  EXPECT_EQ(out.host_cpus, host_cpus());
  for (uint8_t s : out.switches) EXPECT_EQ(s, 0);
  EXPECT_EQ(repeated_messages(), 0);
}

TEST_F(PerformOptions, StatementFlagsSetThreadsCountAndSwitches) {
  struct flag_case {
    std::vector<int> flags;
    double cpucount_option;  // < 0: not given
    uint8_t threads;
    int32_t cpucount;  // -1: the host's count
    std::vector<uint8_t> switches;
  };
  // Flag 3 outranks 4, 4 outranks 5, and each outranks the number: with 12 given, {3, 4, 5} yields
  // 1, {4, 5} yields 1024 and {5} the host's count. Flag 6 sets switches 0 and 2, and adding 7
  // takes switch 2 away again.
  const std::vector<flag_case> cases = {
      {{2}, -1, 0, 6, {0, 0, 0, 0, 0}},
      {{1, 2}, -1, 0, 6, {0, 0, 0, 0, 0}},  // off wins
      {{}, 3.9, 1, 3, {0, 0, 0, 0, 0}},     // the option, truncated
      {{3, 4, 5}, 12, 1, 1, {0, 0, 0, 0, 0}},
      {{4, 5}, 12, 1, 1024, {0, 0, 0, 0, 0}},
      {{5}, 12, 1, -1, {0, 0, 0, 0, 0}},
      {{6}, -1, 1, 6, {1, 0, 1, 0, 0}},
      {{6, 7}, -1, 1, 6, {1, 0, 0, 0, 0}},
      {{8, 9, 10}, -1, 1, 6, {0, 1, 0, 1, 1}},
  };
  for (const flag_case& c : cases) {
    // A fresh statement for each case keeps flags from carrying over to the next.
    fake_statement s{"PERFORM", 4};
    for (int k : c.flags) hostabi::set_statement_flag(&s.node, k);
    if (c.cpucount_option >= 0) s.number(1, c.cpucount_option);
    perform_options out{};
    read_perform_options(&s.node, &out);
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
    EXPECT_EQ(out.statement, &s.node);
    EXPECT_EQ(out.threads, c.threads);
    EXPECT_EQ(out.cpucount, c.cpucount < 0 ? host_cpus() : c.cpucount);
    EXPECT_EQ(std::vector<uint8_t>(out.switches, out.switches + 5), c.switches);
  }
  // THREADS off in the system options is turned on by the statement.
  ASSERT_EQ(host.session().opts().set("THREADS", "0"), "");
  fake_statement on{"PERFORM", 4};
  hostabi::set_statement_flag(&on.node, 1);
  perform_options out{};
  read_perform_options(&on.node, &out);
  EXPECT_EQ(out.threads, 1);
  EXPECT_EQ(repeated_messages(), 0);
}

// The chain runs PERFORM, MODEL, perform: names match without regard to case, and the node between
// them is passed over.
TEST_F(PerformOptions, OnlyTheLastOfTwoStatementsCountsAndIsNoted) {
  first.node.next = &other.node;
  other.node.next = &last.node;
  // Had this flag counted, cpucount would be 1 instead of the system's 6.
  hostabi::set_statement_flag(&first.node, 3);
  hostabi::set_statement_flag(&last.node, 2);
  perform_options out{};
  read_perform_options(&first.node, &out);
  EXPECT_EQ(out.statement, &last.node);
  EXPECT_EQ(out.threads, 0);
  EXPECT_EQ(out.cpucount, 6);  // the first statement's flag is ignored
  EXPECT_EQ(repeated_messages(), 1);
}

}  // namespace
