#include "host/data/utility_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/core/interrupts.h"
#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/data_messages.h"
#include "host/data/raw_memory.h"
#include "host/data/temp_folder.h"

// A file is held in memory, in chunks, until the chunks of all open files
// would pass the memory budget; the file that would pass it moves to disk
// then and stays there. Chunks grow with the file, so small stores stay small.
// On disk, small transfers go through one buffer of the file's and large ones
// straight between the caller's memory and the system, by position; large
// writes are gathered and handed to a writer thread of the file's, so that the
// caller's next blocks are made while the system takes these (its copy into
// fresh cache pages is dear). Every other use of the file waits for them
// first, and a failed write is reported by the next call.
namespace host::data {
namespace {
class behind_writer {
 public:
  explicit behind_writer(int fd) : fd_(fd) {}
  behind_writer(const behind_writer&) = delete;
  behind_writer& operator=(const behind_writer&) = delete;
  ~behind_writer();
  // Adds a copy of [from, from + bytes) at byte `at` to the writes to make:
  // writes that follow on are gathered into one batch for the thread, as each
  // hand-over wakes a thread. False (errno set) when an earlier write failed.
  bool add(const std::byte* from, int64_t bytes, int64_t at);
  // Makes every write added; false (errno set) when one failed.
  bool settle();

 private:
  bool hand_on();
  void run();
  const int fd_;
  std::vector<std::byte> gathered_;  // the caller's: the batch being gathered
  int64_t gathered_at_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::vector<std::byte> copy_;  // the thread's while busy_, else the caller's
  int64_t at_ = 0;
  bool busy_ = false, quit_ = false;
  int failure_ = 0;  // errno of a failed write not yet reported
};
}  // namespace
}  // namespace host::data

extern "C" struct host_utility_file_object {
  struct chunk {
    std::byte* data;
    int64_t start;     // byte position of its first byte
    int64_t capacity;
  };
  std::vector<chunk> chunks;
  int64_t held = 0;  // bytes of the chunks
  int fd = -1;  // set once the file is on disk
  // On disk: bytes [buffer_at, buffer_at + buffer_bytes) of the file, of
  // kBufferBytes; dirty when they are not all written to the system yet.
  std::byte* buffer = nullptr;
  int64_t buffer_at = 0;
  int64_t buffer_bytes = 0;
  bool dirty = false;
  std::unique_ptr<host::data::behind_writer> writer;  // made at the first large write on disk
  int64_t position = 0;
  int64_t size = 0;
  // Lets the memory and the file go, also for a file still open when the process ends.
  ~host_utility_file_object();
};

namespace host::data {
namespace {

using namespace hostabi;
using file_object = host_utility_file_object;

constexpr size_t kBufferBytes = 1 << 20;
// Transfers of this many bytes or more bypass the buffer: the copy through it
// costs more than the extra system call.
constexpr int64_t kDirectBytes = int64_t{64} << 10;
// The large writes that follow on gathered into one for the writer thread.
constexpr int64_t kWriteBatch = int64_t{512} << 10;
constexpr int64_t kFirstChunk = int64_t{64} << 10;
constexpr int64_t kLargestChunk = int64_t{16} << 20;

std::unordered_map<host_utility_file, std::unique_ptr<file_object>>& files() {
  static std::unordered_map<host_utility_file, std::unique_ptr<file_object>> f;
  return f;
}

int64_t& held_in_memory() {
  static int64_t bytes = 0;
  return bytes;
}

file_object* live(host_utility_file h) {
  auto it = files().find(h);
  return it == files().end() ? nullptr : it->second.get();
}

void log_io(const char* what, const char* why) {
  session::current().log(kDataGroup, kMsgUfileIo, severity::error,
                         format_message(kDataGroup, kMsgUfileIo, what, why));
}

void free_chunks(file_object& f) {
  for (const file_object::chunk& c : f.chunks) raw_release(c.data, static_cast<size_t>(c.capacity));
  f.chunks.clear();
  held_in_memory() -= f.held;
  f.held = 0;
}

}  // namespace
}  // namespace host::data

host_utility_file_object::~host_utility_file_object() {
  host::data::free_chunks(*this);
  writer.reset();  // the write under way ends before its descriptor closes
  if (fd >= 0) {
    ::close(fd);
    host::data::raw_release(buffer, host::data::kBufferBytes);
  }
}

namespace host::data {
namespace {

bool write_at(int fd, const std::byte* from, int64_t bytes, int64_t at);

// The chunk that holds byte position p (p below the held bytes).
size_t chunk_at(const file_object& f, int64_t p) {
  auto it = std::upper_bound(f.chunks.begin(), f.chunks.end(), p,
                             [](int64_t at, const file_object::chunk& c) { return at < c.start; });
  return static_cast<size_t>(it - f.chunks.begin()) - 1;
}

// All `bytes` at p moved by `call` (pread or pwrite) at byte `at` of the file;
// false (errno set) on failure, also when the file ends short of them.
template <class Byte, class Call>
bool all_at(Call call, int fd, Byte* p, int64_t bytes, int64_t at) {
  while (bytes > 0) {
    const ssize_t n = call(fd, p, static_cast<size_t>(bytes), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    bytes -= n;
    at += n;
  }
  return true;
}

bool write_at(int fd, const std::byte* from, int64_t bytes, int64_t at) { return all_at(::pwrite, fd, from, bytes, at); }

}  // namespace

behind_writer::~behind_writer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void behind_writer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || quit_; });
    if (!busy_) return;
    lock.unlock();
    const bool written = write_at(fd_, copy_.data(), static_cast<int64_t>(copy_.size()), at_);
    const int why = written ? 0 : errno;
    lock.lock();
    if (!written) failure_ = why;
    busy_ = false;
    changed_.notify_all();
  }
}

bool behind_writer::hand_on() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_ != 0) {
    errno = failure_;
    failure_ = 0;
    gathered_.clear();
    return false;
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: the batch is written here.
      lock.unlock();
      const bool written = write_at(fd_, gathered_.data(), static_cast<int64_t>(gathered_.size()), gathered_at_);
      gathered_.clear();
      return written;
    }
  }
  copy_.swap(gathered_);
  gathered_.clear();
  at_ = gathered_at_;
  busy_ = true;
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool behind_writer::add(const std::byte* from, int64_t bytes, int64_t at) {
  const auto held = static_cast<int64_t>(gathered_.size());
  if (held > 0 && (at != gathered_at_ + held || held + bytes > kWriteBatch) && !hand_on()) return false;
  if (gathered_.empty()) {
    gathered_at_ = at;
    gathered_.reserve(static_cast<size_t>(std::max(bytes, kWriteBatch)));
  }
  gathered_.insert(gathered_.end(), from, from + bytes);
  return static_cast<int64_t>(gathered_.size()) < kWriteBatch || hand_on();
}

bool behind_writer::settle() {
  if (!gathered_.empty() && !hand_on()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_ == 0) return true;
  errno = failure_;
  failure_ = 0;
  return false;
}

namespace {

// Waits for the file's write under way, if any; false (errno set) when it failed.
bool settle(file_object& f) { return f.writer == nullptr || f.writer->settle(); }
bool read_at(int fd, std::byte* to, int64_t bytes, int64_t at) { return all_at(::pread, fd, to, bytes, at); }

// Writes the buffer's bytes when they are not on disk yet; they stay as a copy.
bool flush(file_object& f) {
  if (!f.dirty) return true;
  if (!settle(f)) return false;  // the large writes before these bytes go first
  if (!write_at(f.fd, f.buffer, f.buffer_bytes, f.buffer_at)) return false;
  f.dirty = false;
  return true;
}

// The buffer holds [at, at + bytes) entirely.
bool buffered(const file_object& f, int64_t at, int64_t bytes) {
  return at >= f.buffer_at && at + bytes <= f.buffer_at + f.buffer_bytes;
}

bool disk_write(file_object& f, const std::byte* from, int64_t bytes) {
  const int64_t at = f.position;
  const int64_t buffer_end = f.buffer_at + f.buffer_bytes;
  if (bytes >= kDirectBytes) {
    // The buffer's copy of these bytes would be stale: written out and dropped.
    if (!flush(f)) return false;
    if (at <= buffer_end && at + bytes >= f.buffer_at) f.buffer_bytes = 0;
    if (f.writer == nullptr) f.writer = std::make_unique<behind_writer>(f.fd);
    return f.writer->add(from, bytes, at);
  }
  // Into the buffer when the bytes start within or right after its bytes and fit in it.
  if (!(at >= f.buffer_at && at <= buffer_end && at + bytes <= f.buffer_at + static_cast<int64_t>(kBufferBytes))) {
    if (!flush(f)) return false;
    f.buffer_at = at;
    f.buffer_bytes = 0;
  }
  std::memcpy(f.buffer + (at - f.buffer_at), from, static_cast<size_t>(bytes));
  f.buffer_bytes = std::max(f.buffer_bytes, at + bytes - f.buffer_at);
  f.dirty = true;
  return true;
}

bool disk_read(file_object& f, std::byte* to, int64_t bytes) {
  const int64_t at = f.position;
  if (!buffered(f, at, bytes)) {
    if (!flush(f)) return false;
    if (bytes >= kDirectBytes) return read_at(f.fd, to, bytes, at);
    const int64_t n = std::min(static_cast<int64_t>(kBufferBytes), f.size - at);
    f.buffer_at = at;
    f.buffer_bytes = 0;
    if (!read_at(f.fd, f.buffer, n, at)) return false;
    f.buffer_bytes = n;
  }
  std::memcpy(to, f.buffer + (at - f.buffer_at), static_cast<size_t>(bytes));
  return true;
}

// Moves a file held in memory to an unnamed file of the temporary folder.
bool move_to_disk(file_object& f) {
  const std::string& dir = temp_folder();
  if (dir.empty()) return false;
  std::string name = dir + "/ufile-XXXXXX";
  int fd = -1;
  {
    // The name goes at once: the open descriptor is the file. No signal comes
    // between, so the folder is left empty, and a signal removes it.
    signals_held held;
    fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    log_io("created", std::strerror(errno));
    return false;
  }
  std::byte* buffer = raw_allocate(kBufferBytes);
  if (buffer == nullptr) {
    ::close(fd);
    log_io("created", "no memory for its buffer");
    return false;
  }
  int64_t at = 0;
  for (const file_object::chunk& c : f.chunks) {
    const int64_t n = std::min(f.size - at, c.capacity);
    if (n <= 0) break;
    if (!write_at(fd, c.data, n, at)) {
      log_io("written", std::strerror(errno));
      ::close(fd);
      raw_release(buffer, kBufferBytes);
      return false;
    }
    at += n;
  }
  free_chunks(f);
  f.fd = fd;
  f.buffer = buffer;
  f.buffer_at = 0;
  f.buffer_bytes = 0;
  f.dirty = false;
  return true;
}

// Whether `more` bytes held in memory keep all the files within the budget.
bool within_budget(int64_t more) {
  const std::optional<double> budget = session::current().opts().number("UTILMEM");
  return static_cast<double>(held_in_memory() + more) <= (budget ? *budget : 0);
}

// Room in memory for the file to reach byte end; false when the file went to
// disk instead (or could not: then logged), so the caller writes there.
bool make_room(file_object& f, int64_t end, bool* failed) {
  while (f.held < end) {
    // Each chunk is as large as the file so far: a file of n bytes has O(log n) of them.
    int64_t want = std::clamp(f.held, kFirstChunk, kLargestChunk);
    want = std::max(want, std::min(end - f.held, kLargestChunk));
    std::byte* block = within_budget(want) ? raw_allocate(static_cast<size_t>(want)) : nullptr;
    if (block == nullptr) {
      if (!move_to_disk(f)) *failed = true;
      return false;
    }
    f.chunks.push_back({block, f.held, want});
    f.held += want;
    held_in_memory() += want;
  }
  return true;
}

void copy_in(file_object& f, const std::byte* from, int64_t bytes) {
  size_t k = chunk_at(f, f.position);
  int64_t at = f.position - f.chunks[k].start;
  while (bytes > 0) {
    const file_object::chunk& c = f.chunks[k];
    const int64_t n = std::min(bytes, c.capacity - at);
    std::memcpy(c.data + at, from, static_cast<size_t>(n));
    from += n;
    bytes -= n;
    f.position += n;
    ++k;
    at = 0;
  }
}

void copy_out(file_object& f, std::byte* to, int64_t bytes) {
  size_t k = chunk_at(f, f.position);
  int64_t at = f.position - f.chunks[k].start;
  while (bytes > 0) {
    const file_object::chunk& c = f.chunks[k];
    const int64_t n = std::min(bytes, c.capacity - at);
    std::memcpy(to, c.data + at, static_cast<size_t>(n));
    to += n;
    bytes -= n;
    f.position += n;
    ++k;
    at = 0;
  }
}

}  // namespace

int32_t ufile_create(host_utility_file* handle, const host_ufile_attributes* attributes) {
  if (handle == nullptr) return kStatusInvalidArgument;
  *handle = nullptr;
  if (attributes == nullptr) return kStatusInvalidArgument;
  auto obj = std::make_unique<file_object>();
  host_utility_file h = obj.get();
  files().emplace(h, std::move(obj));
  session::current().on_step_end([h] {
    if (live(h) != nullptr) ufile_close(h, 1);
  });
  *handle = h;
  return 0;
}

int32_t ufile_write(host_utility_file handle, const void* buffer, int64_t bytes) {
  file_object* f = live(handle);
  if (f == nullptr || bytes < 0 || (bytes > 0 && buffer == nullptr)) return kStatusInvalidArgument;
  if (bytes == 0) return 0;
  if (f->fd < 0) {
    bool failed = false;
    if (make_room(*f, f->position + bytes, &failed)) {
      copy_in(*f, static_cast<const std::byte*>(buffer), bytes);
      f->size = std::max(f->size, f->position);
      return 0;
    }
    if (failed) return kStatusUfileIo;
  }
  if (!disk_write(*f, static_cast<const std::byte*>(buffer), bytes)) {
    log_io("written", std::strerror(errno));
    return kStatusUfileIo;
  }
  f->position += bytes;
  if (f->position > f->size) f->size = f->position;
  return 0;
}

int32_t ufile_read(host_utility_file handle, void* buffer, int64_t bytes) {
  file_object* f = live(handle);
  if (f == nullptr || bytes < 0 || (bytes > 0 && buffer == nullptr)) return kStatusInvalidArgument;
  if (!settle(*f)) {
    log_io("written", std::strerror(errno));
    return kStatusUfileIo;
  }
  int64_t available = f->size - f->position;
  int64_t want = bytes < available ? bytes : available;
  if (want > 0) {
    if (f->fd < 0) {
      copy_out(*f, static_cast<std::byte*>(buffer), want);
    } else {
      if (!disk_read(*f, static_cast<std::byte*>(buffer), want)) {
        log_io("read", std::strerror(errno));
        return kStatusUfileIo;
      }
      f->position += want;
    }
  }
  if (want < bytes) {
    std::memset(static_cast<char*>(buffer) + want, 0, static_cast<size_t>(bytes - want));
    return kStatusUfileEndOfData;
  }
  return 0;
}

bool ufile_adopt(host_utility_file handle, std::byte* block, int64_t capacity, int64_t bytes) {
  file_object* f = live(handle);
  if (f == nullptr || f->fd >= 0 || f->size != 0 || f->held != 0 || block == nullptr || bytes < 0 ||
      capacity < bytes)
    return false;
  if (!within_budget(capacity)) return false;
  f->chunks.push_back({block, 0, capacity});
  f->held = capacity;
  held_in_memory() += capacity;
  f->size = bytes;
  f->position = 0;
  return true;
}

int32_t ufile_rewind(host_utility_file handle, int32_t mode) {
  if (mode != 0) return kStatusInvalidArgument;
  return ufile_seek(handle, 0.0);
}

int32_t ufile_seek(host_utility_file handle, double position) {
  file_object* f = live(handle);
  if (f == nullptr || !(position >= 0) || position != std::floor(position) ||
      position > static_cast<double>(f->size))
    return kStatusInvalidArgument;
  f->position = static_cast<int64_t>(position);
  return 0;
}

int32_t ufile_tell(host_utility_file handle, double* position) {
  file_object* f = live(handle);
  if (f == nullptr || position == nullptr) return kStatusInvalidArgument;
  *position = static_cast<double>(f->position);
  return 0;
}

int32_t ufile_close(host_utility_file handle, int32_t) {
  auto it = files().find(handle);
  if (it == files().end()) return kStatusInvalidArgument;
  // A failed last write is still reported, as it would have been when made.
  const bool written = settle(*it->second);
  const int why = errno;
  files().erase(it);
  if (written) return 0;
  log_io("written", std::strerror(why));
  return kStatusUfileIo;
}

int64_t ufile_remaining(host_utility_file handle) {
  file_object* f = live(handle);
  return f == nullptr ? -1 : f->size - f->position;
}

std::size_t open_utility_files() { return files().size(); }

bool ufile_on_disk(host_utility_file handle) {
  file_object* f = live(handle);
  return f != nullptr && f->fd >= 0;
}

int64_t utility_bytes_in_memory() { return held_in_memory(); }

namespace {
HOST_ROUTINE(HV_UFILE, UFILE_CREATE, fn_ufile_create, ufile_create);
HOST_ROUTINE(HV_UFILE, UFILE_WRITE, fn_ufile_write, ufile_write);
HOST_ROUTINE(HV_UFILE, UFILE_READ, fn_ufile_read, ufile_read);
HOST_ROUTINE(HV_UFILE, UFILE_REWIND, fn_ufile_rewind, ufile_rewind);
HOST_ROUTINE(HV_UFILE, UFILE_SEEK, fn_ufile_seek, ufile_seek);
HOST_ROUTINE(HV_UFILE, UFILE_TELL, fn_ufile_tell, ufile_tell);
HOST_ROUTINE(HV_UFILE, UFILE_CLOSE, fn_ufile_close, ufile_close);
}  // namespace

}  // namespace host::data
