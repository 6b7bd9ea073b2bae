// The host's state for one run of a program: options, the log, the status of
// the running step and everything that lives as long as the step.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/by_value.h"
#include "host/core/messages.h"
#include "host/core/options.h"
#include "host/core/pools.h"

extern "C" struct host_text_object {
  std::string text;
};

namespace host {

struct log_entry {
  uint32_t group;
  uint32_t number;
  severity level;
  std::string text;
  int step;  // 0 outside steps
};

// Where a run's data and output live: set by durvo from its command line.
struct run_settings {
  std::string program_path;                                 // the program file
  std::vector<std::pair<std::string, std::string>> libraries;  // (upper-case name, folder); WORK first
  std::string out_dir;                                      // output folder
  std::string html_path, json_path, listing_path;           // empty: the defaults
};

struct step_info {
  int index = 0;             // 1-based; 0 when no step runs
  std::string text;          // the step's statements, from the procedure statement to RUN
  int first_line = 0;        // line of the procedure statement in the program
  std::string program_path;  // for messages
};

class session {
 public:
  session();
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // The session the vector routines work on; one per process at a time.
  static session& current();
  // Makes a fresh session current (tests use it to start clean).
  static void reset();

  host::options& opts() { return options_; }
  const host::options& opts() const { return options_; }

  // Log: recorded, and written at once to the log stream (stderr by default).
  void log(uint32_t group, uint32_t number, severity level, std::string text);
  void log_text(severity level, std::string text);
  // Logs a status in words (an ERROR when it is negative or `failure` says
  // so), unless the line just logged was an ERROR: that line told the fault
  // the status stands for, and one fault gets one message.
  void log_status(int32_t status, bool failure = false);
  const std::vector<log_entry>& log_entries() const { return log_; }
  // A run with many BY groups need not hold every line it logged: the entries
  // logged since the last call go to `archive`, and only those `keep` accepts
  // stay. The first log_archived() entries of log_entries() have been archived.
  void archive_log(const std::function<void(const log_entry&)>& archive,
                   const std::function<bool(const log_entry&)>& keep);
  std::size_t log_archived() const { return log_archived_; }
  // ERROR lines logged so far in the run (the runner fails a step that logged any).
  uint64_t errors_logged() const { return errors_logged_; }
  void set_log_stream(std::FILE* f) {
    log_stream_ = f;
    log_stream_failed_ = false;
  }
  // A write to the log stream failed (a full disk): the run fails, and the
  // log still records the entries and the failure.
  bool log_stream_failed() const { return log_stream_failed_; }
  // The log line that pieces are added to until it is ended (a plain line).
  std::string& open_log_line() { return open_log_line_; }
  void end_log_line();

  // Steps.
  void begin_step(step_info info);
  const step_info& step() const { return step_; }
  // Records a status handed to the end of the step: the first failure stays.
  int32_t end_step(int32_t status);
  int32_t step_status() const { return step_status_; }
  bool step_failed() const { return step_status_ != 0; }
  // Ends the running step: runs the step-end hooks, frees step-lifetime memory.
  void finish_step();
  // Work to do at the end of every step (closing files, dropping views), last
  // registered first.
  void on_step_end(std::function<void()> hook) { step_end_hooks_.push_back(std::move(hook)); }
  // BY groups: the data-set service calls next_by_group when the step asks for
  // its next BY group. The group before it has then ended: the hooks run (first
  // registered first) and the texts made during that group are freed, so that
  // a step's memory does not grow with its number of BY groups. What the step
  // made before its first BY group lives until the step ends.
  void next_by_group();
  void on_by_group_end(std::function<void()> hook) { by_group_end_hooks_.push_back(std::move(hook)); }
  bool in_by_group() const { return in_by_group_; }
  // Texts held: what a BY group leaves behind shows here.
  std::size_t text_count() const { return texts_.size(); }

  pool_registry& pools() { return pools_; }
  host_text_object* make_text(std::string s);

  std::vector<std::string>& titles() { return titles_; }
  // The BY line of the BY group being processed ("lot=A"); empty outside BY groups.
  std::string& by_line() { return by_line_; }
  // The same group's BY variables with their values, for output data sets.
  std::vector<by_value>& by_values() { return by_values_; }
  // The data set whose BY groups the step reads ("LIB.MEMBER"); empty until it
  // reads one. A MAKE data set of the same name replaces it.
  std::string& step_input() { return step_input_; }
  run_settings& settings() { return settings_; }

 private:
  host::options options_;
  std::vector<log_entry> log_;
  std::size_t log_archived_ = 0;
  uint64_t errors_logged_ = 0;
  std::FILE* log_stream_ = stderr;
  bool log_stream_failed_ = false;
  bool last_logged_error_ = false;
  std::string open_log_line_;
  step_info step_;
  int32_t step_status_ = 0;
  pool_registry pools_;
  std::deque<host_text_object> texts_;
  std::vector<std::function<void()>> step_end_hooks_;
  std::vector<std::function<void()>> by_group_end_hooks_;
  bool in_by_group_ = false;
  std::size_t by_group_texts_ = 0;  // texts made before the current BY group
  std::vector<std::string> titles_;
  std::string by_line_;
  std::vector<by_value> by_values_;
  std::string step_input_;
  run_settings settings_;
};

const char* severity_prefix(severity level);

}  // namespace host
