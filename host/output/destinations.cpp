// Where the document goes after a run: the listing (stdout, or --listing),
// the HTML file (out/<program>.html, or --html) and the JSON file (--json).
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/core/messages.h"
#include "host/core/session.h"
#include "host/graphics/service.h"
#include "host/kernel/runner.h"
#include "host/output/atomic_file.h"
#include "host/output/output_messages.h"
#include "host/output/render.h"
#include "host/output/service.h"

namespace host::output {
namespace {

void log_output(uint32_t number, std::string text) {
  session::current().log(kOutputGroup, number, message_severity(kOutputGroup, number), std::move(text));
}

bool write_destination(const char* what, const std::filesystem::path& path, const std::string& content) {
  std::string error;
  std::error_code ec;
  std::string shown = path.string();
  int n = static_cast<int>(std::min<size_t>(shown.size(), kMaxShown));
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) error = ec.message();
  if (error.empty() && write_file_atomically(path, content, error)) {
    log_output(kMsgDestinationWritten, format_message(kOutputGroup, kMsgDestinationWritten, what, n, shown.c_str()));
    return true;
  }
  log_output(kMsgDestinationFailed,
             format_message(kOutputGroup, kMsgDestinationFailed, n, shown.c_str(), error.c_str()));
  return false;
}

void before_steps() {
  reset_document();
  graphics::reset_graphics();
}

void after_step() {
  // The step's MAKE data sets are written here, so that a failure to write one
  // fails the step.
  finish_step_output();
  step_record& r = current_step_record();
  r.status = session::current().step_status();
  if (session::current().settings().listing_path.empty()) {
    std::string text = render_listing(r);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

int after_run() {
  const run_settings& rs = session::current().settings();
  const document& doc = current_document();
  bool ok = true;
  if (!rs.listing_path.empty()) ok = write_destination("listing", rs.listing_path, render_listing(doc)) && ok;
  std::filesystem::path program(rs.program_path);
  std::filesystem::path html = rs.html_path.empty()
                                   ? std::filesystem::path(rs.out_dir) / (program.stem().string() + ".html")
                                   : std::filesystem::path(rs.html_path);
  ok = write_destination("HTML", html, render_html(doc, program.filename().string())) && ok;
  if (!rs.json_path.empty()) ok = write_destination("JSON", rs.json_path, render_json(doc)) && ok;
  return ok ? 0 : 1;
}

struct install_hooks {
  install_hooks() {
    hooks().before_steps = before_steps;
    hooks().after_step = after_step;
    hooks().after_run = after_run;
  }
};
const install_hooks kInstall;

}  // namespace
}  // namespace host::output
