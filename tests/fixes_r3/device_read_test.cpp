// A probability plot drawn on the device when a store read ends early: the
// step runs in this process with the host's utility-file read replaced by one
// that reports end of data on request.
#include <gtest/gtest.h>

#include <sstream>

#include "abi/core.h"
#include "abi/ufile.h"
#include "frame/entry.h"
#include "host/core/session.h"
#include "host/kernel/runner.h"
#include "host/output/document.h"
#include "support/module_host.h"
#include "support/run_durvo.h"

namespace {

// More lifetimes than one block of rows, so the censored marks are read back
// from the group's row store after the fit.
std::string many_lifetimes() {
  std::ostringstream csv;
  csv << "t,status\n";
  for (int i = 1; i <= 160; ++i) csv << 20 + 7 * i + (i % 5) * 3 << ',' << (i % 3 == 0 ? 0 : 1) << '\n';
  return csv.str();
}

int g_fail_at = 0;  // the read (from 1) that ends early; 0: none
int g_calls = 0;
hostabi::fn_ufile_read g_read = nullptr;

int32_t read_ending(host_utility_file h, void* buffer, int64_t bytes) {
  if (++g_calls == g_fail_at) return static_cast<int32_t>(0x80000801u);  // this host's end of data
  return g_read(h, buffer, bytes);
}

struct step_run {
  int32_t status = 0;
  int graphs = 0;  // graphs of the document
  std::vector<std::string> log;
};

int count_graphs(const std::vector<std::unique_ptr<host::output::item>>& items) {
  int n = 0;
  for (const auto& it : items) {
    if (std::holds_alternative<host::output::graph_item>(it->content)) ++n;
    if (const auto* g = std::get_if<host::output::group_item>(&it->content)) n += count_graphs(g->items);
  }
  return n;
}

step_run run_probplot() {
  testing_support::module_host host;
  testing_support::scratch_dir dir;
  dir.write("r.csv", many_lifetimes());
  host::output::reset_document();
  host::session& s = host.session();
  s.settings().libraries = {{"WORK", dir.path().string()}};
  s.settings().out_dir = (dir.path() / "out").string();
  host::install_data_set_resolver();
  void*& slot = host.iface()->vectors[hostabi::HV_UFILE][hostabi::UFILE_READ];
  g_read = reinterpret_cast<hostabi::fn_ufile_read>(slot);
  slot = reinterpret_cast<void*>(read_ending);
  g_calls = 0;
  host::step_info info;
  info.index = 1;
  info.text = "durvomatics data=r;\n  distribution weibull;\n  probplot t*status(0);\nrun;\n";
  info.first_line = 1;
  info.program_path = "p.durvo";
  s.begin_step(info);
  procedure_main(nullptr, nullptr, nullptr, nullptr);
  step_run r;
  r.status = s.step_status();
  r.log = host.log_lines();
  for (const auto& st : host::output::current_document().steps) r.graphs += count_graphs(st->items);
  s.finish_step();
  return r;
}

// The censored marks are the plot's last reads: a short one fails the step
// rather than drawing the block's zeros. The device has no way to take back
// the graph begun, which keeps what was drawn before the read.
TEST(DeviceProbabilityPlot, StoreReadEndingEarlyFailsTheStep) {
  g_fail_at = 0;
  const step_run whole = run_probplot();
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(whole.graphs, 1);
  ASSERT_GT(g_calls, 0);
  g_fail_at = g_calls;
  const step_run failed = run_probplot();
  EXPECT_EQ(failed.status, 1020);
  bool logged = false;
  for (const std::string& l : failed.log) logged = logged || l.rfind("510/22 ", 0) == 0;
  EXPECT_TRUE(logged);
}

}  // namespace
