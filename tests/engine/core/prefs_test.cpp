// Preferences read back from a hostile or broken prefs.json.
#include <sys/stat.h>

#include <climits>
#include <fstream>

#include "support/engine_fixture.h"

namespace {

class PrefsTest : public testing_support::EngineTest {
 protected:
  std::filesystem::path PrefsPath() { return dataDir() / "prefs.json"; }
  // A restart that finds `text` as prefs.json.
  void RestartWith(const std::string& text) {
    std::filesystem::remove(PrefsPath());
    std::ofstream(PrefsPath(), std::ios::binary) << text;
    TearDownEngineKeepingData();
  }
};

// Numbers are range-checked before they become an int or a float: out of range reads as the
// fallback with a warning that names the file, and the limits themselves still read back.
TEST_F(PrefsTest, NumbersOutsideTheTypesRangeReadAsTheFallback) {
  struct Case {
    const char* stored;
    bool isFloat;
    double expect;  // the fallback is -7
    bool warns;
  };
  const Case cases[] = {
      {R"({"int": 1e300})", false, -7, true},
      {R"({"int": 3000000000})", false, -7, true},
      {R"({"int": -2147483649})", false, -7, true},
      {R"({"int": 2147483648.0})", false, -7, true},
      {R"({"int": -2147483648})", false, INT_MIN, false},
      {R"({"int": 2147483647})", false, INT_MAX, false},
      {R"({"int": 12.9})", false, 12, false},
      {R"({"float": 1e300})", true, -7, true},
      {R"({"float": -1e39})", true, -7, true},
      {R"({"float": 3.4e38})", true, 3.4e38f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    RestartWith(std::string(R"({"K": )") + c.stored + "}");
    engine::LogCapture log;
    const double got = c.isFloat ? static_cast<double>(engine::Prefs::GetFloat("K", -7))
                                 : static_cast<double>(engine::Prefs::GetInt("K", -7));
    EXPECT_EQ(got, c.expect);
    EXPECT_EQ(log.Contains("prefs: " + PrefsPath().string() + ": \"K\" holds"), c.warns);
  }
}

// A value nested 100,000 deep is refused at read with a warning naming the file (before, the next
// write recursed through it and overflowed the stack); the preferences then work from empty.
TEST_F(PrefsTest, DeepNestingIsRefusedAndThePreferencesStartEmpty) {
  RestartWith(R"({"A": {"int": 4}, "Deep": {"string": )" + std::string(100000, '[') + std::string(100000, ']') + "}}");
  {
    engine::LogCapture log;
    EXPECT_FALSE(engine::Prefs::HasKey("A"));
    EXPECT_TRUE(log.Contains("prefs: " + PrefsPath().string() + ": nests deeper than 256 levels"));
  }
  engine::Prefs::SetInt("ConsentGiven", 1);
  TearDownEngineKeepingData();
  EXPECT_EQ(engine::Prefs::GetInt("ConsentGiven"), 1);

  RestartWith(R"({"A": {"int": 4}, "Nested": {"string": )" + std::string(200, '[') + std::string(200, ']') + "}}");
  EXPECT_EQ(engine::Prefs::GetInt("A"), 4) << "200 levels are within the bound";
}

// A prefs.json that cannot be read (here a FIFO: it must not hang, or one over 1 MiB) is left as it
// is for the whole run, with one error line; the choices made in the run live in memory.
TEST_F(PrefsTest, AnUnreadableFileIsNeverWrittenOver) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "over 1 MiB");
    std::filesystem::remove(PrefsPath());
    if (fifo)
      ASSERT_EQ(::mkfifo(PrefsPath().c_str(), 0600), 0);
    else
      std::ofstream(PrefsPath()) << R"({"A": {"int": 4}})" << std::string(1 << 20, ' ');
    const auto size = fifo ? 0 : std::filesystem::file_size(PrefsPath());
    TearDownEngineKeepingData();
    engine::LogCapture log;
    engine::Prefs::SetInt("ConsentGiven", 1);
    EXPECT_EQ(engine::Prefs::GetInt("ConsentGiven"), 1);
    engine::Prefs::Save();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(PrefsPath().string()), std::string::npos) << log.lines()[0].text;
    EXPECT_EQ(std::filesystem::is_fifo(PrefsPath()), fifo);
    if (!fifo) {
      EXPECT_EQ(std::filesystem::file_size(PrefsPath()), size);
    }
  }
}

}  // namespace
