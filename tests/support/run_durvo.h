// Runs the built durvo program and collects what it printed.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace testing_support {

struct durvo_result {
  int exit_code = -1;
  std::string out;
  std::string err;
  long peak_kb = 0;  // the run's peak resident size
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces this (forked) process by the built durvo run with `args`.
[[noreturn]] inline void exec_durvo(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string exe = std::string(DURVO_BUILD_DIR "/durvo");
  argv.push_back(exe.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(127);
}

// With `seconds`, a run that takes longer ends by SIGALRM (exit code 128 + 14).
// `stdout_to` and `stderr_to` send those streams to a file of the caller's
// (/dev/full) instead of collecting them.
inline durvo_result run_durvo(const std::vector<std::string>& args, unsigned seconds = 0,
                              const std::string& stdout_to = {}, const std::string& stderr_to = {}) {
  scratch_dir io;
  std::filesystem::path out = io.path() / "stdout", err = io.path() / "stderr";
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE* o = std::freopen(stdout_to.empty() ? out.c_str() : stdout_to.c_str(), "w", stdout);
    std::FILE* e = std::freopen(stderr_to.empty() ? err.c_str() : stderr_to.c_str(), "w", stderr);
    if (o == nullptr || e == nullptr) _exit(127);
    if (seconds > 0) alarm(seconds);
    exec_durvo(args);
  }
  durvo_result r;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.peak_kb = usage.ru_maxrss;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// A durvo run in a folder of its own, and the graph files it wrote under out/.
struct plot_run {
  scratch_dir dir;
  durvo_result result;
  std::vector<std::filesystem::path> graphs(const std::string& extension) const {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(dir.path() / "out")) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "out"))
      if (e.path().extension() == extension) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace testing_support
