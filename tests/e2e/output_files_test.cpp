// Where durvo's documents may go: through links, into FIFOs and devices, never
// over the run's inputs, and never left behind from another run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_durvo;
using testing_support::scratch_dir;

// Writing a new file and renaming it over the given name would turn the link into a regular file
// and give the kept file a new mode; both must survive while the contents change.
TEST(OutputFiles, ALinkIsFollowedAndAFileKeepsItsMode) {
  scratch_dir dir;
  fs::path program = dir.write("p.durvo", "title 'x';\n");
  fs::path real = dir.write("real.json", "old");
  // The target is relative, so it resolves against the link's own folder and not the working
  // directory.
  fs::create_symlink("real.json", dir.path() / "link.json");
  fs::path kept = dir.write("kept.html", "old");
  ::chmod(kept.c_str(), 0600);
  auto r = run_durvo({program.string(), "--json", (dir.path() / "link.json").string(), "--html", kept.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_NE(read_file(real).find("\"log\""), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(read_file(kept).find("<html"), std::string::npos);
}

TEST(OutputFiles, AFifoIsWrittenThroughAndOtherKindsAreRefused) {
  scratch_dir dir;
  fs::path program = dir.write("p.durvo", "title 'x';\n");
  fs::path fifo = dir.path() / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened before the run: with O_NONBLOCK this returns at once without a
  // writer, and durvo's own open for writing then finds a reader and does not block.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Nothing reads while durvo runs, so the document has to fit in the pipe's buffer.
  auto r = run_durvo({program.string(), "--json", fifo.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(fifo));
  std::string got;
  char buf[4096];
  // Once the writer has closed its end and the buffer is drained, read returns 0 and the loop
  // ends.
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_NE(got.find("\"log\""), std::string::npos);

  // A folder stands for the kinds that are refused, and it must still be there afterwards.
  fs::create_directory(dir.path() / "folder.json");
  auto refused = run_durvo({program.string(), "--json", (dir.path() / "folder.json").string()});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find("it is not a regular file"), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.json"));
}

// An output is matched with the inputs by the file it leads to, not by its spelling: the second
// case reaches the program through "/./". The last case gives no --data, yet fans.csv beside the
// program counts as a file of WORK.
TEST(OutputFiles, AnInputOrATwiceNamedOutputIsRefusedBeforeAnyWrite) {
  scratch_dir dir;
  const std::string text = "title 'x';\n";
  fs::path program = dir.write("p.durvo", text);
  fs::path data = dir.write("fans.csv", "y\n1\n");
  fs::path json = (dir.path() / "a.json");
  struct cse {
    std::vector<std::string> args;
    const char* reason;
  };
  const cse cases[] = {
      {{"--html", program.string()}, "is the program file"},
      {{"--json", (dir.path() / "." / "p.durvo").string()}, "is the program file"},
      {{"--json", json.string(), "--listing", json.string()}, "is also named by --listing"},
      {{"--json", data.string()}, "is a data set file of library WORK"},
  };
  for (const cse& c : cases) {
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_durvo(args);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  // Checked after the four cases together: a write in any of them would show here. Neither a.json
  // nor the default output folder may appear, since a refusal comes before the first write.
  EXPECT_EQ(read_file(program), text);
  EXPECT_EQ(read_file(data), "y\n1\n");
  EXPECT_FALSE(fs::exists(json));
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// The second program does not parse, yet its error must reach both documents. If a failed run left
// them alone, those of the first run would pass for its result.
TEST(OutputFiles, AFailedRunReplacesTheDocumentsOfTheLastOne) {
  scratch_dir dir;
  fs::path json = dir.path() / "run.json", html = dir.path() / "run.html";
  fs::path program = dir.write("p.durvo", "title 'first';\n");
  ASSERT_EQ(run_durvo({program.string(), "--json", json.string(), "--html", html.string()}).exit_code, 0);
  dir.write("p.durvo", "title 'unclosed;\n");
  auto r = run_durvo({program.string(), "--json", json.string(), "--html", html.string()});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(read_file(json).find("the quoted text is not closed"), std::string::npos);
  EXPECT_NE(read_file(html).find("the quoted text is not closed"), std::string::npos);
}

// A full disk: every document, the log and a MAKE data set that cannot be
// written is an error, and the run fails (the listing on stdout and the log on
// stderr were lost with exit 0).
TEST(OutputFiles, AWriteThatFailsIsAnErrorAndFailsTheRun) {
  // On Linux a write to /dev/full fails with ENOSPC, whose text is the message expected here, so
  // no disk has to be filled.
  scratch_dir dir;
  dir.write("lots.csv", "hours,status\n10,1\n20,0\n5,1\n7,1\n");
  fs::path program = dir.write("p.durvo",
                               "durvomatics data=lots;\n  analyze hours*status(0);\n  make 'ParmEst' out=pe;\nrun;\n");
  const std::string json = (dir.path() / "run.json").string();
  const std::string full = "/dev/full", no_space = "No space left on device";
  struct cse {
    const char* what;
    std::vector<std::string> args;
    // At most one of these is set in a case, to make that stream the one that fails.
    std::string stdout_to, stderr_to;
    // The JSON goes to an ordinary file in each case, so the message can be read there even when
    // standard error itself is what failed.
    std::string message;  // in the JSON document's log
  };
  const cse cases[] = {
      {"stdout", {}, full, "", "The listing could not be written to standard output: " + no_space},
      {"stderr", {}, "", full, "The log could not be written to standard error: " + no_space},
      {"--listing", {"--listing", full}, "", "", "The output file /dev/full could not be written: " + no_space},
      {"--html", {"--html", full}, "", "", "The output file /dev/full could not be written: " + no_space},
      {"MAKE", {}, "", "", "The data set WORK.PE could not be written: " + no_space},
  };
  for (const cse& c : cases) {
    SCOPED_TRACE(c.what);
    // The earlier cases leave a real pe.csv behind, and create_symlink throws if the name is
    // taken. Removing a link removes the link, not the device.
    fs::remove(dir.path() / "pe.csv");
    fs::remove(dir.path() / "pe.schema.json");
    if (std::string(c.what) == "MAKE") {
      // The member is MAKE's own, but its file leads to a full device.
      dir.write("pe.schema.json", "{\"made_by\": \"MAKE\"}\n");
      // The made_by mark lets MAKE replace the member. Without it the run would stop at the
      // refusal to overwrite a user's file and never reach the failing write.
      fs::create_symlink(full, dir.path() / "pe.csv");
    }
    std::vector<std::string> args{program.string(), "--data", dir.path().string(), "--out",
                                  (dir.path() / "out").string(), "--json", json};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_durvo(args, 0, c.stdout_to, c.stderr_to);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string doc = read_file(json);
    EXPECT_NE(doc.find(c.message), std::string::npos) << doc;
  }
}

}  // namespace
