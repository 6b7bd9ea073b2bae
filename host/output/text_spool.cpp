#include "host/output/text_spool.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "host/core/atomic_file.h"

namespace host::output {
namespace {

// Text held in memory before it goes to the file: large enough that the file
// sees few writes, small enough to stay in the processor's cache, which every
// byte of a long document passes through twice.
constexpr size_t kSpillSize = size_t{1} << 18;
constexpr size_t kReadChunk = size_t{1} << 18;

// An unnamed file in the temporary folder: nothing to clean up, nothing another
// process can open by name.
int unnamed_temporary_file() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
#ifdef O_TMPFILE
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = (dir / "durvo-spool-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd2 = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd2 >= 0) ::unlink(name.data());
  return fd2;
}

// The same for texts one after another from `at` on, in as few writes as the
// system takes.
bool write_all_at(int fd, std::vector<iovec> parts, uint64_t at) {
  size_t first = 0;
  while (first < parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - first, IOV_MAX));
    ssize_t n = ::pwritev(fd, parts.data() + first, count, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<uint64_t>(n);
    // Past what was written: whole parts, then into the next.
    while (n > 0) {
      iovec& p = parts[first];
      const size_t took = std::min(static_cast<size_t>(n), p.iov_len);
      p.iov_base = static_cast<char*>(p.iov_base) + took;
      p.iov_len -= took;
      n -= static_cast<ssize_t>(took);
      if (p.iov_len == 0) ++first;
    }
    while (first < parts.size() && parts[first].iov_len == 0) ++first;
  }
  return true;
}

// The archive of the run's finished spools: texts one after another, each
// spool knowing where its own starts. Never closed: spools outlive statics.
struct spool_archive {
  std::mutex m;
  int fd = -1;
  uint64_t end = 0;
  bool failed = false;
};
spool_archive& archive_file() {
  static spool_archive* a = new spool_archive;
  return *a;
}

}  // namespace

text_spool::~text_spool() {
  if (fd_ >= 0 && !archived_) ::close(fd_);
}

void text_spool::archive() {
  text_spool* self = this;
  archive(std::span<text_spool* const>(&self, 1));
}

void text_spool::archive(std::span<text_spool* const> spools) {
  std::vector<text_spool*> moving;
  std::vector<iovec> parts;
  for (text_spool* s : spools) {
    if (s->archived_ || s->fd_ >= 0 || s->memory_only_ || s->memory_.empty() ||
        std::find(moving.begin(), moving.end(), s) != moving.end())
      continue;
    moving.push_back(s);
    parts.push_back(iovec{s->memory_.data(), s->memory_.size()});
  }
  if (moving.empty()) return;
  spool_archive& a = archive_file();
  std::lock_guard<std::mutex> lock(a.m);
  if (a.failed) return;
  if (a.fd < 0) a.fd = unnamed_temporary_file();
  // Written at their place past the others: a write that fails half way
  // leaves the texts here, and the archive's tail is never read.
  if (a.fd < 0 || !write_all_at(a.fd, parts, a.end)) {
    a.failed = true;
    return;
  }
  for (text_spool* s : moving) {
    s->fd_ = a.fd;
    s->base_ = a.end;
    s->archived_ = true;
    s->on_disk_ = s->memory_.size();
    a.end += s->memory_.size();
    std::string().swap(s->memory_);
  }
}

void text_spool::append(std::string_view text) {
  if (memory_only_ || archived_ || memory_.size() + text.size() < kSpillSize) {
    memory_.append(text);
    return;
  }
  // A large text goes to the file as it stands rather than through memory_,
  // which would otherwise grow to the largest text and keep that size.
  if (!memory_.empty()) {
    if (!write_out(memory_)) {
      memory_only_ = true;
      memory_.append(text);
      return;
    }
    if (memory_.capacity() > 2 * kSpillSize) std::string().swap(memory_);
    else memory_.clear();
  }
  if (!write_out(text)) {
    memory_only_ = true;
    memory_.append(text);
  }
}

bool text_spool::write_out(std::string_view text) {
  if (fd_ < 0) fd_ = unnamed_temporary_file();
  if (fd_ < 0) return false;
  // Written at its place, so that a write that fails half way leaves nothing
  // that counts: the text stays in memory and the file's tail is never read.
  std::string error;  // not said: the text then stays in memory
  if (!files::write_all_at(fd_, text, on_disk_, error)) return false;
  on_disk_ += text.size();
  return true;
}

bool text_spool::copy_to(text_sink& out, uint64_t from) const {
  if (on_disk_ > from) {
    uint64_t at = from;
    // A long text goes from file to file without passing through here.
    const int64_t took = out.write_from_file(fd_, base_ + at, on_disk_ - at);
    if (took < 0) return false;
    at += static_cast<uint64_t>(took);
    std::string chunk;
    while (at < on_disk_) {
      chunk.resize(static_cast<size_t>(std::min<uint64_t>(kReadChunk, on_disk_ - at)));
      ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(base_ + at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        return out.fail(std::string("the text rendered so far cannot be read back: ") +
                        (n < 0 ? std::strerror(errno) : "the temporary file is short"));
      if (!out.write(std::string_view(chunk.data(), static_cast<size_t>(n)))) return false;
      at += static_cast<uint64_t>(n);
    }
  }
  const uint64_t skip = from > on_disk_ ? from - on_disk_ : 0;
  return skip >= memory_.size() || out.write(std::string_view(memory_).substr(static_cast<size_t>(skip)));
}

}  // namespace host::output
