// The end of a step as the host sees it, in this process: device graphics
// that a plot statement needed are terminated once, and a problem there is
// logged with 510/10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/gfx.h"
#include "support/step_in_process.h"

namespace {

int g_terminations = 0;
int32_t g_answer = 0;
int32_t counting_terminate() {
  ++g_terminations;
  return g_answer;
}

std::vector<std::string> run_step(const std::string& statement, int32_t answer) {
  testing_support::step_setup setup;
  setup.patch = [&](host_interface* iface) {
    iface->vectors[hostabi::HV_GFX][hostabi::GFX_TERMINATE] = reinterpret_cast<void*>(counting_terminate);
    g_terminations = 0;
    g_answer = answer;
  };
  const std::string fans = testing_support::read_file(DURVO_SOURCE_DIR "/examples/data/fans.csv");
  return testing_support::run_step_in_process({{"fans", fans}}, "durvomatics data=fans;\n  " + statement + "\nrun;\n",
                                              setup)
      .log;
}

bool logged(const std::vector<std::string>& log, const std::string& code) {
  for (const std::string& l : log)
    if (l.rfind(code + " ", 0) == 0) return true;
  return false;
}

TEST(StepEnd, DeviceGraphicsAreTerminatedOnceAndAProblemIsReported) {
  const struct {
    const char* statement;
    int32_t answer;
    int terminations;
    bool reported;
  } cases[] = {
      {"probplot hours*status(0);", 0, 1, false},
      {"probplot hours*status(0);", 1, 1, true},
      {"analyze hours*status(0);", 1, 0, false},  // no plot: nothing was opened
  };
  for (const auto& c : cases) {
    const std::vector<std::string> log = run_step(c.statement, c.answer);
    EXPECT_EQ(g_terminations, c.terminations) << c.statement << " " << c.answer;
    EXPECT_EQ(logged(log, "510/10"), c.reported) << c.statement << " " << c.answer;
  }
}

}  // namespace
