// Where the document goes after a run: the listing (stdout, or --listing),
// the HTML file (out/<program>.html, or --html) and the JSON file (--json).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host/output/growing_file.h"
#include "host/core/atomic_file.h"
#include "host/core/messages.h"
#include "host/core/session.h"
#include "host/graphics/service.h"
#include "host/kernel/runner.h"
#include "host/output/output_messages.h"
#include "host/output/render.h"
#include "host/output/service.h"

namespace host::output {
namespace {

void log_output(uint32_t number, std::string text) {
  session::current().log(kOutputGroup, number, message_severity(kOutputGroup, number), std::move(text));
}

// A document written straight into its staged file, a piece at a time.
class staged_sink : public text_sink {
 public:
  explicit staged_sink(staged_file& f) : file_(f) {}
  bool write(std::string_view text) override {
    std::string error;
    return file_.write(text, error) || fail(error);
  }

 private:
  staged_file& file_;
};

class stdout_sink : public text_sink {
 public:
  bool write(std::string_view text) override {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
    errno_ = errno;
    return fail("stdout cannot be written");
  }
  int errno_ = 0;
};

// The listing on stdout once it failed (a full disk): said once, and the run fails.
bool& stdout_failed() {
  static bool failed = false;
  return failed;
}

void write_stdout_listing(const step_record& r) {
  if (stdout_failed()) return;
  stdout_sink out;
  int failure = write_listing(r, out) ? 0 : (out.errno_ != 0 ? out.errno_ : EIO);
  errno = 0;
  if (std::fflush(stdout) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  if (failure == 0) return;
  stdout_failed() = true;
  log_output(kMsgListingUnwritable, format_message(kOutputGroup, kMsgListingUnwritable, std::strerror(failure)));
}

// A FIFO or device takes the document in one piece, through a staged file.
bool write_whole(const std::filesystem::path& path, const document_parts& parts, std::string& error) {
  staged_file f(path);
  if (!f.open(error)) return false;
  staged_sink sink(f);
  if (!parts.write(sink)) {
    error = sink.error();
    return false;
  }
  return f.commit(error);
}

// The documents' files, by path: each is written after every step, and only
// what changed since is written again, so a run's cost does not grow with the
// square of its steps.
std::map<std::string, std::unique_ptr<growing_file>>& growing_files() {
  static std::map<std::string, std::unique_ptr<growing_file>> m;
  return m;
}

// A document on its way to its file: written, and (for a growing file) made
// durable and put in place only once all the documents of the moment are written.
struct destination_write {
  const char* what = nullptr;
  std::string shown;
  bool quiet = false;
  bool durable = false;             // synced before it is put in place
  growing_file* staged = nullptr;   // a version waiting in this file's spare
  growing_file* settle = nullptr;   // the file holds the document, but not yet on the disk
  bool ok = false;
  std::string error;
};

// `quiet`: a checkpoint after a step. It logs nothing (the write at the end of the
// run reports), and it leaves a FIFO or device alone, which must see the document once.
// `fixed_tail`: the document's tail never changes, so a file that holds its
// pieces holds it (the end of the run after the checkpoint of the last step)
// and is not written again.
// `durable`: the version is synced before it is put in place (and a file that
// holds the document already is synced where it is not yet).
destination_write begin_destination(const char* what, const std::filesystem::path& path,
                                    const document_parts& content, bool quiet, bool fixed_tail, bool durable) {
  destination_write w;
  w.what = what;
  w.quiet = quiet;
  w.durable = durable;
  w.shown = path.string();
  std::error_code ec;
  // What stands there, asked once for this and for the growing file (a file
  // not there yet is no error; links that cannot be followed are the growing
  // file's to report).
  growing_file::target_seen seen;
  std::string unfollowed;
  const bool followed = files::real_file(path, seen.real, unfollowed, &seen.found);
  const bool special = followed && seen.found.exists && !S_ISREG(seen.found.st.st_mode);
  if (quiet && special) {
    w.ok = true;
    return w;
  }
  const growing_file::target_seen* known = followed ? &seen : nullptr;
  auto last = growing_files().find(w.shown);
  if (fixed_tail && !special && last != growing_files().end() && last->second->holds(content.keys, known)) {
    w.ok = true;
    if (durable && !last->second->durable()) w.settle = last->second.get();
    return w;
  }
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    w.error = ec.message();
    return w;
  }
  if (special) {
    w.ok = write_whole(path, content, w.error);
    return w;
  }
  std::unique_ptr<growing_file>& f = growing_files()[w.shown];
  if (!f) f = std::make_unique<growing_file>(path);
  // A checkpoint may leave blanks before the JSON log, for the steps to grow
  // into; the last version has none.
  const bool staged = content.app ? f->stage(content.keys, content.piece, *content.app, quiet, w.error, known,
                                             content.settled)
                                  : f->stage(content.keys, content.piece, content.tail, w.error, known, content.settled);
  if (staged) w.staged = f.get();
  return w;
}

// Threads that make staged documents durable, kept for the run: a thread
// started after every step of a long program costs more than its sync.
class sync_threads {
 public:
  ~sync_threads() { stop(); }
  // Runs job(k) for k < count, job(0) on this thread, the others on the kept
  // threads (in turn here when no thread can be had), and returns once all are done.
  void run(size_t count, const std::function<void(size_t)>& job) {
    if (count == 0) return;
    size_t here_from = count;  // the jobs this thread takes: from here on
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (threads_.size() + 1 < count) {
        try {
          threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
          break;
        }
      }
      job_ = &job;
      next_ = 1;
      here_from = std::min(count, threads_.size() + 1);
      end_ = here_from;
      busy_ = 0;
    }
    wake_.notify_all();
    job(0);
    for (size_t k = here_from; k < count; ++k) job(k);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return next_ == end_ && busy_ == 0; });
    job_ = nullptr;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    stopping_ = false;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || (job_ != nullptr && next_ < end_); });
      if (stopping_) return;
      const size_t k = next_++;
      ++busy_;
      const std::function<void(size_t)>& job = *job_;
      lock.unlock();
      job(k);
      lock.lock();
      --busy_;
      if (next_ == end_ && busy_ == 0) done_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t next_ = 0, end_ = 0, busy_ = 0;
  bool stopping_ = false;
};

sync_threads& syncers() {
  static sync_threads s;
  return s;
}

// Files made durable side by side: the disk's commits then serve them
// together instead of one after another.
std::atomic<size_t> synced_count{0};

void sync_side_by_side(const std::vector<std::function<bool()>>& syncs, std::vector<char>& failed) {
  failed.assign(syncs.size(), 0);
  syncers().run(syncs.size(), [&](size_t k) { failed[k] = !syncs[k](); });
  synced_count += syncs.size();
}

// The staged versions that are to be durable, and the files that hold their
// document already but not on the disk, synced side by side.
void sync_destinations(std::vector<destination_write>& writes) {
  std::vector<destination_write*> synced;
  std::vector<std::function<bool()>> syncs;
  for (destination_write& w : writes) {
    if (w.staged != nullptr && w.durable) {
      synced.push_back(&w);
      syncs.emplace_back([&w] { return w.staged->sync_staged(w.error); });
    } else if (w.settle != nullptr) {
      synced.push_back(&w);
      syncs.emplace_back([&w] { return w.settle->sync_published(w.error); });
    }
  }
  std::vector<char> failed;
  sync_side_by_side(syncs, failed);
  for (size_t k = 0; k < synced.size(); ++k) {
    if (!failed[k]) continue;
    destination_write& w = *synced[k];
    w.ok = false;
    if (w.staged == nullptr) continue;
    w.staged->abandon();
    w.staged = nullptr;
  }
}

bool end_destination(destination_write& w) {
  if (w.staged != nullptr) w.ok = w.staged->publish(w.error);
  const int n = static_cast<int>(std::min<size_t>(w.shown.size(), kMaxShown));
  if (w.ok) {
    if (!w.quiet)
      log_output(kMsgDestinationWritten, format_message(kOutputGroup, kMsgDestinationWritten, w.what, n, w.shown.c_str()));
    return true;
  }
  if (w.quiet) return false;
  log_output(kMsgDestinationFailed, format_message(kOutputGroup, kMsgDestinationFailed, n, w.shown.c_str(), w.error.c_str()));
  return false;
}

// A checkpoint after a step is whole on disk once its names are exchanged: a
// run killed in a later step leaves it so. Syncing it too, after every step,
// made the disk's commits most of a long program's time; so checkpoints are
// made durable at most once a second, and the end of the run makes every
// document durable.
using sync_clock = std::chrono::steady_clock;
sync_clock::duration& checkpoint_sync_interval() {
  static sync_clock::duration interval = std::chrono::seconds(1);
  return interval;
}
sync_clock::time_point& last_durable_write() {
  static sync_clock::time_point at;
  return at;
}

void before_steps() {
  last_durable_write() = sync_clock::now();
  stdout_failed() = false;
  reset_document();
  growing_files().clear();
  graphics::reset_graphics();
}

// The end of the run writes its documents one at a time (each logged before
// the next is made). First, side by side: the graph files whose sync is owed,
// and the files of documents whose text is final at the last checkpoint (the
// listing and the HTML, not the JSON with its log). A graph file that cannot
// be synced is an error; a document's failure is met again, and reported, when
// the document is written.
bool settle_held_documents(const std::vector<std::filesystem::path>& paths) {
  const std::vector<deferred_sync> graphs = take_deferred_syncs();
  std::vector<std::string> errors(graphs.size());
  std::vector<std::function<bool()>> syncs;
  for (size_t k = 0; k < graphs.size(); ++k)
    syncs.emplace_back([&graphs, &errors, k] { return graphs[k].sync(errors[k]); });
  for (const std::filesystem::path& path : paths) {
    auto held = growing_files().find(path.string());
    if (held == growing_files().end() || held->second->durable()) continue;
    growing_file* f = held->second.get();
    syncs.emplace_back([f] {
      std::string error;
      return f->sync_published(error);
    });
  }
  std::vector<char> failed;
  sync_side_by_side(syncs, failed);
  bool ok = true;
  for (size_t k = 0; k < graphs.size(); ++k) {
    if (!failed[k]) continue;
    ok = false;
    const int n = static_cast<int>(std::min<size_t>(graphs[k].path.size(), kMaxShown));
    log_output(kMsgDestinationFailed,
               format_message(kOutputGroup, kMsgDestinationFailed, n, graphs[k].path.c_str(), errors[k].c_str()));
  }
  return ok;
}

// The documents are written after every step as well as at the end, so that a
// step that brings the process down cannot take the earlier steps' output with it.
bool write_documents(bool quiet) {
  // A document may name a graph file: the file is in place before it is. The
  // listing and the JSON name every graph's files, the HTML those it links;
  // an SVG graph inline in the HTML can still be on its way to its file.
  const run_settings& rs = session::current().settings();
  if (take_linked_graph_file() || !rs.listing_path.empty() || !rs.json_path.empty()) wait_for_files_behind();
  const document& doc = current_document();
  const sync_clock::time_point now = sync_clock::now();
  const bool durable = !quiet || now - last_durable_write() >= checkpoint_sync_interval();
  if (durable) last_durable_write() = now;
  const std::filesystem::path html = report_html_path();
  bool ok = quiet || settle_held_documents({rs.listing_path, html});
  std::vector<destination_write> writes;
  auto finish_writes = [&] {
    sync_destinations(writes);
    for (destination_write& w : writes) ok = end_destination(w) && ok;
    writes.clear();
  };
  auto add = [&](const char* what, const std::filesystem::path& path, const document_parts& parts, bool fixed_tail) {
    // Two documents sent to one file follow each other, the later one last.
    if (std::any_of(writes.begin(), writes.end(), [&](const destination_write& w) { return w.shown == path.string(); }))
      finish_writes();
    writes.push_back(begin_destination(what, path, parts, quiet, fixed_tail, durable));
    // The last write of a run logs each document as it is placed, and the JSON
    // log that comes after holds those lines: one at a time, in order.
    if (!quiet) finish_writes();
  };
  if (!rs.listing_path.empty()) add("listing", rs.listing_path, listing_parts(doc), true);
  std::filesystem::path program(rs.program_path);
  const std::string title = program.filename().string();
  add("HTML", html, html_parts(doc, title, html.parent_path()), true);
  if (!rs.json_path.empty()) add("JSON", rs.json_path, json_parts(doc), false);
  finish_writes();
  return ok;
}

void after_step() {
  // The step's MAKE data sets are written here, so that a failure to write one
  // fails the step.
  finish_step_output();
  step_record& r = current_step_record();
  r.status = session::current().step_status();
  if (session::current().settings().listing_path.empty()) write_stdout_listing(r);
  write_documents(true);
  // The step before is now in both files of each document (the spare lags a
  // version): its text is read again only should a document be made anew.
  document& doc = current_document();
  if (doc.steps.size() >= 2) archive_rendered_text(*doc.steps[doc.steps.size() - 2]);
}

int after_run() {
  const bool ok = write_documents(false);
  for (auto& [path, file] : growing_files()) file->finish();  // the files are final: their spares go
  syncers().stop();
  return ok && !stdout_failed() ? 0 : 1;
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

void set_checkpoint_sync_interval(std::chrono::nanoseconds interval) { checkpoint_sync_interval() = interval; }

size_t documents_synced() { return synced_count; }

std::filesystem::path report_html_path() {
  const run_settings& rs = session::current().settings();
  if (!rs.html_path.empty()) return rs.html_path;
  return std::filesystem::path(rs.out_dir) / (std::filesystem::path(rs.program_path).stem().string() + ".html");
}

}  // namespace host::output
