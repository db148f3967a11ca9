// The file layer under hostile paths and failing system calls: what a read refuses, what a write
// never touches, and what it reports instead of crashing.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>

#include "support/engine_fixture.h"

namespace {

namespace files = engine::files;
using files::Call;
using files::Fault;
using files::ReadStatus;

class FilesTest : public testing_support::EngineTest {
 protected:
  std::filesystem::path At(const std::string& name) { return dataDir() / name; }
  void Put(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Every entry of the data directory, so a test sees a temporary file left behind.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dataDir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Not a repeating pattern, so a write that restarts from the wrong offset shows.
  static std::string Pattern(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
  }
};

// Only a regular file read whole counts as read; everything else says what it was.
TEST_F(FilesTest, ReadsTakeOnlyWholeRegularFilesWithinTheirLimit) {
  Put(At("plain.json"), "{\"a\": 1}");
  Put(At("big.json"), std::string(2000, 'x'));
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  std::filesystem::create_symlink("/dev/zero", At("zero"));
  std::filesystem::create_directory(At("dir"));
  std::filesystem::create_symlink(At("plain.json"), At("link.json"));

  struct Case {
    const char* name;
    std::size_t limit;
    Fault (*fault)(Call);
    ReadStatus expect;
    const char* text;
  };
  const auto none = [](Call) { return Fault{}; };
  const Case cases[] = {
      {"plain.json", files::kDataFileLimit, none, ReadStatus::Ok, "{\"a\": 1}"},
      {"link.json", files::kDataFileLimit, none, ReadStatus::Ok, "{\"a\": 1}"},
      {"missing.json", files::kDataFileLimit, none, ReadStatus::Missing, ""},
      {"fifo", files::kDataFileLimit, none, ReadStatus::NotRegular, ""},
      {"zero", files::kNoLimit, none, ReadStatus::NotRegular, ""},
      {"dir", files::kDataFileLimit, none, ReadStatus::NotRegular, ""},
      {"big.json", 1999, none, ReadStatus::TooLarge, ""},
      {"big.json", 2000, none, ReadStatus::Ok, nullptr},
      // A read that delivers a few bytes at a time still returns the whole file.
      {"plain.json", files::kDataFileLimit,
       [](Call c) {
         return c == Call::Read ? Fault{0, 3} : Fault{};
       },
       ReadStatus::Ok, "{\"a\": 1}"},
      {"plain.json", files::kDataFileLimit, [](Call c) { return c == Call::Read ? Fault{EIO} : Fault{}; },
       ReadStatus::Failed, ""},
      {"plain.json", files::kDataFileLimit, [](Call c) { return c == Call::Open ? Fault{EACCES} : Fault{}; },
       ReadStatus::Failed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
    files::FaultsForTests faults([&](Call call, const std::filesystem::path&) { return c.fault(call); });
    const files::ReadResult r = files::ReadFile(At(c.name), c.limit);
    EXPECT_EQ(r.status, c.expect) << r.error;
    if (c.text) {
      EXPECT_EQ(r.text, c.text);
    }
    if (c.expect != ReadStatus::Ok) {
      EXPECT_NE(r.error.find(At(c.name).string()), std::string::npos) << r.error;
    }
  }
}

// A link or a file someone placed at the temporary name older builds used is never written
// through; the target and the link itself are left alone, and the write succeeds beside them.
TEST_F(FilesTest, AWritePlantedOnTheOldTemporaryNameNeverTouchesItsTarget) {
  const auto outside = At("outside.txt");
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    Put(outside, "precious");
    std::filesystem::remove(At("f.txt.tmp"));
    if (hard)
      std::filesystem::create_hard_link(outside, At("f.txt.tmp"));
    else
      std::filesystem::create_symlink(outside, At("f.txt.tmp"));
    const auto r = files::WriteAtomically(At("f.txt"), "new contents");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(files::ReadText(At("f.txt")), "new contents");
    EXPECT_EQ(files::ReadText(outside), "precious");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"f.txt", "f.txt.tmp", "outside.txt"}))
        << "no temporary file of this write is left";
  }
}

// Short writes are continued from where they stopped; a crash after part of the bytes leaves the
// target whole and a partial temporary file that the next start removes.
TEST_F(FilesTest, PartialWritesCompleteOrLeaveOnlyAPartialTemporary) {
  const std::string data = Pattern(10000);
  files::FaultsForTests faults([](Call c, const std::filesystem::path&) {
    return c == Call::Write ? Fault{0, 999} : Fault{};
  });
  ASSERT_TRUE(files::WriteAtomically(At("f.txt"), data).ok);
  EXPECT_EQ(files::ReadText(At("f.txt")), data);

  int asked = 0;
  const auto r = files::WriteAtomically(At("f.txt"), Pattern(5000), [&](files::WriteStep s) {
    return s == files::WriteStep::WriteData && ++asked == 3;  // before any byte, after 999, after 1998
  });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(files::ReadText(At("f.txt")), data);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(At(entries[1])), 1998u) << entries[1];
  EXPECT_EQ(files::RemoveStaleTemporaries(At("f.txt")), 1);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f.txt"}));
}

// What counts as a stale temporary: ours from a crash, a dead writer's, the old fixed name; not a
// running writer's, not another file's, not a directory.
TEST_F(FilesTest, StaleTemporariesOfDeadWritersAreRemovedAndNothingElse) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  Put(At("outside.txt"), "precious");
  const std::string mine = "f.txt.tmp." + std::to_string(::getpid()) + ".a1B2c3";
  const std::string deadOnes = "f.txt.tmp." + std::to_string(dead) + ".zzzzzz";
  const std::string running = "f.txt.tmp.1.qwerty";  // pid 1 always runs
  for (const std::string& n : {mine, deadOnes, running, std::string("f.txt.tmp.12.short"),
                               std::string("g.txt.tmp.5.abcdef"), std::string("f.txt")})
    Put(At(n), "x");
  std::filesystem::create_symlink(At("outside.txt"), At("f.txt.tmp"));
  std::filesystem::create_directory(At("f.txt.tmp.7.dirdir"));

  EXPECT_EQ(files::RemoveStaleTemporaries(At("f.txt")), 3);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f.txt", "f.txt.tmp.1.qwerty", "f.txt.tmp.12.short",
                                                 "f.txt.tmp.7.dirdir", "g.txt.tmp.5.abcdef", "outside.txt"}));
  EXPECT_EQ(files::ReadText(At("outside.txt")), "precious") << "the link went, not its target";
}

// A failed directory flush is a failed write (the rename may not survive a power cut), reported
// with the new file already in place.
TEST_F(FilesTest, AFailedDirectoryFlushIsReportedAsAFailedWrite) {
  files::FaultsForTests faults(
      [](Call c, const std::filesystem::path&) { return c == Call::FlushDirectory ? Fault{EIO} : Fault{}; });
  const auto r = files::WriteAtomically(At("f.txt"), "new");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.replaced);
  EXPECT_NE(r.error.find("cannot flush the directory"), std::string::npos) << r.error;
  EXPECT_EQ(files::ReadText(At("f.txt")), "new");
}

// Under a file-size limit (`ulimit -f`) the write fails with a reason; the process lives on and
// the old file stays. Runs in a child, whose death by SIGXFSZ is the fault being caught.
TEST_F(FilesTest, AFileSizeLimitIsAFailedWriteNotTheEndOfTheProcess) {
  ASSERT_TRUE(files::WriteAtomically(At("f.txt"), "old").ok);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto r = files::WriteAtomically(At("f.txt"), std::string(100000, 'n'));
    ::_exit(!r.ok && r.error.find("File too large") != std::string::npos ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write must fail with EFBIG";
  EXPECT_EQ(files::ReadText(At("f.txt")), "old");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f.txt"})) << "the partial temporary file is removed";
}

}  // namespace
