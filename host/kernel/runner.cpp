/*
 * Carries one program from its settings to an exit status. run_program fills the session's
 * settings, has output_conflict refuse clashing output paths, reads and splits the source, and
 * loads the module if there is a step to run. It then takes the items in source order: options and
 * titles change session state that later steps run under, and each step goes through the module
 * between begin_step and finish_step. The hooks frame this, with before_steps ahead of the first
 * item, after_step inside each step and after_run at the end. Status 2 stands for bad arguments or
 * an unreadable program, 1 for a failure in the program or its run.
 */
#include "host/kernel/runner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/core/host_messages.h"
#include "host/core/interface.h"
#include "host/core/session.h"
#include "host/data/data_set.h"
#include "host/kernel/module_loader.h"
#include "host/kernel/program.h"

namespace host {
namespace {

constexpr const char* kProcedureKeyword = "DURVOMATICS";

void log_host(uint32_t number, severity level, std::string text) {
  session::current().log(kHostGroup, number, level, std::move(text));
}

// Case is ignored, and something must stand before the suffix: "class.csv" matches, while a file
// named just ".csv" does not.
bool is_data_set_file(const std::string& name) {
  std::string u = upper(name);
  auto ends = [&](const char* tail) {
    size_t n = std::strlen(tail);
    return u.size() > n && u.compare(u.size() - n, n, tail) == 0;
  };
  return ends(".CSV") || ends(".SCHEMA.JSON");
}

// Why the outputs cannot be written as named, or empty: an output may not be
// the program, a data set of a library, or another output.
std::string output_conflict(const run_settings& rs) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Brings paths to a form that can be compared. weakly_canonical follows links in the part of a
  // path that exists and accepts a missing tail, which matters because an output often does not
  // exist yet.
  auto real = [&](const fs::path& p) {
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? fs::absolute(p, ec).lexically_normal() : r;
  };
  fs::path program(rs.program_path);
  std::vector<std::pair<std::string, fs::path>> outputs;
  if (!rs.listing_path.empty()) outputs.emplace_back("--listing", rs.listing_path);
  // The HTML document is checked even when it is not named: for jobs/fit.txt the default is
  // fit.html in the output folder. rs.html_path itself stays empty, so whatever writes the
  // document must arrive at the same default for this check to hold.
  outputs.emplace_back("--html", rs.html_path.empty() ? fs::path(rs.out_dir) / (program.stem().string() + ".html")
                                                      : fs::path(rs.html_path));
  if (!rs.json_path.empty()) outputs.emplace_back("--json", rs.json_path);
  const fs::path program_real = real(program);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const fs::path r = real(outputs[i].second);
    const std::string shown = outputs[i].first + " " + outputs[i].second.string();
    // Devices and FIFOs (/dev/stdout) are written through; they are no one's input.
    if (r.string().rfind("/dev/", 0) == 0) continue;
    if (r == program_real) return shown + " is the program file";
    // Looking only at earlier entries compares each pair once, and the message names the later
    // option first.
    for (size_t j = 0; j < i; ++j)
      if (real(outputs[j].second) == r) return shown + " is also named by " + outputs[j].first;
    // Only names that look like data set files are held against the library folders, so fit.html
    // may lie in WORK's folder. A name such as out.csv is refused there even if no such data set
    // exists yet.
    if (is_data_set_file(r.filename().string()))
      for (const auto& [lib, dir] : rs.libraries)
        if (real(dir) == r.parent_path()) return shown + " is a data set file of library " + lib;
  }
  return std::string();
}

}  // namespace

run_hooks& hooks() {
  // Being local to the function, the one shared object is created on the first call, so other
  // parts can install hooks during static initialization in whatever order they start.
  static run_hooks h;
  return h;
}

int run_program(const run_config& config) {
  session& s = session::current();
  const std::string& prog = config.program_path;
  int plen = static_cast<int>(prog.size());
  // A run that fails before its steps still writes its documents, with its
  // errors, so that none from an earlier run is left to describe this one.
  bool settings_ready = false;
  // Hands the code back unchanged: what after_run returns does not alter it. Its callers all
  // return before the normal before_steps call below, so the hooks do not run twice.
  auto failed_run = [&](int code) {
    if (settings_ready) {
      if (hooks().before_steps != nullptr) hooks().before_steps();
      if (hooks().after_run != nullptr) hooks().after_run();
    }
    return code;
  };

  std::error_code ec;

  // Settings of the run.
  run_settings& rs = s.settings();
  rs.program_path = prog;
  // Made absolute so that the default WORK and output folders lie beside the program and not in
  // the current directory: jobs/fit.txt started from /home gives /home/jobs and /home/jobs/out.
  std::filesystem::path prog_dir = std::filesystem::absolute(prog, ec).parent_path();
  rs.libraries.clear();
  // WORK must stay the first entry, because a --lib WORK= below replaces the folder through
  // front().
  rs.libraries.emplace_back("WORK", config.data_dir.empty() ? prog_dir.string() : config.data_dir);
  // Holds only the names given by --lib, upper-cased, so "lib" and "LIB" collide. The default WORK
  // is not in it, which lets one --lib WORK= replace that default without counting as a repeat.
  std::vector<std::string> named;
  for (const auto& [name, dir] : config.libraries) {
    std::string u = upper(name);
    if (!data::valid_library_name(u)) {
      log_host(kMsgBadArgument, severity::error,
               format_message(
                   kHostGroup, kMsgBadArgument, 5, "--lib",
                   ("library name " + name + " is not valid (1 to 8 letters, digits or _, not starting with a digit)")
                       .c_str()));
      return 2;
    }
    // WORK is named by --data or by one --lib WORK=; a name given twice
    // would leave the run reading one of two folders.
    const bool work_by_data = u == "WORK" && !config.data_dir.empty();
    if (work_by_data || std::find(named.begin(), named.end(), u) != named.end()) {
      const std::string why = "library " + u + " is named twice" + (work_by_data ? " (by --data and by --lib)" : "");
      log_host(kMsgBadArgument, severity::error, format_message(kHostGroup, kMsgBadArgument, 5, "--lib", why.c_str()));
      return 2;
    }
    named.push_back(u);
    if (u == "WORK")
      rs.libraries.front().second = dir;
    else
      rs.libraries.emplace_back(u, dir);
  }
  rs.out_dir = config.out_dir.empty() ? (prog_dir / "out").string() : config.out_dir;
  rs.html_path = config.html_path;
  rs.json_path = config.json_path;
  rs.listing_path = config.listing_path;
  settings_ready = true;

  for (const std::string& o : config.options) {
    std::string err = s.opts().set(o);
    if (!err.empty()) {
      log_host(kMsgBadArgument, severity::error,
               format_message(kHostGroup, kMsgBadArgument, 8, "--option", err.c_str()));
      return failed_run(2);
    }
  }

  {
    std::string conflict = output_conflict(rs);
    if (!conflict.empty()) {
      log_host(kMsgBadArgument, severity::error,
               format_message(kHostGroup, kMsgBadArgument, 6, "output", conflict.c_str()));
      return 2;  // nothing is written over an input or twice
    }
  }
  if (!std::filesystem::is_regular_file(prog, ec)) {
    log_host(kMsgProgramUnreadable, severity::error,
             format_message(kHostGroup, kMsgProgramUnreadable, plen, prog.c_str(),
                            std::filesystem::exists(prog, ec) ? "it is not a file" : "no such file"));
    return 2;
  }
  std::ifstream in(prog, std::ios::binary);
  if (!in.is_open()) {
    log_host(kMsgProgramUnreadable, severity::error,
             format_message(kHostGroup, kMsgProgramUnreadable, plen, prog.c_str(), std::strerror(errno)));
    return 2;
  }
  // Read in one piece: a large program is held once, not again by a stream's buffer.
  std::string source;
  const auto size = std::filesystem::file_size(prog, ec);
  if (!ec) {
    source.resize(static_cast<size_t>(size));
    in.read(source.data(), static_cast<std::streamsize>(source.size()));
    // The file can have become shorter since its size was taken; this cuts off the zero bytes that
    // were not filled.
    source.resize(static_cast<size_t>(in.gcount()));
  }
  // Picks up what the sized read did not: the whole file when its size could not be found, or
  // bytes added since. Usually nothing is left.
  if (!in.bad()) {
    in.clear();
    source.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) {
    log_host(kMsgProgramUnreadable, severity::error,
             format_message(kHostGroup, kMsgProgramUnreadable, plen, prog.c_str(), "it cannot be read"));
    return 2;
  }
  // An editor's UTF-8 byte-order mark is not part of the program.
  if (source.rfind("\xEF\xBB\xBF", 0) == 0) source.erase(0, 3);

  std::vector<program_error> errors;
  std::vector<program_item> items = read_program(source, kProcedureKeyword, errors);
  // Every syntax error is logged before giving up. No item has run yet, so an error in the last
  // step also keeps the first one from running.
  if (!errors.empty()) {
    for (const program_error& e : errors)
      log_host(kMsgProgramSyntax, severity::error,
               format_message(kHostGroup, kMsgProgramSyntax, plen, prog.c_str(), e.line, e.message.c_str()));
    return failed_run(1);
  }

  install_data_set_resolver();
  interface_owner iface;
  // Declared after iface so that it is destroyed first, while the interface it was loaded with
  // still exists.
  loaded_module module;
  bool any_step = false;
  // A program of host statements alone never needs the module, so a module that cannot be loaded
  // does not fail it.
  for (const program_item& it : items) any_step = any_step || it.kind == program_item::step;
  if (any_step) {
    std::string path = module_path();
    std::string err = module.load(path, iface.get());
    const std::string shown = path.empty() ? std::string("zebdurvo") : path;
    if (!err.empty()) {
      log_host(kMsgModuleLoad, severity::error,
               format_message(kHostGroup, kMsgModuleLoad, static_cast<int>(shown.size()), shown.c_str(), err.c_str()));
      return failed_run(1);
    }
  }
  if (hooks().before_steps != nullptr) hooks().before_steps();

  int exit_status = 0;
  int step_number = 0;
  for (const program_item& it : items) {
    // Relies on read_program giving each item at least one statement.
    const program_statement& st = it.statements.front();
    switch (it.kind) {
      case program_item::options: {
        std::string err;
        std::vector<std::string> words = option_assignments(st.text, err);
        // If the statement could not be split, no word is applied. If a word is refused, the ones
        // before it stay set and the rest are skipped; the run goes on either way.
        for (const std::string& w : words) {
          if (!err.empty()) break;
          err = s.opts().set(w);
        }
        if (!err.empty()) {
          log_host(kMsgBadOption, severity::error,
                   format_message(kHostGroup, kMsgBadOption, plen, prog.c_str(), st.line, err.c_str()));
          exit_status = 1;
        }
        break;
      }
      case program_item::title: {
        int number = 1;
        std::string title, err;
        if (!parse_title(st.text, number, title, err)) {
          log_host(kMsgBadOption, severity::error,
                   format_message(kHostGroup, kMsgBadOption, plen, prog.c_str(), st.line, err.c_str()));
          exit_status = 1;
          break;
        }
        // TITLEn replaces title n and clears the ones below it.
        auto& titles = s.titles();
        // With four titles set, TITLE2 keeps the first and appends its own, leaving two. With only
        // one set, TITLE3 pads title 2 with an empty string. An empty text just clears from its
        // number on. The number must be at least 1, or the cast would wrap to a huge size.
        titles.resize(static_cast<size_t>(number - 1));
        if (!title.empty()) titles.push_back(title);
        break;
      }
      case program_item::step: {
        step_info info;
        info.index = ++step_number;
        info.text = it.step_text;
        info.first_line = it.line;
        info.program_path = prog;
        s.begin_step(std::move(info));
        log_host(kMsgStepStart, severity::note, format_message(kHostGroup, kMsgStepStart, it.line));
        // Taken after the start note, so only errors from the module and the after_step hook count
        // against this step.
        const uint64_t errors_before = s.errors_logged();
        module.run_step(nullptr, nullptr, nullptr, nullptr);
        // After the step's hook: writing its output (MAKE data sets) can fail the step.
        if (hooks().after_step != nullptr) hooks().after_step();
        // The module goes on after a statement fails and may end the step
        // well; an ERROR in the step's log still fails it.
        bool failed = s.step_failed() || s.errors_logged() > errors_before;
        // The outcome is read before the step is closed. A failed step sets the exit status, but
        // the loop still goes on to the next item.
        s.finish_step();
        if (failed) {
          log_host(kMsgStepFailed, severity::error, format_message(kHostGroup, kMsgStepFailed, it.line));
          exit_status = 1;
        }
        break;
      }
    }
  }
  if (hooks().after_run != nullptr && hooks().after_run() != 0) exit_status = 1;
  // Asked last, so that a log failure while after_run writes its output also counts.
  if (s.log_stream_failed()) exit_status = 1;
  return exit_status;
}

}  // namespace host
