// A document file that grows step by step, each version whole on disk.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/core/atomic_file.h"
#include "host/output/text_spool.h"

namespace host::output {

// What a piece of a growing file holds: the same key, the same text. A key
// that is not fixed (a step still open) matches none. Numbers, not texts: a
// document of thousands of steps compares its keys after every step.
struct piece_key {
  std::array<uint64_t, 3> value{};
  bool fixed = true;
  bool matches(const piece_key& o) const { return fixed && o.fixed && value == o.value; }
};

// The pieces of a version that are final: in every later version of the same
// `stream` (the caller's own, one for each document), pieces 1 to end - 1 have
// the same keys, all fixed, for the same text (piece 0 is a head that may
// change). A spare that holds such a version needs only the rest compared.
struct settled_pieces {
  const void* stream = nullptr;
  size_t end = 0;
};

// The text after a version's pieces when it only ever grows at its end (the
// run's log in the JSON document): a version writes only what the file lacks
// of it. Between the pieces and it, a checkpoint leaves blanks (`room`), so
// that the pieces grow into them and the text need not move each time; the
// last version has none, and reads as if written in one piece.
struct appendix {
  std::string head, foot;  // before and after the growing text
  uint64_t stream = 0;     // the same number: the same text, as far as the shorter goes
  uint64_t length = 0;
  std::function<bool(uint64_t from, text_sink&)> text;  // the growing text from `from` on
};

// A file written again and again as it grows (a document after each step of a
// run): each version appears whole, as a staged file does, yet costs only what
// differs from the version before the last, not the whole file. Two files take
// turns: the target, and a spare under a temporary name beside it that holds
// the version before. A version is made in the spare by cutting it back to the
// pieces it shares with the new one and writing the rest; then the two names
// are exchanged in one step. Only a file this object made is ever written in
// place: a target someone else made, replaced or linked to is replaced by a
// rename, as a staged file replaces it. The spare goes with the object.
class growing_file {
 public:
  explicit growing_file(std::filesystem::path target);
  ~growing_file();
  growing_file(const growing_file&) = delete;
  growing_file& operator=(const growing_file&) = delete;

  // A version: keys.size() pieces, piece(i, out) writing piece i, and then
  // tail(out) the rest. keys[i] says what piece i holds: the pieces that match
  // the spare's from the first on are kept, not written again. False with the
  // reason in error; the target is then as it was.
  using piece_writer = std::function<bool(size_t, text_sink&)>;
  using tail_writer = std::function<bool(text_sink&)>;
  bool write(std::span<const piece_key> keys, const piece_writer& piece, const tail_writer& tail,
             std::string& error);
  // write() in three parts, so that several documents can be made durable at
  // once (each fsync waits for the disk; side by side they share its commits):
  // stage() writes the version into the spare, sync_staged() makes it durable
  // (it touches nothing but the spare's data: files may be synced from threads
  // of their own), publish() puts it in the target's place. After a false from
  // stage() or publish() the target is as it was and the version is gone; after
  // one from sync_staged(), abandon() drops it. publish() without a staged
  // version is false.
  // `seen`, when given: what the caller just found at the target (real_file's
  // answer for it), so that it is not asked again.
  struct target_seen {
    std::filesystem::path real;
    files::found_file found;
  };
  bool stage(std::span<const piece_key> keys, const piece_writer& piece, const tail_writer& tail,
             std::string& error, const target_seen* seen = nullptr, settled_pieces settled = {});
  // A version whose pieces are followed by an appendix instead of a tail;
  // `room`: blanks may stand between the two (a document whose syntax takes
  // them as space, as JSON's does).
  bool stage(std::span<const piece_key> keys, const piece_writer& piece, const appendix& app, bool room,
             std::string& error, const target_seen* seen = nullptr, settled_pieces settled = {});
  bool sync_staged(std::string& error);
  void abandon();
  // A version may be published without sync_staged() (a checkpoint between
  // steps: whole, as the names are exchanged, but not yet on the disk);
  // durable() says whether the target's version was synced, and
  // sync_published() syncs it.
  bool durable() const { return published_.fd >= 0 && published_.durable; }
  bool sync_published(std::string& error);
  bool publish(std::string& error);
  // Whether the target is still the version last written, untouched, and made
  // of these pieces (its tail is then the caller's to know). `seen` as for stage().
  bool holds(std::span<const piece_key> keys, const target_seen* seen = nullptr) const;
  // Removes the spare (the last version is final); a later write makes another.
  void finish() { drop_spare(); }

 private:
  // One of the two files, and what it holds.
  struct side {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;                // as last written: a change by anyone else is seen
    bool durable = false;                // its version was synced since it was written
    std::string sync_error;              // why a sync of its version failed: said again, as a
                                         // second fsync after a failed one may well succeed
    std::vector<piece_key> keys;         // the pieces it holds
    std::vector<uint64_t> ends;          // where each piece ends
    settled_pieces settled;              // those of them that are final
    // The appendix it holds, if any: where its head begins and what it is.
    struct placed_appendix {
      uint64_t at = 0, length = 0, stream = 0;
      std::string head;
    };
    std::optional<placed_appendix> app;
  };
  bool stage_version(std::span<const piece_key> keys, const piece_writer& piece, const tail_writer* tail,
                     const appendix* app, bool room, std::string& error, const target_seen* seen,
                     settled_pieces settled);
  // Both give the spare's status as it is now in `held`.
  bool make_spare(std::string& error, struct stat& held);
  bool spare_usable(struct stat& held) const;
  void drop_spare();
  // The version in the making is dropped, for the reason given: false.
  bool give_up(std::string& error, std::string why);
  void close_side(side& s);

  std::filesystem::path target_;
  std::filesystem::path real_;  // the file behind the target's links when last written
  side published_, spare_;
  std::string spare_path_;
  int signal_slot_ = -1;
  // A version in the spare that stage() wrote and publish() has yet to place.
  bool staged_ = false;
  bool ours_ = false;  // the target is the file this object last put there
  uint64_t staged_size_ = 0;
};

}  // namespace host::output
