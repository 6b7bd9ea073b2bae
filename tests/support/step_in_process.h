// One procedure step run in this process as durvo runs it, so that a test can
// put its own routines in slots of the host interface and watch or fail the
// calls the module makes.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/step/entry.h"
#include "host/core/session.h"
#include "host/kernel/runner.h"
#include "host/output/document.h"
#include "support/module_host.h"
#include "support/run_durvo.h"

namespace testing_support {

struct step_result {
  int32_t status = 0;
  std::vector<std::string> log;  // "group/number text"
  int logged_count(const std::string& code) const {
    int n = 0;
    for (const std::string& l : log) n += l.rfind(code + " ", 0) == 0 ? 1 : 0;
    return n;
  }
  bool logged(const std::string& code) const { return logged_count(code) > 0; }
};

struct step_setup {
  std::vector<std::string> options;               // host options, NAME[=VALUE]
  std::function<void(host_interface*)> patch;     // on the fresh interface, before the step
  std::function<void(step_result&)> before_end;   // after the step, while its output is held
};

// `data`: member name -> CSV text, in WORK.
inline step_result run_step_in_process(const std::map<std::string, std::string>& data, const std::string& step,
                                       const step_setup& setup = {}) {
  module_host host;
  scratch_dir dir;
  for (const auto& [member, csv] : data) dir.write(member + ".csv", csv);
  host::output::reset_document();
  host::session& s = host.session();
  s.settings().libraries = {{"WORK", dir.path().string()}};
  s.settings().out_dir = (dir.path() / "out").string();
  for (const std::string& o : setup.options) EXPECT_EQ(s.opts().set(o), "") << o;
  host::install_data_set_resolver();
  if (setup.patch) setup.patch(host.iface());
  host::step_info info;
  info.index = 1;
  info.text = step;
  info.first_line = 1;
  info.program_path = "p.durvo";
  s.begin_step(info);
  procedure_main(nullptr, nullptr, nullptr, nullptr);
  step_result r;
  r.status = s.step_status();
  r.log = host.log_lines();
  if (setup.before_end) setup.before_end(r);
  s.finish_step();
  return r;
}

}  // namespace testing_support
