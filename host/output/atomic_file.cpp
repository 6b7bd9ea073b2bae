/*
 * Replaces a file in one step, so that readers see either the old content or the complete new one.
 * The data goes to a temporary file beside the target, is synced and closed, and is then renamed
 * over it. Call open first, then write as often as needed, then commit.
 */
#include "host/output/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host::output {

staged_file::staged_file(std::filesystem::path target) : target_(std::move(target)) {}

staged_file::~staged_file() {
  if (fd_ >= 0) ::close(fd_);
  // Without a commit the temporary file is removed, and the target stays untouched.
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

bool staged_file::open(std::string& error) {
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  // The same folder is used because rename cannot cross file systems.
  std::string pattern = (dir / ("." + target_.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  temp_ = buf.data();
  // mkostemp makes the file private; output files are read by others as usual.
  ::fchmod(fd_, 0644);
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
    // A write may take only part of the data; the loop sends the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool staged_file::finish(std::string& error) {
  if (finished_) return true;
  if (::fsync(fd_) != 0) {
    error = std::strerror(errno);
    return false;
  }
  int rc = ::close(fd_);
  // Cleared before rc is tested, so the destructor cannot close the descriptor twice.
  fd_ = -1;
  if (rc != 0) {
    error = std::strerror(errno);
    return false;
  }
  finished_ = true;
  return true;
}

bool staged_file::commit(std::string& error) {
  // Syncing before the rename keeps the new name from pointing at unsynced data.
  if (!finish(error)) return false;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view content, std::string& error) {
  staged_file f(target);
  return f.open(error) && f.write(content, error) && f.commit(error);
}

}  // namespace host::output
