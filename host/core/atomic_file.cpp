#include "host/core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/core/interrupts.h"

namespace host {

staged_file::staged_file(std::filesystem::path target) : target_(std::move(target)) {}

staged_file::~staged_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
  forget_on_signal(signal_slot_);
}

bool staged_file::open(std::string& error) {
  // The real file behind any chain of links: the rename must replace it, not the link.
  std::error_code ec;
  std::filesystem::path real = target_;
  for (int hops = 0; std::filesystem::is_symlink(real, ec); ++hops) {
    if (hops == 40) {
      error = "too many levels of symbolic links";
      return false;
    }
    std::filesystem::path to = std::filesystem::read_symlink(real, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    real = to.is_absolute() ? to : real.parent_path() / to;
  }
  target_ = real;
  mode_t mode = 0644;  // mkostemp makes the file private; output files are read by others as usual
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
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
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  std::string pattern = (dir / ("." + target_.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  signals_held held;  // the file is registered before a signal can find it
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  temp_ = buf.data();
  signal_slot_ = remove_on_signal(temp_.c_str(), false);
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

bool staged_file::finish(std::string& error) {
  if (finished_) return true;
  if (!direct_ && ::fsync(fd_) != 0) {
    error = std::strerror(errno);
    return false;
  }
  int rc = ::close(fd_);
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
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  forget_on_signal(std::exchange(signal_slot_, -1));
  committed_ = true;
  return true;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view content, std::string& error) {
  staged_file f(target);
  return f.open(error) && f.write(content, error) && f.commit(error);
}

}  // namespace host
