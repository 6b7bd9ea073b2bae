/*
 * Keeps one session per process and carries it through a run's steps. A step goes from begin_step,
 * through next_by_group for each BY group it asks for, to finish_step, which runs the hooks and
 * then frees what the step made. Log lines go through log, which writes them to the stream and
 * records them under the index in step_, so that index must hold until the step's last line is
 * logged.
 */
#include "host/core/session.h"

#include <cerrno>
#include <cstring>

#include "host/core/host_messages.h"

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

// References from current() go stale here. Step-end hooks still waiting in the old session are
// dropped, not run.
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
  int failure = 0;
  if (log_stream_ != nullptr && !log_stream_failed_) {
    // Cleared so that an older errno is not reported as this write's fault; EIO stands in when the
    // failing call sets none.
    errno = 0;
    if (std::fprintf(log_stream_, "%s%s\n", severity_prefix(level), text.c_str()) < 0 || std::fflush(log_stream_) != 0)
      failure = errno != 0 ? errno : EIO;
  }
  if (level == severity::error) ++errors_logged_;
  // Follows the caller's line only. The entry added below for a failed write leaves it alone, so a
  // status after a plain line is still logged.
  last_logged_error_ = level == severity::error;
  log_.push_back({group, number, level, std::move(text), step_.index});
  if (failure != 0) {
    // Said once, and only where the log is kept: the stream takes no more.
    log_stream_failed_ = true;
    ++errors_logged_;
    log_.push_back({kHostGroup, kMsgLogUnwritable, severity::error,
                    format_message(kHostGroup, kMsgLogUnwritable, std::strerror(failure)), step_.index});
  }
}

void session::archive_log(const std::function<void(const log_entry&)>& archive,
                          const std::function<bool(const log_entry&)>& keep) {
  // Kept entries slide down over dropped ones: with 2 archived of 5 and entries 2 and 4 kept,
  // entry 4 moves to place 3 and log_archived_ becomes 4.
  size_t kept = log_archived_;
  for (size_t i = log_archived_; i < log_.size(); ++i) {
    archive(log_[i]);
    if (!keep(log_[i])) continue;
    if (kept != i) log_[kept] = std::move(log_[i]);
    ++kept;
  }
  log_.erase(log_.begin() + static_cast<std::ptrdiff_t>(kept), log_.end());
  log_archived_ = kept;
}

void session::log_text(severity level, std::string text) { log(0, 0, level, std::move(text)); }

void session::log_status(int32_t status, bool failure) {
  if (last_logged_error_) return;
  log(kStatusGroup, static_cast<uint32_t>(status), status < 0 || failure ? severity::error : severity::note,
      status_text(status));
}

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
  by_group_end_hooks_.clear();
  step_input_.clear();
  in_by_group_ = false;
}

void session::next_by_group() {
  if (in_by_group_) {
    // The size is read again on each pass, so a hook registered by a hook runs in this same pass.
    // Hooks stay registered for later groups.
    for (size_t i = 0; i < by_group_end_hooks_.size(); ++i) {
      std::function<void()> hook = by_group_end_hooks_[i];  // a hook may register another
      hook();
    }
    // With 3 texts made before the first group and 5 in it, 8 shrink back to 3; pointers to those
    // 3 stay valid.
    texts_.resize(by_group_texts_);
  }
  in_by_group_ = true;
  by_group_texts_ = texts_.size();
}

int32_t session::end_step(int32_t status) {
  if (status != 0 && step_status_ == 0) step_status_ = status;
  return step_status_;
}

void session::finish_step() {
  // A line the step left open still belongs to its log.
  if (!open_log_line_.empty()) end_log_line();
  // Each hook is taken off before it runs, so one it registers runs next. Pools and texts are
  // freed only after the loop, while hooks may still use them.
  while (!step_end_hooks_.empty()) {
    auto hook = std::move(step_end_hooks_.back());
    step_end_hooks_.pop_back();
    hook();
  }
  by_group_end_hooks_.clear();
  in_by_group_ = false;
  pools_.release_all();
  texts_.clear();
  by_line_.clear();
  by_values_.clear();
  step_input_.clear();
  step_ = step_info{};
}

host_text_object* session::make_text(std::string s) {
  // A deque does not move its elements when it grows at the end, so pointers handed out earlier
  // hold.
  texts_.push_back(host_text_object{std::move(s)});
  return &texts_.back();
}

}  // namespace host
