#include "host/core/session.h"

namespace host {
namespace {

std::unique_ptr<session>& current_ptr() {
  static std::unique_ptr<session> s;
  return s;
}

}  // namespace

session::session() = default;
session::~session() = default;

session& session::current() {
  if (!current_ptr()) current_ptr() = std::make_unique<session>();
  return *current_ptr();
}

void session::reset() { current_ptr() = std::make_unique<session>(); }

const char* severity_prefix(severity level) {
  switch (level) {
    case severity::note:
      return "NOTE: ";
    case severity::warning:
      return "WARNING: ";
    case severity::error:
      return "ERROR: ";
    case severity::text:
      break;
  }
  return "";
}

void session::log(uint32_t group, uint32_t number, severity level, std::string text) {
  if (log_stream_ != nullptr) {
    std::fprintf(log_stream_, "%s%s\n", severity_prefix(level), text.c_str());
    std::fflush(log_stream_);
  }
  if (level == severity::error) ++errors_logged_;
  log_.push_back({group, number, level, std::move(text), step_.index});
}

void session::log_text(severity level, std::string text) { log(0, 0, level, std::move(text)); }

void session::end_log_line() {
  std::string line;
  line.swap(open_log_line_);
  log_text(severity::text, std::move(line));
}

void session::begin_step(step_info info) {
  step_ = std::move(info);
  step_status_ = 0;
  by_line_.clear();
  by_values_.clear();
}

int32_t session::end_step(int32_t status) {
  if (status != 0 && step_status_ == 0) step_status_ = status;
  return step_status_;
}

void session::finish_step() {
  // A line the step left open still belongs to its log.
  if (!open_log_line_.empty()) end_log_line();
  while (!step_end_hooks_.empty()) {
    auto hook = std::move(step_end_hooks_.back());
    step_end_hooks_.pop_back();
    hook();
  }
  pools_.release_all();
  texts_.clear();
  by_line_.clear();
  by_values_.clear();
  step_ = step_info{};
}

host_text_object* session::make_text(std::string s) {
  texts_.push_back(host_text_object{std::move(s)});
  return &texts_.back();
}

}  // namespace host
