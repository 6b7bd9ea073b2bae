// A run that a signal ends leaves none of its temporary files (the durvo-XXXXXX
// folder of utility files, a staged .NAME.tmp-XXXXXX file) and ends by that
// signal; a run killed in a later step keeps the documents of the steps that
// ended; a write past the file-size limit is an error naming the file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/core/atomic_file.h"
#include "host/core/interrupts.h"
#include "host/data/temp_folder.h"
#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::scratch_dir;

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

// durvo started with its temporary folder under `tmp` and its stderr in a file;
// `file_limit` > 0 sets the largest file it may write.
pid_t start_durvo(const std::vector<std::string>& args, const fs::path& tmp, const fs::path& err,
                  rlim_t file_limit = 0) {
  pid_t pid = fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen(err.c_str(), "w", stderr) == nullptr)
      _exit(127);
    if (file_limit > 0) {
      struct rlimit limit {file_limit, file_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    alarm(120);
    testing_support::exec_durvo(args);
  }
  return pid;
}

TEST(Signals, AnInterruptedRunRemovesItsTemporaryFolderAndEndsByTheSignal) {
  // The first step puts its utility files on disk (UTILMEM=0), which makes the
  // folder; the second runs long enough to be stopped in.
  std::string repairs = "unit,day,status\n";
  for (int u = 0; u < 20; ++u)
    repairs += std::to_string(u) + ",10,1\n" + std::to_string(u) + "," + std::to_string(20 + u) + ",1\n" +
               std::to_string(u) + ",100,0\n";
  std::string groups = "g,hours,status\n";
  for (int g = 0; g < 400; ++g)
    for (int i = 1; i <= 40; ++i) groups += std::to_string(g) + "," + std::to_string(i * 37 % 500 + 1) + "," + std::to_string(i % 3 != 0) + "\n";
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    scratch_dir dir;
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    dir.write("repairs.csv", repairs);
    dir.write("groups.csv", groups);
    const fs::path p = dir.write("p.durvo",
                                 "durvomatics data=repairs;\n  unitid unit;\n  mcfplot day*status(0);\nrun;\n"
                                 "durvomatics data=groups;\n  by g;\n  probplot hours*status(0);\nrun;\n");
    const pid_t pid = start_durvo({p.string(), "--out", (dir.path() / "out").string(), "--option", "UTILMEM=0",
                                   "--option", "NOGRAPHICS"},
                                  tmp, dir.path() / "err");
    bool made = false;
    for (int i = 0; i < 3000 && !made; ++i) {
      made = !entries(tmp).empty();
      if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, made ? sig : SIGKILL);
    ASSERT_TRUE(made) << "no temporary folder was made";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << "\n" << read_file(dir.path() / "err");
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
    EXPECT_NE(read_file(dir.path() / "err").find(std::string("ERROR: durvo was stopped by ") +
                                                  (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                                                  "; the run's temporary files were removed."),
              std::string::npos)
        << read_file(dir.path() / "err");
  }
}

// A file staged under its temporary name and the temporary folder, as a
// signal finds them mid-write.
TEST(Signals, AStagedFileMidWriteIsRemoved) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    scratch_dir dir;
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    pid_t pid = fork();
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      if (std::freopen((dir.path() / "err").c_str(), "w", stderr) == nullptr) _exit(2);
      host::install_termination_handlers();
      host::staged_file f(dir.path() / "out.html");
      std::string error;
      if (host::data::temp_folder().empty() || !f.open(error) || !f.write("<html>half", error)) _exit(3);
      if (entries(dir.path()).size() != 3 || entries(tmp).size() != 1) _exit(4);  // err, tmp, the staged file
      raise(sig);
      _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    std::vector<std::string> left = entries(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"err", "tmp"}));
    EXPECT_EQ(entries(tmp), std::vector<std::string>{});
  }
}

// A run killed in a later step leaves the documents of the steps that ended
// whole: byte for byte those of a run of just those steps (the JSON's log then
// lacks only the notes of the end of the run).
TEST(Signals, AKilledRunLeavesTheDocumentsOfItsEndedSteps) {
  const std::string fans = read_file(DURVO_SOURCE_DIR "/examples/data/fans.csv");
  std::string groups = "g,hours,status\n";
  for (int g = 0; g < 4000; ++g)
    for (int i = 1; i <= 40; ++i) groups += std::to_string(g) + "," + std::to_string(i * 37 % 500 + 1) + "," + std::to_string(i % 3 != 0) + "\n";
  std::string ended;
  for (const char* dist : {"weibull", "lognormal", "normal"})
    ended += std::string("durvomatics data=fans;\n  distribution ") + dist + ";\n  analyze hours*status(0);\nrun;\n";
  const std::string long_step = "durvomatics data=groups;\n  by g;\n  probplot hours*status(0);\nrun;\n";
  struct run {
    scratch_dir dir;
    fs::path out() const { return dir.path() / "out"; }
    std::vector<std::string> args(const fs::path& p) const {
      return {p.string(), "--out", out().string(), "--json", (out() / "p.json").string(), "--listing",
              (out() / "p.lst").string(), "--option", "NOGRAPHICS"};
    }
  };
  run whole, killed;
  whole.dir.write("fans.csv", fans);
  ASSERT_EQ(testing_support::run_durvo(whole.args(whole.dir.write("p.durvo", ended))).exit_code, 0);
  killed.dir.write("fans.csv", fans);
  killed.dir.write("groups.csv", groups);
  const fs::path tmp = killed.dir.path() / "tmp";
  fs::create_directory(tmp);
  const pid_t pid = start_durvo(killed.args(killed.dir.write("p.durvo", ended + long_step)), tmp,
                                killed.dir.path() / "err");
  // The JSON is the last document written after a step.
  bool third = false;
  for (int i = 0; i < 6000 && !third; ++i) {
    third = read_file(killed.out() / "p.json").find("\"index\": 3") != std::string::npos;
    if (!third) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(third) << read_file(killed.dir.path() / "err");
  ASSERT_TRUE(WIFSIGNALED(status)) << "the long step ended before it was stopped";
  EXPECT_EQ(read_file(killed.out() / "p.html"), read_file(whole.out() / "p.html"));
  EXPECT_EQ(read_file(killed.out() / "p.lst"), read_file(whole.out() / "p.lst"));
  const nlohmann::json left = nlohmann::json::parse(read_file(killed.out() / "p.json"));
  const nlohmann::json all = nlohmann::json::parse(read_file(whole.out() / "p.json"));
  EXPECT_EQ(left["steps"], all["steps"]);
  ASSERT_LT(left["log"].size(), all["log"].size());
  for (size_t i = 0; i < left["log"].size(); ++i) EXPECT_EQ(left["log"][i], all["log"][i]) << i;
}

// Past the file-size limit a write fails as any other write does, naming the
// file (SIGXFSZ had ended durvo with no message).
TEST(Signals, AFileSizeLimitIsAnErrorNamingTheFile) {
  scratch_dir dir;
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directory(tmp);
  dir.write("fans.csv", testing_support::read_file(DURVO_SOURCE_DIR "/examples/data/fans.csv"));
  const fs::path p = dir.write("p.durvo", "durvomatics data=fans;\n  analyze hours*status(0);\nrun;\n");
  const fs::path html = dir.path() / "out" / "p.html";
  const pid_t pid = start_durvo({p.string(), "--out", (dir.path() / "out").string()}, tmp, dir.path() / "err", 2048);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string err = read_file(dir.path() / "err");
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_NE(err.find("ERROR: The output file " + html.string() + " could not be written: File too large."),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(html));
  for (const auto& e : fs::directory_iterator(dir.path() / "out"))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

}  // namespace
