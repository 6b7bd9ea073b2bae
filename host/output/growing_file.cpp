#include "host/output/growing_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/core/interrupts.h"

namespace host::output {

using files::make_temporary_beside;
using files::mtime_ns;
using files::real_file;
using files::write_all_at;

namespace {

// The spare's text as the writers give it, each piece's end noted. The
// writers hand on many short texts (a document's pieces a step at a time):
// they are gathered into one write of up to kGathered bytes.
class spare_sink : public text_sink {
 public:
  static constexpr size_t kGathered = 64 * 1024;
  spare_sink(int fd, uint64_t at) : fd_(fd), at_(at), written_(at), started_(at) {}
  bool write(std::string_view text) override {
    if (gathered_.size() + text.size() > kGathered && !flush()) return false;
    if (text.size() >= kGathered) {
      std::string error;
      if (!write_all_at(fd_, text, at_, error)) return fail(error);
      at_ += text.size();
      written_ = at_;
      start_writeback();
      return true;
    }
    if (gathered_.capacity() < kGathered) gathered_.reserve(kGathered);
    gathered_.append(text);
    at_ += text.size();
    return true;
  }
  // Copied by the system from the other file into the spare, which saves
  // reading a long text into memory to write it again; where the two files
  // cannot (another file system, an old kernel) the caller writes them.
  int64_t write_from_file(int fd, uint64_t offset, uint64_t length) override {
    if (length < kGathered) return 0;
    if (!flush()) return -1;
    auto from = static_cast<off_t>(offset), to = static_cast<off_t>(at_);
    uint64_t took = 0;
    while (took < length) {
      const ssize_t n = ::copy_file_range(fd, &from, fd_, &to, static_cast<size_t>(length - took), 0);
      if (n < 0 && errno == EINTR) continue;
      // The rest as the caller writes it: where the system cannot copy
      // between the two files, and where the copy failed, as a write that
      // fails in the same way then says why.
      if (n <= 0) break;
      took += static_cast<uint64_t>(n);
    }
    at_ += took;
    written_ = at_;
    start_writeback();
    return static_cast<int64_t>(took);
  }
  // What is gathered goes to the file: before the sink moves, and at the end.
  bool flush() {
    if (gathered_.empty()) return true;
    std::string error;
    if (!write_all_at(fd_, gathered_, written_, error)) return fail(error);
    written_ += gathered_.size();
    gathered_.clear();
    start_writeback();
    return true;
  }
  // Moves on to `at`, what is gathered written first.
  bool move_to(uint64_t at) {
    if (!flush()) return false;
    at_ = written_ = started_ = at;
    return true;
  }
  uint64_t at() const { return at_; }

 private:
  int fd_;
  uint64_t at_;       // where the next text goes
  uint64_t written_;  // where the gathered text goes
  uint64_t started_;  // where the text not yet handed to the disk begins
  std::string gathered_;

  // A long version's text is handed to the disk as it is written, so that
  // its sync, later, has little left to wait for.
  void start_writeback() {
    if (written_ - started_ < kWriteback) return;
    ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                      SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  static constexpr uint64_t kWriteback = uint64_t{1} << 20;
};

}  // namespace

growing_file::growing_file(std::filesystem::path target) : target_(std::move(target)) {}

growing_file::~growing_file() {
  drop_spare();
  close_side(published_);
}

void growing_file::close_side(side& s) {
  if (s.fd >= 0) ::close(s.fd);
  s = side{};
}

void growing_file::drop_spare() {
  if (spare_.fd >= 0) {
    // Only the name that still is the spare goes: anything else put there is not ours.
    struct stat st {};
    if (::stat(spare_path_.c_str(), &st) == 0 && st.st_dev == spare_.dev && st.st_ino == spare_.ino)
      ::unlink(spare_path_.c_str());
  }
  close_side(spare_);
  forget_on_signal(std::exchange(signal_slot_, -1));
  spare_path_.clear();
  staged_ = false;
}

bool growing_file::make_spare(std::string& error, struct stat& held) {
  const int fd = make_temporary_beside(real_, spare_path_, signal_slot_, error);
  if (fd < 0) return false;
  held = {};
  ::fstat(fd, &held);
  spare_.fd = fd;
  spare_.dev = held.st_dev;
  spare_.ino = held.st_ino;
  spare_.mtime_ns = mtime_ns(held);
  return true;
}

// The spare may be written in place while its name is still its own and no
// one has linked to it or changed it since it was last written. While the
// name is its own, what stands there is the file this object holds open (an
// inode's number is not given again while it is open): its status is the file's.
bool growing_file::spare_usable(struct stat& held) const {
  if (spare_.fd < 0) return false;
  if (::stat(spare_path_.c_str(), &held) != 0) return false;
  return held.st_dev == spare_.dev && held.st_ino == spare_.ino && held.st_nlink == 1 &&
         static_cast<uint64_t>(held.st_size) == spare_.size && mtime_ns(held) == spare_.mtime_ns;
}

bool growing_file::holds(std::span<const piece_key> keys, const target_seen* seen) const {
  if (published_.fd < 0 || keys.size() != published_.keys.size()) return false;
  for (size_t i = 0; i < keys.size(); ++i)
    if (!keys[i].matches(published_.keys[i])) return false;
  target_seen here;
  if (seen == nullptr) {
    std::string error;
    if (!real_file(target_, here.real, error, &here.found)) return false;
    seen = &here;
  }
  const struct stat& st = seen->found.st;
  return seen->real == real_ && seen->found.exists && st.st_dev == published_.dev && st.st_ino == published_.ino &&
         static_cast<uint64_t>(st.st_size) == published_.size && mtime_ns(st) == published_.mtime_ns;
}

bool growing_file::write(std::span<const piece_key> keys, const piece_writer& piece, const tail_writer& tail,
                         std::string& error) {
  if (!stage(keys, piece, tail, error)) return false;
  if (!sync_staged(error)) {
    abandon();
    return false;
  }
  return publish(error);
}

bool growing_file::stage(std::span<const piece_key> keys, const piece_writer& piece, const tail_writer& tail,
                         std::string& error, const target_seen* seen, settled_pieces settled) {
  return stage_version(keys, piece, &tail, nullptr, false, error, seen, settled);
}

bool growing_file::stage(std::span<const piece_key> keys, const piece_writer& piece, const appendix& app, bool room,
                         std::string& error, const target_seen* seen, settled_pieces settled) {
  return stage_version(keys, piece, nullptr, &app, room, error, seen, settled);
}

namespace {

// The least room left before an appendix: a few steps' text.
constexpr uint64_t kLeastRoom = 64 * 1024;

bool write_blanks(spare_sink& out, uint64_t count) {
  static const std::string blanks(kLeastRoom, ' ');
  while (count > 0) {
    const uint64_t n = std::min<uint64_t>(count, blanks.size());
    if (!out.write(std::string_view(blanks.data(), n))) return false;
    count -= n;
  }
  return true;
}

}  // namespace

bool growing_file::stage_version(std::span<const piece_key> keys, const piece_writer& piece, const tail_writer* tail,
                                 const appendix* app, bool room, std::string& error,
                                 const target_seen* seen, settled_pieces settled) {
  staged_ = false;
  target_seen here;
  if (seen == nullptr) {
    if (!real_file(target_, here.real, error, &here.found)) return false;
    seen = &here;
  }
  if (seen->real != real_) {
    drop_spare();
    close_side(published_);
    real_ = seen->real;
  }
  const struct stat& st = seen->found.st;
  const bool exists = seen->found.exists;
  if (!exists && seen->found.error != ENOENT) {
    error = std::strerror(seen->found.error);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    error = "it is not a regular file";
    return false;
  }
  const mode_t mode = exists ? (st.st_mode & 07777) : 0644;
  // The target is the file this object last put there. (Should someone have
  // linked to it, it is not written once it is the spare: see spare_usable.)
  ours_ = exists && published_.fd >= 0 && st.st_dev == published_.dev && st.st_ino == published_.ino;
  // Its length and mode before: it is cut and its mode set only where they
  // differ (each change of them is a change of the inode, to the journal).
  struct stat held {};
  if (!spare_usable(held)) {
    drop_spare();
    if (!make_spare(error, held)) return false;
  }
  size_t kept = 0;
  // What the spare's version had final is in this one too, when both are of
  // one stream and begin alike: a long document's checkpoint compares only
  // its last pieces, not all it holds.
  const settled_pieces& had = spare_.settled;
  if (had.stream != nullptr && had.stream == settled.stream && !keys.empty() && !spare_.keys.empty() &&
      keys[0].matches(spare_.keys[0]))
    kept = std::min({had.end, keys.size(), spare_.keys.size()});
  while (kept < keys.size() && kept < spare_.keys.size() && keys[kept].matches(spare_.keys[kept])) ++kept;
  const uint64_t from = kept == 0 ? 0 : spare_.ends[kept - 1];
  const uint64_t pieces_were = spare_.ends.empty() ? 0 : spare_.ends.back();
  spare_.keys.resize(kept);
  spare_.ends.resize(kept);
  // What the spare holds past the pieces kept.
  const std::optional<side::placed_appendix> was = std::exchange(spare_.app, std::nullopt);
  // What the spare holds is unknown until the version is whole.
  spare_.size = ~uint64_t{0};
  spare_.durable = false;
  spare_.sync_error.clear();
  auto fail = [&](std::string why) { return give_up(error, std::move(why)); };
  // Written over in place, cut to its length at the end: pages written again
  // are not freed and made anew.
  spare_sink out(spare_.fd, from);
  for (size_t i = kept; i < keys.size(); ++i) {
    if (!piece(i, out)) return fail(out.error());
    spare_.keys.push_back(keys[i]);
    spare_.ends.push_back(out.at());
  }
  if (app == nullptr) {
    if (!(*tail)(out)) return fail(out.error());
  } else {
    const uint64_t pieces_end = out.at();
    // The appendix stays where it is when the pieces still end before it and
    // the spare's text is the start of the new one; what the pieces left of
    // the longer version before them becomes blanks.
    const bool stays = was && was->stream == app->stream && was->length <= app->length && was->head == app->head &&
                       (room ? was->at >= pieces_end : was->at == pieces_end);
    side::placed_appendix placed{0, app->length, app->stream, app->head};
    uint64_t have = 0;
    if (stays) {
      if (pieces_were > pieces_end && !write_blanks(out, std::min(pieces_were, was->at) - pieces_end))
        return fail(out.error());
      placed.at = was->at;
      have = was->length;
    } else {
      // Room for as much again as the appendix holds: it moves once the
      // pieces have grown by its length, so a version costs what it adds.
      const uint64_t whole = app->head.size() + app->length + app->foot.size();
      if (room && !write_blanks(out, std::max(kLeastRoom, whole))) return fail(out.error());
      placed.at = out.at();
      if (!out.write(app->head)) return fail(out.error());
    }
    if (!out.move_to(placed.at + app->head.size() + have)) return fail(out.error());
    if (!app->text(have, out) || !out.write(app->foot)) return fail(out.error());
    if (out.at() != placed.at + app->head.size() + app->length + app->foot.size())
      return fail("the appendix was not as long as said");
    spare_.app = std::move(placed);
  }
  if (!out.flush()) return fail(out.error());
  if (static_cast<uint64_t>(held.st_size) > out.at() && ::ftruncate(spare_.fd, static_cast<off_t>(out.at())) != 0)
    return fail(std::strerror(errno));
  if ((held.st_mode & 07777) != mode && ::fchmod(spare_.fd, mode) != 0) return fail(std::strerror(errno));
  staged_size_ = out.at();
  staged_ = true;
  spare_.settled = {settled.stream, std::min(settled.end, keys.size())};
  return true;
}

namespace {

// Syncs one side's version, once: a failure is kept and said again.
bool sync_side(int fd, bool& durable, std::string& sync_error, std::string& error) {
  if (durable) return true;
  if (sync_error.empty() && ::fsync(fd) == 0) return durable = true;
  if (sync_error.empty()) sync_error = std::strerror(errno);
  error = sync_error;
  return false;
}

}  // namespace

bool growing_file::sync_staged(std::string& error) {
  return !staged_ || sync_side(spare_.fd, spare_.durable, spare_.sync_error, error);
}

bool growing_file::sync_published(std::string& error) {
  if (published_.fd < 0) {
    error = "no version was written";
    return false;
  }
  return sync_side(published_.fd, published_.durable, published_.sync_error, error);
}

void growing_file::abandon() { drop_spare(); }

bool growing_file::give_up(std::string& error, std::string why) {
  error = std::move(why);
  drop_spare();
  return false;
}

bool growing_file::publish(std::string& error) {
  if (!staged_) {
    if (error.empty()) error = "no version was written";
    return false;
  }
  staged_ = false;
  auto fail = [&](std::string why) { return give_up(error, std::move(why)); };
  struct stat written {};
  if (::fstat(spare_.fd, &written) != 0) return fail(std::strerror(errno));
  spare_.size = staged_size_;
  spare_.mtime_ns = mtime_ns(written);
  if (ours_ && ::renameat2(AT_FDCWD, spare_path_.c_str(), AT_FDCWD, real_.c_str(), RENAME_EXCHANGE) == 0) {
    // The version before is now the spare, to be brought up to date next time.
    std::swap(published_, spare_);
    return true;
  }
  // A first version, another's file, or a file system that cannot exchange names.
  {
    signals_held held;  // the name is the target's now: a signal must not remove it
    if (::rename(spare_path_.c_str(), real_.c_str()) != 0) return fail(std::strerror(errno));
    forget_on_signal(std::exchange(signal_slot_, -1));
  }
  close_side(published_);
  published_ = std::move(spare_);
  spare_ = side{};
  spare_path_.clear();
  return true;
}

}  // namespace host::output
