// The MCF and probability template graphs when a host service fails under
// them: a step run in this process, with one host routine replaced by one
// that fails on request.
#include <gtest/gtest.h>

#include <sstream>

#include "abi/core.h"
#include "abi/ufile.h"
#include "support/step_in_process.h"

namespace {

// Enough units that the estimate records spill to the group's utility store
// (blocks of 200), so the graph reads them back from it.
std::string many_units() {
  std::ostringstream csv;
  csv << "unit,t,status\n";
  for (int u = 1; u <= 150; ++u) csv << u << ',' << u << ",1\n" << u << ',' << u + 200 << ",1\n" << u << ',' << u + 400 << ",0\n";
  return csv.str();
}

// Two batches of units, each spilling to its own store.
std::string grouped_units() {
  std::ostringstream csv;
  csv << "unit,t,status,batch\n";
  for (int u = 1; u <= 200; ++u) {
    const char b = u % 2 == 0 ? 'a' : 'b';
    csv << u << ',' << u << ",1," << b << '\n' << u << ',' << u + 200 << ",1," << b << '\n' << u << ',' << u + 400 << ",0," << b << '\n';
  }
  return csv.str();
}

// More lifetimes than one block of rows, so the censored marks of a
// probability plot are read back from the group's row store after the fit.
std::string many_lifetimes() {
  std::ostringstream csv;
  csv << "t,status\n";
  for (int i = 1; i <= 160; ++i) csv << 20 + 7 * i + (i % 5) * 3 << ',' << (i % 3 == 0 ? 0 : 1) << '\n';
  return csv.str();
}

// The call (counted from 1) that fails; 0: none. `calls` counts them all.
int g_fail_at = 0;
int g_calls = 0;
hostabi::fn_ufile_read g_read = nullptr;
hostabi::fn_pool_create g_create = nullptr;

int32_t read_failing(host_utility_file h, void* buffer, int64_t bytes) {
  if (++g_calls == g_fail_at) return static_cast<int32_t>(0x80000801u);  // end of data
  return g_read(h, buffer, bytes);
}
host_pool* create_failing(uint64_t first, uint64_t growth, uint32_t flags) {
  if (++g_calls == g_fail_at) return nullptr;
  return g_create(first, growth, flags);
}

struct step_run {
  int32_t status = 0;
  int graphs = 0;
  int tables = 0;
  int page_groups = 0;  // output groups of plot pages
  std::vector<std::string> log;
  bool logged(const std::string& code) const {
    for (const std::string& l : log)
      if (l.rfind(code + " ", 0) == 0) return true;
    return false;
  }
};

void count_items(const std::vector<std::unique_ptr<host::output::item>>& items, step_run& r) {
  for (const auto& it : items) {
    if (std::holds_alternative<host::output::graph_item>(it->content)) ++r.graphs;
    if (const auto* t = std::get_if<host::output::table_item>(&it->content); t != nullptr && t->shown) ++r.tables;
    if (const auto* g = std::get_if<host::output::group_item>(&it->content)) {
      if (g->name == "Mean Cumulative Function Plots") ++r.page_groups;
      count_items(g->items, r);
    }
  }
}

// Runs one plot step with template graphics on (else on the device); `patch`
// replaces a routine. `head` holds the statements before the plot.
step_run run_step(const std::string& plot, void (*patch)(host_interface*), const std::string& csv = many_units(),
                  const std::string& head = "unitid unit;", bool templates = true) {
  step_run r;
  testing_support::step_setup setup;
  if (templates) setup.options = {"TEMPLATEGRAPHICS"};
  setup.patch = [&](host_interface* iface) {
    patch(iface);
    g_calls = 0;
  };
  setup.before_end = [&](testing_support::step_result& step) {
    r.status = step.status;
    r.log = step.log;
    for (const auto& st : host::output::current_document().steps) count_items(st->items, r);
  };
  testing_support::run_step_in_process({{"r", csv}}, "durvomatics data=r;\n  " + head + "\n  " + plot + "\nrun;\n",
                                       setup);
  return r;
}

void patch_read(host_interface* iface) {
  void*& slot = iface->vectors[hostabi::HV_UFILE][hostabi::UFILE_READ];
  g_read = reinterpret_cast<hostabi::fn_ufile_read>(slot);
  slot = reinterpret_cast<void*>(read_failing);
}
void patch_create(host_interface* iface) {
  void*& slot = iface->vectors[hostabi::HV_CORE][hostabi::CORE_POOL_CREATE];
  g_create = reinterpret_cast<hostabi::fn_pool_create>(slot);
  slot = reinterpret_cast<void*>(create_failing);
}

// The graph's calls are the step's last of their kind: failing the last one
// fails the graph and nothing before it.
TEST(McfTemplateFailures, StoreReadAndAnalysisPool) {
  struct {
    const char* what;
    void (*patch)(host_interface*);
    const char* message;
    int32_t status;
    const char* plot;
    std::string csv;
    int page_groups;  // of the whole run
  } cases[] = {
      {"store read", patch_read, "510/22", 1020, "mcfplot t*status(0) / interpolate=step;", many_units(), 0},
      {"analysis pool", patch_create, "510/6", 1016, "mcfplot t*status(0) / interpolate=step;", many_units(), 0},
      // On panels the read fails the last group's rows: no page, no group of pages.
      {"store read on panels", patch_read, "510/22", 1020, "mcfplot t*status(0) = batch / nrows=1 ncols=1;",
       grouped_units(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_fail_at = 0;
    step_run whole = run_step(c.plot, c.patch, c.csv);
    ASSERT_EQ(whole.status, 0);
    ASSERT_GE(whole.graphs, 1);
    ASSERT_EQ(whole.page_groups, c.page_groups);
    const int calls = g_calls;
    ASSERT_GT(calls, 0);

    g_fail_at = calls;
    step_run failed = run_step(c.plot, c.patch, c.csv);
    EXPECT_EQ(failed.status, c.status);
    EXPECT_TRUE(failed.logged(c.message));
    EXPECT_EQ(failed.graphs, 0);  // no partial graph
    EXPECT_EQ(failed.page_groups, 0);
    EXPECT_EQ(failed.tables, whole.tables);  // the estimates were written before the graph
  }
}

// A Weibull plot step run whole, then again with its last store read failed.
struct last_read_runs {
  step_run whole;
  int reads = 0;  // store reads of the whole run
  step_run failed;
};
last_read_runs whole_then_last_read_failed(const std::string& plot, const std::string& csv, bool templates) {
  last_read_runs r;
  g_fail_at = 0;
  r.whole = run_step(plot, patch_read, csv, "distribution weibull;", templates);
  r.reads = g_calls;
  g_fail_at = g_calls;
  r.failed = run_step(plot, patch_read, csv, "distribution weibull;", templates);
  return r;
}

// A probability plot's censored marks are its last reads: failing the last
// one fails the step rather than drawing the block's zeros. From the template
// no graph is drawn from part of its rows; the device cannot take back the
// graph it began, which keeps what was drawn before the read.
TEST(ProbTemplateFailures, RowStoreReadFailsTheStep) {
  for (const bool templates : {true, false}) {
    SCOPED_TRACE(templates ? "template" : "device");
    const last_read_runs r = whole_then_last_read_failed("probplot t*status(0);", many_lifetimes(), templates);
    ASSERT_EQ(r.whole.status, 0);
    ASSERT_EQ(r.whole.graphs, 1);
    ASSERT_GT(r.reads, 0);
    EXPECT_EQ(r.failed.status, 1020);
    EXPECT_TRUE(r.failed.logged("510/22"));
    if (templates) {
      EXPECT_EQ(r.failed.graphs, 0);
    }
    EXPECT_EQ(r.failed.tables, r.whole.tables);
  }
}

// The relation panel reads every level's rows back from the store last: a
// read that ends early fails the step as in the probability plot.
TEST(RelationPlotFailures, RowStoreReadFailsTheStep) {
  std::ostringstream csv;
  csv << "t,status,s\n";
  for (int i = 1; i <= 320; ++i) csv << 20 + 7 * (i % 160) + (i % 5) * 3 << ',' << (i % 3 == 0 ? 0 : 1) << ',' << (i <= 160 ? 100 : 150) << '\n';
  const last_read_runs r = whole_then_last_read_failed("rplot t*status(0) = s / relation=arrhenius;", csv.str(), false);
  ASSERT_EQ(r.whole.status, 0);
  ASSERT_EQ(r.whole.graphs, 1);
  ASSERT_GT(r.reads, 0);
  EXPECT_EQ(r.failed.status, 1020);
  EXPECT_TRUE(r.failed.logged("510/22"));
}

}  // namespace
