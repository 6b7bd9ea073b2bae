// Runs a durvo program: host statements in order, each step through the module.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace host {

struct run_config {
  std::string program_path;
  std::string data_dir;                                     // folder of library WORK
  std::vector<std::pair<std::string, std::string>> libraries;  // NAME=DIR
  std::string out_dir;
  std::string html_path, json_path, listing_path;
  std::vector<std::string> options;                         // NAME[=VALUE]
};

// The process exit status: 0 when every step ran without failure.
int run_program(const run_config& config);

// Hooks that other host parts install to take part in a run (the output
// service renders its destinations after the last step).
struct run_hooks {
  void (*before_steps)() = nullptr;
  void (*after_step)() = nullptr;
  int (*after_run)() = nullptr;  // nonzero: the run failed
};
run_hooks& hooks();

// Lets the statement parser find data sets and variables through host/data.
void install_data_set_resolver();

}  // namespace host
