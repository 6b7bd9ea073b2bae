// durvo: runs a program of DURVOMATICS steps against CSV data sets.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/interrupts.h"
#include "host/core/large_pages.h"
#include "host/graphics/service.h"
#include "host/kernel/runner.h"
#include "host/output/render.h"

namespace {

// Every command line durvo cannot use ends here: one message naming what is
// wrong, and status 2 (a step that fails gives 1).
int usage_error(const std::string& what) {
  std::fprintf(stderr, "ERROR: %s.\nUsage: durvo PROGRAM.durvo [options]; durvo --help lists them.\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the run allocates: the heap is set up for large pages.
  host::use_large_heap_pages();
  CLI::App app{
      "durvo runs a program of DURVOMATICS procedure steps (life-data analysis) on CSV data sets.\n"
      "A program holds host statements (OPTIONS name[=value] ...; TITLE 'text';) and steps, each\n"
      "from a DURVOMATICS statement to RUN;. The log goes to stderr, the listing to stdout. The\n"
      "exit status is 0 when every step ran, 1 when a step failed and 2 when the command line\n"
      "cannot be used.",
      "durvo"};
  host::run_config config;
  std::vector<std::string> libs;
  app.set_version_flag("--version", "durvo " DURVO_VERSION, "prints the version and exits");
  // Checked after parsing, so that an unknown flag is named before a missing program.
  app.add_option("program", config.program_path, "the program file (PROGRAM.durvo)");
  app.add_option("--data", config.data_dir, "folder of library WORK (default: the program's folder)");
  // One value per flag: a program file after --lib X=DIR or --option NAME is not taken as a second value.
  app.add_option("--lib", libs, "NAME=DIR: a further library of data sets")->allow_extra_args(false)->take_all();
  app.add_option("--out", config.out_dir, "output folder (default: out/ beside the program)");
  app.add_option("--html", config.html_path, "write the HTML document to FILE");
  app.add_option("--json", config.json_path, "write the JSON document to FILE");
  app.add_option("--listing", config.listing_path, "write the listing to FILE instead of stdout");
  std::string device;
  app.add_option("--device", device, "graph files: svg (default, inline in the HTML), png or pdf")
      ->check(CLI::IsMember({"svg", "png", "pdf"}, CLI::ignore_case));
  app.add_option("--option", config.options, "NAME[=VALUE]: set a host option (DEBUG, THREADS, CPUCOUNT, ...)")
      ->allow_extra_args(false)
      ->take_all();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }
  if (config.program_path.empty()) return usage_error("no program file is named");
  // HSIZE=, VSIZE= (inches) and DPI= go through --option like every host option.
  if (!device.empty()) config.options.insert(config.options.begin(), "DEVICE=" + device);
  for (const std::string& l : libs) {
    auto eq = l.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == l.size()) {
      return usage_error("--lib takes NAME=DIR, not " + l);
    }
    config.libraries.emplace_back(l.substr(0, eq), l.substr(eq + 1));
  }
  // A run stopped by a signal leaves none of its temporary files behind.
  host::install_termination_handlers();
  // Nothing here reads the record of an item once its documents have it,
  // nor a graph's list before it ends.
  host::output::keep_rendered_items(false);
  host::graphics::compact_entries_as_drawn(true);
  int status = host::run_program(config);
  // The listing was flushed after each step, and a failure then was reported;
  // closing can still fail.
  if (std::fclose(stdout) != 0 && status == 0) {
    std::fprintf(stderr, "ERROR: The listing could not be written to standard output: %s.\n", std::strerror(errno));
    status = 1;
  }
  return status;
}
