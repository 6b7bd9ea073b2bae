// The installed fonts' metrics, loaded ahead on a thread of their own or by
// the first measure: each way in a fresh process, where nothing is loaded yet.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/graphics/metrics.h"

namespace hg = host::graphics;

namespace {

const std::vector<std::pair<hg::font_face, std::string>>& cases() {
  static const std::vector<std::pair<hg::font_face, std::string>> c = {
      {{}, "0"},
      {{}, "Probability plot"},
      {{"DejaVu Sans", true, false}, "Weibull fit, 95% limits"},
      {{"DejaVu Serif", false, true}, "\xC3\x85ngstr\xC3\xB6m \xC2\xB5s"},
      {{"DejaVu Sans Mono", true, true}, "1234.5678"},
      {{}, ""},
  };
  return c;
}

enum class way { on_demand, ahead, ahead_then_exit };

// The advances measured in a child process (nothing when it did not end
// well), which leaves through exit(), so that its static objects go as at the
// end of a run.
std::vector<double> measured_in_child(way w, int& status) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (w != way::on_demand) hg::load_fonts_ahead();
    if (w == way::ahead) hg::load_fonts_ahead();  // a second call starts nothing more
    if (w != way::ahead_then_exit)
      for (const auto& [face, text] : cases()) {
        const double a = hg::current_metrics().advance(face, text);
        if (::write(fds[1], &a, sizeof a) != static_cast<ssize_t>(sizeof a)) std::_Exit(3);
      }
    ::close(fds[1]);
    std::exit(0);
  }
  ::close(fds[1]);
  std::vector<double> got;
  double a = 0;
  while (::read(fds[0], &a, sizeof a) == static_cast<ssize_t>(sizeof a)) got.push_back(a);
  ::close(fds[0]);
  status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return got;
}

TEST(FontsLoadedAhead, MeasureAsFontsLoadedByTheFirstMeasure) {
  int status = 0;
  const std::vector<double> on_demand = measured_in_child(way::on_demand, status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(on_demand.size(), cases().size());
  for (size_t i = 0; i + 1 < on_demand.size(); ++i) EXPECT_GT(on_demand[i], 0.0) << cases()[i].second;
  EXPECT_EQ(on_demand.back(), 0.0);
  const std::vector<double> ahead = measured_in_child(way::ahead, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ahead, on_demand);
}

TEST(FontsLoadedAhead, ARunThatEndsWhileTheyLoadEndsWell) {
  for (int turn = 0; turn < 3; ++turn) {
    int status = 0;
    EXPECT_TRUE(measured_in_child(way::ahead_then_exit, status).empty());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

}  // namespace
