// Preferences, the atomic file write and the engine log.
#include <filesystem>

#include "support/engine_fixture.h"

namespace {

class ServicesTest : public testing_support::EngineTest {};

struct Clock {
  virtual ~Clock() = default;
};
struct FirstSubsystem : engine::Subsystem {};
struct SecondSubsystem : engine::Subsystem, Clock {};
struct DerivedSubsystem : SecondSubsystem {};

// Lookups are remembered per type, a "none" too: each subsystem added is found from then on,
// the first of a type wins, and a type only some subsystem derives from is found through it.
TEST_F(ServicesTest, SubsystemLookupsSeeEverySubsystemAdded) {
  EXPECT_EQ(engine().GetSubsystem<SecondSubsystem>(), nullptr);
  EXPECT_EQ(engine().GetSubsystem<Clock>(), nullptr);
  auto* first = engine().AddSubsystem(std::make_unique<FirstSubsystem>());
  EXPECT_EQ(engine().GetSubsystem<FirstSubsystem>(), first);
  EXPECT_EQ(engine().GetSubsystem<SecondSubsystem>(), nullptr);
  auto* derived = engine().AddSubsystem(std::make_unique<DerivedSubsystem>());
  engine().AddSubsystem(std::make_unique<SecondSubsystem>());
  EXPECT_EQ(engine().GetSubsystem<SecondSubsystem>(), derived) << "the first that is one";
  EXPECT_EQ(engine().GetSubsystem<Clock>(), static_cast<Clock*>(derived));
  EXPECT_EQ(engine().GetSubsystem<engine::Subsystem>(), first);
  EXPECT_EQ(engine().GetSubsystem<FirstSubsystem>(), first);
}

TEST_F(ServicesTest, PreferencesPersistAcrossEnginesAndKeepTypesApart) {
  engine::Prefs::SetInt("ConsentGiven", 1);
  engine::Prefs::SetFloat("Volume", 0.25f);
  engine::Prefs::SetString("Name", "a b");
  EXPECT_EQ(engine::Prefs::GetFloat("ConsentGiven", -1), -1) << "an int is not read as a float";
  TearDownEngineKeepingData();
  EXPECT_EQ(engine::Prefs::GetInt("ConsentGiven"), 1);
  EXPECT_FLOAT_EQ(engine::Prefs::GetFloat("Volume"), 0.25f);
  EXPECT_EQ(engine::Prefs::GetString("Name"), "a b");
  EXPECT_EQ(engine::Prefs::GetInt("Missing", 7), 7);
  engine::Prefs::DeleteKey("Name");
  EXPECT_FALSE(engine::Prefs::HasKey("Name"));
}

TEST_F(ServicesTest, AtomicWriteLeavesTheOldFileAtEveryCrashPoint) {
  const auto path = dataDir() / "f.txt";
  ASSERT_TRUE(engine::files::WriteAtomically(path, "old").ok);
  using S = engine::files::WriteStep;
  for (S step : {S::CreateTemp, S::WriteData, S::FlushData, S::Rename}) {
    auto r = engine::files::WriteAtomically(path, std::string(10000, 'n'), [step](S s) { return s == step; });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(engine::files::ReadText(path), "old") << static_cast<int>(step);
  }
  // The crashes after the temporary file was made left theirs, as a power loss would.
  EXPECT_EQ(engine::files::RemoveStaleTemporaries(path), 3);
  // Past the rename the new file is in place even if the directory flush never happens.
  auto r = engine::files::WriteAtomically(path, "new", [](S s) { return s == S::FlushDirectory; });
  EXPECT_EQ(engine::files::ReadText(path), "new");
  EXPECT_FALSE(r.ok) << "the crash is reported";
  for (const auto& e : std::filesystem::directory_iterator(dataDir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("f.txt.tmp"))
        << e.path() << ": the temporary file became the file";
  auto denied = engine::files::WriteAtomically(dataDir() / "no-such-dir" / "f.txt", "x");
  EXPECT_FALSE(denied.ok);
  EXPECT_NE(denied.error.find("cannot create"), std::string::npos);
}

TEST_F(ServicesTest, LogGoesToTheFileAndCapturesSeeEveryLevel) {
  const auto logPath = dataDir() / "log.txt";
  ASSERT_TRUE(engine::Log::OpenFile(logPath.string()));
  {
    engine::LogCapture capture;
    engine::Log::Info("one");
    engine::Log::Warning("two");
    engine::Log::Errorf("three {}", 3);
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[1].level, engine::LogLevel::Warning);
  }
  engine::Log::OpenFile("");
  EXPECT_EQ(engine::files::ReadText(logPath), "[info] one\n[warning] two\n[error] three 3\n");
}

}  // namespace
