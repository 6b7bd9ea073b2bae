// Rendered text on its way to a destination: sinks that take it a piece at a
// time, and a spool that holds what is already rendered of a long document in
// an unnamed temporary file instead of in memory.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace host::output {

class text_sink {
 public:
  virtual ~text_sink() = default;
  // False when the text cannot be taken; error() says why.
  virtual bool write(std::string_view text) = 0;
  // The `length` bytes of file `fd` from `offset` on, where the sink can have
  // the system copy them file to file: how many it took (0: none, and the
  // caller writes them itself), or -1 when it failed (error() says why).
  virtual int64_t write_from_file(int fd, uint64_t offset, uint64_t length) {
    (void)fd, (void)offset, (void)length;
    return 0;
  }
  const std::string& error() const { return error_; }
  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

 private:
  std::string error_;
};

class string_sink : public text_sink {
 public:
  explicit string_sink(std::string& out) : out_(out) {}
  bool write(std::string_view text) override {
    out_.append(text);
    return true;
  }

 private:
  std::string& out_;
};

class text_spool {
 public:
  text_spool() = default;
  ~text_spool();
  text_spool(const text_spool&) = delete;
  text_spool& operator=(const text_spool&) = delete;

  void append(std::string_view text);
  uint64_t size() const { return on_disk_ + memory_.size(); }
  bool empty() const { return size() == 0; }
  // Hands the text from byte `from` on to the sink, in order; false when the
  // file cannot be read back (the reason goes to the sink's error) or the sink
  // refuses.
  bool copy_to(text_sink& out, uint64_t from = 0) const;
  // Moves a text held in memory to the run's archive, one unnamed file that
  // the spools of finished steps share, so that a long program's memory does
  // not grow with its steps; it stays in memory when it cannot be written.
  // Text appended after it stays in memory.
  void archive();
  // The same for several spools at once, their texts one after another in one
  // write (a finished step's documents: one system call, not one each).
  static void archive(std::span<text_spool* const> spools);

 private:
  // Writes the text after what is on disk; false (nothing counted) when it cannot.
  bool write_out(std::string_view text);
  std::string memory_;
  int fd_ = -1;
  uint64_t base_ = 0;       // where the text starts in the file
  bool archived_ = false;   // the file is the archive's, shared
  uint64_t on_disk_ = 0;
  bool memory_only_ = false;  // no temporary file could be made or written: the text stays here
};

}  // namespace host::output
