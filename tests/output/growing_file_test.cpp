// A file written again after every step: each version whole, from pieces kept
// between versions, and never by writing in place a file it did not make.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/output/growing_file.h"
#include "host/output/text_spool.h"
#include "support/run_durvo.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using host::output::growing_file;
using host::output::text_sink;
using testing_support::read_file;
using testing_support::scratch_dir;

struct piece {
  std::string key, text;
};
struct version {
  std::vector<piece> pieces;
  std::string tail;
};

// Pieces named by texts here: an empty name is a key that is not fixed.
std::vector<host::output::piece_key> keys_of(const version& v) {
  std::vector<host::output::piece_key> keys;
  for (const piece& p : v.pieces) keys.push_back({{std::hash<std::string>()(p.key), p.key.size(), 0}, !p.key.empty()});
  return keys;
}

std::string whole(const version& v) {
  std::string s;
  for (const piece& p : v.pieces) s += p.text;
  return s + v.tail;
}

// Writes the version; counts the pieces written, not kept.
bool write_version(growing_file& f, const version& v, size_t& written, std::string& error) {
  written = 0;
  return f.write(
      keys_of(v),
      [&](size_t i, text_sink& out) {
        ++written;
        return out.write(v.pieces[i].text);
      },
      [&](text_sink& out) { return out.write(v.tail); }, error);
}

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path().filename());
  return out;
}

// A document that gains a step a version, its tail growing too (as a log does).
std::vector<version> growing_steps(int count) {
  std::vector<version> vs;
  version v{{{"head", "<head>"}}, ""};
  for (int i = 1; i <= count; ++i) {
    v.pieces.push_back({"step" + std::to_string(i), "<step " + std::to_string(i) + std::string(i * 7, 'x') + ">"});
    v.tail += "log" + std::to_string(i) + ";";
    vs.push_back(v);
  }
  return vs;
}

// Each version reads back whole whatever it shares with the ones before: a
// step added, a piece changed in the middle, pieces gone, a head that changes,
// a piece that may not be kept (empty key), an empty version.
TEST(GrowingFile, EachVersionIsTheWholeDocument) {
  struct test_case {
    const char* name;
    std::vector<version> versions;
  };
  const version a{{{"h", "H1"}, {"1", "one"}, {"2", "two"}}, "/end"};
  const version changed_middle{{{"h", "H1"}, {"1b", "ONE, longer"}, {"2", "two"}}, "/end"};
  const version shorter{{{"h", "H1"}}, "/end!"};
  const version new_head{{{"h2", "H22"}, {"1", "one"}, {"2", "two"}, {"3", "three"}}, "/e"};
  const version open_last{{{"h", "H1"}, {"1", "one"}, {"", "open, so far"}}, "/end"};
  const version open_later{{{"h", "H1"}, {"1", "one"}, {"", "open, and more now"}}, "/end"};
  const version empty{{}, ""};
  const std::vector<test_case> cases = {
      {"growing", growing_steps(7)},
      {"changed in the middle", {a, a, changed_middle, a, changed_middle}},
      {"shrinking and growing", {a, new_head, shorter, a, new_head, a}},
      {"a piece still open", {open_last, open_later, open_later, a, open_last}},
      {"empty", {a, empty, a, empty, empty, a}},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const fs::path target = dir.path() / "doc.html";
    growing_file f(target);
    for (size_t i = 0; i < c.versions.size(); ++i) {
      SCOPED_TRACE(i);
      size_t written = 0;
      std::string error;
      ASSERT_TRUE(write_version(f, c.versions[i], written, error)) << error;
      EXPECT_EQ(read_file(target), whole(c.versions[i]));
      EXPECT_EQ(temporaries(dir.path()).size(), i == 0 ? 0u : 1u) << "one spare beside the file, once there are two versions";
    }
  }
}

// Pieces a version's caller says are final are taken from a spare of the same
// stream without their keys being compared again. Each version must still read
// back whole and cost what it costs without them: the final pieces of the
// spare's version are the ones trusted (not the new version's), only within one
// stream, only after a head that matches, and only as far as both versions go.
TEST(GrowingFile, FinalPiecesOfTheSparesStreamAreKeptYetEachVersionIsWhole) {
  struct step_version {
    version v;
    int stream;  // 0: none given
    size_t end;  // pieces [1, end) final
  };
  // A step's piece is open (no fixed key) until the next step begins.
  auto steps = [](int count, const std::string& head, const std::string& tag) {
    std::vector<step_version> out;
    for (int n = 1; n <= count; ++n) {
      version v{{{head, "<" + head + ">"}}, "/" + tag + std::to_string(n)};
      for (int i = 1; i <= n; ++i) {
        const bool open = i == n;
        const std::string name = tag + std::to_string(i);
        v.pieces.push_back({open ? "" : name, "<" + name + (open ? " so far>" : " " + std::string(i * 3, 'x') + ">")});
      }
      out.push_back({v, 1, static_cast<size_t>(n)});
    }
    return out;
  };
  struct test_case {
    const char* name;
    std::vector<step_version> versions;
  };
  std::vector<test_case> cases;
  cases.push_back({"steps final once followed", steps(9, "h", "s")});
  {
    // The head changes (an error shown above the steps): nothing after it is kept.
    std::vector<step_version> vs = steps(6, "h", "s");
    for (size_t i : {size_t{3}, size_t{4}}) vs[i].v.pieces[0] = {"h-error", "<h with an error>"};
    cases.push_back({"a head that changes", vs});
  }
  {
    // Two documents in one file: the spare may hold the other's version, whose
    // heads match but whose steps are its own.
    std::vector<step_version> a = steps(5, "h", "a"), b = steps(5, "h", "b");
    for (step_version& x : b) x.stream = 2;
    cases.push_back({"two streams", {a[0], b[0], a[1], b[1], b[2], b[3], a[2], a[3], b[4], a[4]}});
  }
  {
    // Every piece final as soon as it is there, more said final than there are.
    std::vector<step_version> vs;
    for (const version& v : growing_steps(7)) vs.push_back({v, 1, 100});
    cases.push_back({"an end past the pieces", vs});
  }
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    growing_file trusting(dir.path() / "trusting.lst"), plain(dir.path() / "plain.lst");
    for (size_t i = 0; i < c.versions.size(); ++i) {
      SCOPED_TRACE(i);
      const step_version& sv = c.versions[i];
      const auto keys = keys_of(sv.v);
      size_t written = 0;
      const growing_file::piece_writer piece = [&](size_t k, text_sink& out) {
        ++written;
        return out.write(sv.v.pieces[k].text);
      };
      const growing_file::tail_writer tail = [&](text_sink& out) { return out.write(sv.v.tail); };
      static const int streams[3] = {};
      const host::output::settled_pieces settled{sv.stream == 0 ? nullptr : &streams[sv.stream], sv.end};
      std::string error;
      ASSERT_TRUE(trusting.stage(keys, piece, tail, error, nullptr, settled) && trusting.publish(error)) << error;
      const size_t written_trusting = std::exchange(written, 0);
      ASSERT_TRUE(plain.stage(keys, piece, tail, error) && plain.publish(error)) << error;
      EXPECT_EQ(read_file(dir.path() / "trusting.lst"), whole(sv.v));
      EXPECT_EQ(written_trusting, written) << "the pieces the plain comparison writes";
    }
  }
}

// What a version costs: the pieces its spare lacks (the last two steps), not
// the document.
TEST(GrowingFile, AVersionWritesOnlyThePiecesTheSpareLacks) {
  scratch_dir dir;
  growing_file f(dir.path() / "doc.json");
  const std::vector<version> vs = growing_steps(12);
  for (size_t i = 0; i < vs.size(); ++i) {
    size_t written = 0;
    std::string error;
    ASSERT_TRUE(write_version(f, vs[i], written, error)) << error;
    // The first two make their files whole; then each brings the version before last up to date.
    EXPECT_EQ(written, i < 2 ? vs[i].pieces.size() : 2u) << i;
  }
  size_t written = 0;
  std::string error;
  ASSERT_TRUE(write_version(f, vs.back(), written, error)) << error;
  EXPECT_EQ(written, 1u) << "the same pieces again: only the one the spare lacks";
  EXPECT_EQ(read_file(dir.path() / "doc.json"), whole(vs.back()));
}

// The JSON log's way: pieces, blanks the pieces grow into, then a text that
// only grows at its end. A version writes only what its spare lacks of the
// text, unless the pieces outgrew the blanks and the text moved; the last
// version, without room, is the document as written in one piece.
TEST(GrowingFile, AnAppendixIsWrittenOnlyWhereItGrew) {
  scratch_dir dir;
  const fs::path target = dir.path() / "doc.json";
  growing_file f(target);
  std::vector<std::string> pieces = {"{head}"};
  std::string log;
  uint64_t stream = 1;
  struct written {
    size_t at;        // where the appendix's head is
    uint64_t length;  // of its text
  };
  std::vector<written> made;
  size_t moved = 0;
  auto version = [&](bool room, const std::string& head, size_t open_length) {
    std::vector<host::output::piece_key> keys;
    for (size_t i = 0; i < pieces.size(); ++i) keys.push_back({{i, pieces[i].size(), 0}, true});
    const std::string open(open_length, 'o');  // a piece still open: its length comes and goes
    if (open_length > 0) keys.push_back({{}, false});
    host::output::appendix app;
    app.head = head;
    app.foot = "]}";
    app.stream = stream;
    app.length = log.size();
    uint64_t asked_from = ~uint64_t{0};
    app.text = [&](uint64_t from, text_sink& out) {
      asked_from = from;
      return out.write(std::string_view(log).substr(from));
    };
    std::string error;
    ASSERT_TRUE(f.stage(keys, [&](size_t i, text_sink& out) { return out.write(i < pieces.size() ? pieces[i] : open); },
                        app, room, error)) << error;
    ASSERT_TRUE(f.sync_staged(error)) << error;
    ASSERT_TRUE(f.publish(error)) << error;
    std::string text;
    for (const std::string& p : pieces) text += p;
    if (open_length > 0) text += open;
    const std::string got = read_file(target);
    ASSERT_EQ(got.substr(0, text.size()), text);
    const size_t at = got.find_first_not_of(' ', text.size());
    ASSERT_EQ(got.substr(at), head + log + "]}") << "only blanks between the pieces and the appendix";
    if (!room) {
      ASSERT_EQ(at, text.size());
    }
    // The spare was two versions back: it lacked only what the text gained since, unless the text moved.
    const bool stayed = made.size() >= 2 && made[made.size() - 2].at == at;
    if (stayed) {
      EXPECT_EQ(asked_from, made[made.size() - 2].length);
    } else if (made.size() >= 2) {
      EXPECT_EQ(asked_from, 0u);
      ++moved;
    }
    made.push_back({at, log.size()});
  };
  version(true, "[]", 0);
  for (int i = 1; i <= 200; ++i) {
    SCOPED_TRACE(i);
    pieces.push_back("<" + std::to_string(i) + std::string(997, 's') + ">");  // steps of 1,000 bytes: past the room
    log += (log.empty() ? "" : ",") + std::string("entry") + std::to_string(i);
    version(true, "[\n", static_cast<size_t>(i % 4) * 1700);
    if (HasFatalFailure()) return;
  }
  EXPECT_LE(moved, 12u) << "the room grows with the text: it moves a few times, not every version";
  ++stream;  // another run's log: written anew
  log = "other";
  version(true, "[\n", 0);
  version(false, "[\n", 0);
  version(false, "[\n", 0);
}

// A version that fails half way leaves the target as the version before, and
// no temporary file; the next is whole again.
TEST(GrowingFile, AVersionThatFailsLeavesTheOneBefore) {
  scratch_dir dir;
  const fs::path target = dir.path() / "doc.lst";
  growing_file f(target);
  const std::vector<version> vs = growing_steps(6);
  // The spare holds the version before last: pieces 4 and 5 and the tail are written.
  for (size_t fail_at : {size_t{4}, size_t{5}, size_t{6}}) {
    SCOPED_TRACE(fail_at);
    for (size_t i = 0; i < 4; ++i) {
      size_t written = 0;
      std::string error;
      ASSERT_TRUE(write_version(f, vs[i], written, error)) << error;
    }
    const auto keys = keys_of(vs[4]);
    std::string error;
    const bool ok = f.write(
        keys,
        [&](size_t i, text_sink& out) {
          if (i == fail_at) return out.write("half") && out.fail("no space left");
          return out.write(vs[4].pieces[i].text);
        },
        [&](text_sink& out) { return fail_at < keys.size() || out.fail("the tail failed"); }, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, fail_at < keys.size() ? "no space left" : "the tail failed");
    EXPECT_EQ(read_file(target), whole(vs[3]));
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    size_t written = 0;
    ASSERT_TRUE(write_version(f, vs[5], written, error)) << error;
    EXPECT_EQ(read_file(target), whole(vs[5]));
  }
}

// Only a file it made is written in place: a file there before the run, one
// that replaced the target, or one that someone linked to keeps its text
// under its other names. Links are followed, and a replaced file keeps its mode.
TEST(GrowingFile, FilesItDidNotMakeOrThatOthersLinkToAreReplacedNotWritten) {
  scratch_dir dir;
  const fs::path real = dir.path() / "real.html", link = dir.path() / "doc.html";
  dir.write("real.html", "before the run");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  fs::create_hard_link(real, dir.path() / "kept-before");
  fs::create_symlink("real.html", link);
  growing_file f(link);
  const std::vector<version> vs = growing_steps(10);
  auto write = [&](size_t i) {
    size_t written = 0;
    std::string error;
    ASSERT_TRUE(write_version(f, vs[i], written, error)) << error;
    EXPECT_EQ(read_file(real), whole(vs[i]));
  };
  for (size_t i = 0; i < 3; ++i) write(i);
  fs::create_hard_link(real, dir.path() / "kept-at-2");
  auto mode = [&] {
    struct stat st {};
    return ::stat(real.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  for (size_t i = 3; i < 6; ++i) write(i);
  EXPECT_EQ(mode(), 0640u);
  dir.write("other", "another's version");
  ASSERT_EQ(::chmod((dir.path() / "other").c_str(), 0600), 0);
  fs::create_hard_link(dir.path() / "other", dir.path() / "kept-other");
  fs::rename(dir.path() / "other", real);
  for (size_t i = 6; i < 8; ++i) write(i);
  {
    // Changed in place by someone else (and so longer): not taken to hold what it held.
    std::fstream edit(real, std::ios::in | std::ios::out | std::ios::binary);
    edit << "<HEAD>";
    edit.seekp(0, std::ios::end);
    edit << "!";
  }
  for (size_t i = 8; i < 10; ++i) write(i);
  EXPECT_EQ(read_file(dir.path() / "kept-before"), "before the run");
  EXPECT_EQ(read_file(dir.path() / "kept-at-2"), whole(vs[2]));
  EXPECT_EQ(read_file(dir.path() / "kept-other"), "another's version");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(mode(), 0600u);
}

// The spare is written in place only while it is as it was left. Each change
// below leaves all else as it was (the time of the last change put back where
// it would give the change away), so that each is seen by itself: another's
// copy of it at its name, a link to it, a longer or shorter file, a later
// time, its removal. The next version is then a new file, and what others
// made or linked is left as it was.
TEST(GrowingFile, ASpareSomeoneTouchedIsNotWrittenInPlace) {
  auto set_mtime = [](const fs::path& file, const struct timespec& when) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  using touch_fn = std::function<void(const fs::path&, const struct stat&, scratch_dir&)>;
  const std::vector<std::pair<const char*, touch_fn>> touches = {
      {"another's copy at its name",
       [&](const fs::path& spare, const struct stat& was, scratch_dir& dir) {
         fs::copy_file(spare, dir.path() / "others");
         set_mtime(dir.path() / "others", was.st_mtim);
         fs::rename(dir.path() / "others", spare);
       }},
      {"linked to",
       [](const fs::path& spare, const struct stat&, scratch_dir& dir) {
         fs::create_hard_link(spare, dir.path() / "kept");
       }},
      {"appended to",
       [&](const fs::path& spare, const struct stat& was, scratch_dir&) {
         std::ofstream(spare, std::ios::app) << "more";
         set_mtime(spare, was.st_mtim);
       }},
      {"cut",
       [&](const fs::path& spare, const struct stat& was, scratch_dir&) {
         fs::resize_file(spare, 3);
         set_mtime(spare, was.st_mtim);
       }},
      {"a later time",
       [&](const fs::path& spare, const struct stat& was, scratch_dir&) {
         set_mtime(spare, {was.st_mtim.tv_sec + 1, was.st_mtim.tv_nsec});
       }},
      {"removed", [](const fs::path& spare, const struct stat&, scratch_dir&) { fs::remove(spare); }},
  };
  const std::vector<version> vs = growing_steps(5);
  for (const auto& [name, touch] : touches) {
    SCOPED_TRACE(name);
    scratch_dir dir;
    const fs::path target = dir.path() / "doc.html";
    growing_file f(target);
    size_t written = 0;
    std::string error;
    for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(write_version(f, vs[i], written, error)) << error;
    const std::vector<std::string> spares = temporaries(dir.path());
    ASSERT_EQ(spares.size(), 1u);
    const fs::path spare = dir.path() / spares.front();
    const std::string before = read_file(spare);
    struct stat was {};
    ASSERT_EQ(::stat(spare.c_str(), &was), 0);
    touch(spare, was, dir);
    for (size_t i = 2; i < vs.size(); ++i) {
      ASSERT_TRUE(write_version(f, vs[i], written, error)) << error;
      EXPECT_EQ(read_file(target), whole(vs[i]));
      if (i == 2) {
        EXPECT_EQ(written, vs[i].pieces.size()) << "a new file: every piece written";
      }
    }
    if (fs::exists(dir.path() / "kept")) {
      EXPECT_EQ(read_file(dir.path() / "kept"), before);
    }
    // Another's file is not removed with the spare, nor written.
    if (std::string(name) == "another's copy at its name") {
      EXPECT_EQ(read_file(spare), before);
    }
  }
}

// A file is known to hold a version only while it is the one last written,
// untouched, of the same pieces: not with a piece open or changed, not once
// anyone wrote to it or put another file in its place.
TEST(GrowingFile, HoldsAVersionOnlyWhileTheFileIsAsWritten) {
  scratch_dir dir;
  const fs::path target = dir.path() / "doc.html";
  const version v{{{"h", "head"}, {"1", "one"}}, "tail"};
  const version open{{{"h", "head"}, {"", "one"}}, "tail"};
  const version other{{{"h", "head"}, {"2", "one"}}, "tail"};
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"appended to", [&] { std::ofstream(target, std::ios::app) << "more"; }},
      {"replaced", [&] { dir.write("doc.html", "another's"); }},
      {"removed", [&] { fs::remove(target); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    growing_file f(target);
    EXPECT_FALSE(f.holds(keys_of(v)));
    size_t written = 0;
    std::string error;
    ASSERT_TRUE(write_version(f, v, written, error)) << error;
    EXPECT_TRUE(f.holds(keys_of(v)));
    EXPECT_FALSE(f.holds(keys_of(open)));
    EXPECT_FALSE(f.holds(keys_of(other)));
    change();
    EXPECT_FALSE(f.holds(keys_of(v)));
  }
}

TEST(GrowingFile, TheSpareGoesWithTheObjectAndTheFileStays) {
  scratch_dir dir;
  const std::vector<version> vs = growing_steps(3);
  {
    growing_file f(dir.path() / "doc.html");
    for (const version& v : vs) {
      size_t written = 0;
      std::string error;
      ASSERT_TRUE(write_version(f, v, written, error)) << error;
    }
    ASSERT_EQ(temporaries(dir.path()).size(), 1u);
  }
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(read_file(dir.path() / "doc.html"), whole(vs.back()));
}

// A long spooled text goes into the file from the spool's own file (copied
// by the system where both files allow, by reading and writing where not):
// the file must read back the same whatever part of the spool a piece takes,
// over a longer version before it, and from the run's shared archive too.
TEST(GrowingFile, APieceTakenFromASpoolReadsBackAsTheSpoolsText) {
  auto text_of = [](size_t n, char seed) {
    std::string t(n, ' ');
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<char>('!' + (i * 7 + static_cast<size_t>(seed)) % 90);
    return t;
  };
  // Spooled a chunk at a time, as a long table is: past the spool's memory, so on its file.
  auto spooled = [](host::output::text_spool& s, const std::string& t) {
    for (size_t at = 0; at < t.size(); at += 70000) s.append(std::string_view(t).substr(at, 70000));
  };
  const std::string big = text_of(3 << 20, 'a'), long_tail = text_of(900000, 'b');
  const std::string small_a = text_of(100000, 'c'), small_b = text_of(200000, 'd');
  host::output::text_spool big_spool, tail_spool, archived_a, archived_b;
  spooled(big_spool, big);
  spooled(tail_spool, long_tail);
  archived_a.append(small_a);
  archived_b.append(small_b);
  host::output::text_spool* both[] = {&archived_a, &archived_b};
  host::output::text_spool::archive(both);  // b's text then starts past a's in one file
  struct test_case {
    const char* name;
    const host::output::text_spool* spool;
    std::string text;
    uint64_t from;
  };
  const std::vector<test_case> cases = {
      {"a long text whole", &big_spool, big, 0},
      {"from inside it", &big_spool, big, 123457},
      {"past most of it", &big_spool, big, big.size() - 70000},
      {"a text of the archive", &archived_b, small_b, 0},
      {"inside one of the archive", &archived_b, small_b, 5},
      {"a shorter text after", &tail_spool, long_tail, 1},
  };
  std::vector<fs::path> folders;
  scratch_dir here;
  folders.push_back(here.path());
  // Another file system than the spool's, where the system may not copy between the two.
  if (fs::is_directory("/dev/shm")) folders.push_back("/dev/shm");
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.string());
    const fs::path target = folder / ("spooled-" + std::to_string(::getpid()) + ".html");
    {
      growing_file f(target);
      for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A changed head each time: the spool's piece is written again, over the version before.
        const std::string head = std::string("<head ") + c.name + ">";
        const std::vector<host::output::piece_key> keys = {{{std::hash<std::string>()(head), 1, 0}, true},
                                                           {{std::hash<std::string>()(c.name), 2, 0}, true}};
        std::string error;
        ASSERT_TRUE(f.write(
            keys,
            [&](size_t i, text_sink& out) { return i == 0 ? out.write(head) : c.spool->copy_to(out, c.from); },
            [&](text_sink& out) { return out.write("</html>"); }, error))
            << error;
        EXPECT_TRUE(read_file(target) == head + c.text.substr(c.from) + "</html>");
      }
    }
    fs::remove(target);
  }
}

}  // namespace
