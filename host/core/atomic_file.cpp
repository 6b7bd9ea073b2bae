/*
 * Puts files in place by writing a temporary file beside the target and renaming it over. A
 * staged_file goes through open, write, finish and commit, and commit calls finish itself; dropped
 * before the commit, it deletes its temporary file. In the sync-later mode commit adds an entry to
 * a list guarded by owed_mutex(), and take_deferred_syncs() hands that list to a caller, who runs
 * sync() on the entries. The writer_behind thread makes and commits one file at a time, and puts a
 * failure on the same list.
 */
#include "host/core/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/core/interrupts.h"

namespace host {
namespace files {

// Follows the links one hop at a time with lstat. A link to a missing file gives that missing
// name, so the file is created where the link points. `real` is written only at the end, from a
// local copy, so a caller may pass the same path for both.
bool real_file(const std::filesystem::path& target, std::filesystem::path& real, std::string& error,
               found_file* found) {
  std::filesystem::path at = target;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    const bool got = ::lstat(at.c_str(), &st) == 0;
    if (!got || !S_ISLNK(st.st_mode)) {
      // A name that cannot be read is taken as it stands: writing there says why.
      if (found != nullptr) *found = found_file{got, got ? 0 : errno, st};
      real = at;
      return true;
    }
    // Forty links are followed and the next one is refused, which also ends a loop of links.
    if (hops == 40) {
      error = "too many levels of symbolic links";
      return false;
    }
    std::error_code ec;
    std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    // A relative link counts from the folder it stands in: /a/b naming c/d leads to /a/c/d.
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
}

// The file goes in the target's own folder because rename cannot cross file systems. For
// out/a.html the pattern is out/.a.html.tmp-XXXXXX.
int make_temporary_beside(const std::filesystem::path& target, std::string& path, int& signal_slot,
                          std::string& error) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string pattern = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp writes the letters it chose into the pattern, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  signals_held held;  // the file is registered before a signal can find it
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  path = buf.data();
  signal_slot = remove_on_signal(path.c_str(), false);
  return fd;
}

// Repeats after a short write, moving the offset along with the data, and tries again when a
// signal interrupts. pwrite leaves the descriptor's own position alone.
bool write_all_at(int fd, std::string_view data, uint64_t at, std::string& error) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return true;
}

int64_t mtime_ns(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace files

using files::make_temporary_beside;
using files::real_file;
using files::write_all_at;

staged_file::staged_file(std::filesystem::path target) : target_(std::move(target)) {}

// The signal registration is dropped last, so a signal that comes before the unlink still finds
// the temporary file registered. The slot is -1 here when nothing was registered or commit has
// already given it back.
staged_file::~staged_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
  forget_on_signal(signal_slot_);
}

bool staged_file::open(std::string& error) {
  // target_ becomes the file behind the links, so the later rename replaces that file and leaves
  // the links standing.
  if (!real_file(target_, target_, error)) return false;
  mode_t mode = 0644;  // mkostemp makes the file private; output files are read by others as usual
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
      // Opening a FIFO for writing waits until a reader has it open.
      fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
      }
      direct_ = true;
      return true;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "it is not a regular file";
      return false;
    }
    mode = st.st_mode & 07777;
  }
  // fchmod below sets the mode exactly as given; the process's umask takes no part in it.
  fd_ = make_temporary_beside(target_, temp_, signal_slot_, error);
  if (fd_ < 0) return false;
  ::fchmod(fd_, mode);
  return true;
}

bool staged_file::write(std::string_view data, std::string& error) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

std::mutex& owed_mutex() {
  static std::mutex m;
  return m;
}
std::vector<deferred_sync>& owed_syncs() {
  static std::vector<deferred_sync> owed;
  return owed;
}

}  // namespace

// Opens the file again by name, since the descriptor it was written through is closed. A missing
// file counts as success, as does one whose device or inode differs, because the file that was
// owed is no longer there.
bool deferred_sync::sync(std::string& error) const {
  if (!failed.empty()) {
    error = failed;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || (error = std::strerror(errno), false);
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_dev == dev && st.st_ino == ino && ::fsync(fd) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  ::close(fd);
  return ok;
}

namespace {

// The thread that makes and writes the files behind, kept for the run: one
// file at a time, handed over when the one before is done.
class writer_behind {
 public:
  // The list the thread may add to is made first, so that it outlives this.
  writer_behind() {
    owed_mutex();
    owed_syncs();
  }
  // A job already handed over is still run: serve() returns only when it wakes and finds no job.
  // The join then waits for it.
  ~writer_behind() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // job_ stays set while the job runs, so an empty job_ means that nothing is waiting or
    // running.
    done_.wait(lock, [this] { return !job_; });
  }
  // False when no thread can be had: the caller does the job.
  bool hand_over(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !job_; });
    if (!thread_.joinable()) {
      try {
        // The thread is started on the first job. It blocks on the mutex held here until the job
        // is in place.
        thread_ = std::thread([this] { serve(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    job_ = std::move(job);
    lock.unlock();
    wake_.notify_all();
    return true;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || job_; });
      if (!job_) return;
      // Copied, not moved: job_ must stay set until the work is done, or wait() would return too
      // early.
      std::function<void()> job = job_;
      lock.unlock();
      job();
      job = nullptr;  // what it holds goes here, not under the lock
      lock.lock();
      job_ = nullptr;
      done_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void()> job_;
  bool stopping_ = false;
  std::thread thread_;
};
writer_behind& behind() {
  static writer_behind w;
  return w;
}

}  // namespace

void wait_for_files_behind() { behind().wait(); }

std::vector<deferred_sync> take_deferred_syncs() {
  // The wait comes before the lock, because the running job takes the same mutex to add its entry;
  // holding it here while waiting would be a deadlock.
  wait_for_files_behind();
  std::vector<deferred_sync> owed;
  std::lock_guard<std::mutex> lock(owed_mutex());
  owed.swap(owed_syncs());
  return owed;
}

namespace {
// One mebibyte. From this size on finish() starts the write to disk with sync_file_range, which
// does not wait for it and does not replace the sync.
constexpr off_t kWritebackFrom = off_t{1} << 20;
}  // namespace

bool staged_file::finish(std::string& error) {
  // commit() calls this again after a caller's own finish(), and the second call must not touch
  // the closed descriptor.
  if (finished_) return true;
  // With the sync owed, fstat records the device, inode and size while the file is still open;
  // otherwise the data is synced before the rename can make it visible.
  if (!direct_ && (sync_later_ ? ::fstat(fd_, &written_) : ::fsync(fd_)) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // A long file owed its sync is handed to the disk now, so that the sync,
  // later, has little left to wait for.
  if (!direct_ && sync_later_ && written_.st_size >= kWritebackFrom)
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  int rc = ::close(fd_);
  // Cleared before the result is looked at, so the destructor does not close the same descriptor
  // again after an error.
  fd_ = -1;
  if (rc != 0) {
    error = std::strerror(errno);
    return false;
  }
  finished_ = true;
  return true;
}

bool staged_file::commit(std::string& error) {
  if (!finish(error)) return false;
  if (direct_) {
    committed_ = true;
    return true;
  }
  // If this fails committed_ stays false, and the destructor removes the temporary file.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // The temporary name is gone once the rename is done. The slot is set to -1 so that the
  // destructor does not give it back a second time.
  forget_on_signal(std::exchange(signal_slot_, -1));
  committed_ = true;
  if (sync_later_) {
    std::lock_guard<std::mutex> lock(owed_mutex());
    // A rename keeps the inode, so the numbers taken under the temporary name identify the file at
    // the target.
    owed_syncs().push_back({target_.string(), written_.st_dev, written_.st_ino, {}});
  }
  return true;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view content, std::string& error) {
  staged_file f(target);
  return f.open(error) && f.write(content, error) && f.commit(error);
}

bool write_file_atomically_sync_later(const std::filesystem::path& target, std::string_view content,
                                      std::string& error) {
  staged_file f(target);
  f.sync_later();
  return f.open(error) && f.write(content, error) && f.commit(error);
}

// The promise is already kept, so a reader of this future does not wait.
made_text ready_text(std::string text) {
  std::promise<std::shared_ptr<const std::string>> p;
  p.set_value(std::make_shared<const std::string>(std::move(text)));
  return p.get_future().share();
}

bool write_file_atomically_behind(const std::filesystem::path& target, text_maker make, made_text* made,
                                  std::string& error) {
  // Waiting here keeps files in call order, so of two writes to one target the later call wins.
  wait_for_files_behind();
  // Shared with the job, so that it is still here should no thread be had.
  auto f = std::make_shared<staged_file>(target);
  f->sync_later();
  if (!f->open(error)) return false;
  auto text = std::make_shared<std::promise<std::shared_ptr<const std::string>>>();
  // The future is taken before the job can run. When open() fails above, `made` is left as it was.
  if (made != nullptr) *made = text->get_future().share();
  auto job = [f, make = std::move(make), text](std::string& why) {
    std::shared_ptr<const std::string> content;
    try {
      content = make(why);
    } catch (const std::bad_alloc&) {
      why = std::strerror(ENOMEM);
    }
    // Set before the write, so readers need not wait for the disk, and set to null when no text
    // was made, so they are not left waiting.
    text->set_value(content);
    if (!content || content->empty()) {
      if (why.empty()) why = "no text was made";
      return false;
    }
    return f->write(*content, why) && f->commit(why);
  };
  // A FIFO's reader sets the pace: it is written here, as before.
  if (!f->direct() && behind().hand_over([job, path = target.string()] {
        std::string why;
        if (job(why)) return;
        // The caller has already been told true, so the reason travels in the owed entry, and its
        // sync() returns false with it.
        std::lock_guard<std::mutex> lock(owed_mutex());
        owed_syncs().push_back({path, 0, 0, why});
      }))
    return true;
  // Reached for a FIFO or device, or when no thread could be started. The lambda took a copy of
  // the job, so this one is still whole, and its failure goes straight to the caller.
  return job(error);
}

bool write_file_atomically_behind(const std::filesystem::path& target, std::shared_ptr<const std::string> content,
                                  std::string& error) {
  return write_file_atomically_behind(
      target, [content = std::move(content)](std::string&) { return content; }, nullptr, error);
}

}  // namespace host
