// The program's contract: headless runs on the simulated clock, reports, determinism, and a
// one-line reason with a non-zero status for bad options.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/program_runner.h"
#include "support/requirements.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunCascade;
using testing_support::RunResult;

class ProgramTest : public testing_support::ProgramTest {
 protected:
  std::string Common() { return "--headless --data-dir " + Path("data"); }
};

TEST_F(ProgramTest, TenGameSecondsOfAnEmptySceneAreSixHundredFramesFarFasterThanRealTime) {
  RunResult r = RunCascade(Common() + " --scene Empty --seconds 10 --report " + Path("r.json"));
  ASSERT_EQ(r.status, 0) << r.output;
  nlohmann::json j = ReadJson("r.json");
  EXPECT_EQ(j["frames"], 600);
  EXPECT_NEAR(j["clock_s"].get<double>(), 10.0, 1e-6);
  EXPECT_GT(j["timing"]["speed"].get<double>(), 20.0) << "simulated clock runs ahead of real time";
}

TEST_F(ProgramTest, SameSeedGivesTheSameReport) {
  for (const char* name : {"a.json", "b.json"}) {
    RunResult r = RunCascade(Common() + " --seed 7 --frames 120 --report " + Path(name));
    ASSERT_EQ(r.status, 0) << r.output;
  }
  nlohmann::json a = ReadJson("a.json"), b = ReadJson("b.json");
  a.erase("timing");
  b.erase("timing");
  EXPECT_EQ(a, b);
}

// With --dt a window steps the clock like a headless run: the same seed draws the same frame.
// Each run gets a display of its own: on a shared one another program's window takes the focus,
// which pauses the game as a phone's would.
TEST_F(ProgramTest, WindowedRunWithFixedStepReplaysFrameForFrame) {
  std::string display;
  if (std::system("command -v xvfb-run >/dev/null 2>&1") == 0)
    display = "xvfb-run -a -s '-screen 0 1280x1024x24' ";
  else
    CASCADE_REQUIRE(testing_support::HasDisplay(), "needs a display or xvfb-run");
  std::string shots[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path shot = dir_ / ("shot" + std::to_string(i) + ".png");
    RunResult r = RunCascade("--autoplay --seed 7 --dt 0.0166666667 --frames 420 --screenshot " + shot.string() +
                                 " --data-dir " + Path("data" + std::to_string(i)),
                             display);
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(shot, std::ios::binary);
    shots[i].assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(shots[i].empty());
  }
  EXPECT_TRUE(shots[0] == shots[1]) << "the balls stood elsewhere in the second run";
}

// Start-up benchmarks read where a start went from the report: the steady clock at the end of
// each phase, in order, the last at the end of the first frame.
TEST_F(ProgramTest, ReportTimesEachStartPhaseUpToTheFirstFrame) {
  RunResult r = RunCascade(Common() + " --scene GamePlay --play --frames 3 --report " + Path("r.json"));
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json marks = ReadJson("r.json")["timing"]["start_clock_ns"];
  long long last = 0;
  for (const char* phase : {"main", "renderer", "subsystems", "scene", "window", "first_frame"}) {
    ASSERT_TRUE(marks.contains(phase)) << phase;
    EXPECT_GE(marks[phase].get<long long>(), last) << phase;
    last = marks[phase].get<long long>();
  }
  EXPECT_EQ(marks.size(), 6u);
}

TEST_F(ProgramTest, BadOptionsExitNonZeroWithOneLineReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"--frames -3", "frames"},
      {"--no-such-option", "no-such-option"},
      {"--scene NoSuchScene", "no scene named 'NoSuchScene'"},
      {"--set Nothing", "Asset.Field=VALUE"},
      {"--set NoAsset.Field=1", "unknown asset 'NoAsset'"},
  };
  for (const auto& [args, reason] : cases) {
    RunResult r = RunCascade(Common() + " " + args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.output.find(reason), std::string::npos) << args << ": " << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
  }
}

// Each bad value is refused at start with exit status 2 and one line that says what is wrong.
TEST_F(ProgramTest, BadValuesAreRefusedWithAReasonThatNamesTheProblem) {
  std::ofstream(dir_ / "a-file") << "not a directory";
  const std::pair<std::string, std::string> cases[] = {
      // NaN would never end the run, infinity never step it.
      {"--frames 5 --seconds nan", "--seconds must be a finite number"},
      {"--frames 5 --dt nan", "--dt must be a finite number"},
      {"--frames 5 --dt inf", "--dt must be a finite number"},
      {"--frames -1", "--frames must be at least 1"},
      {"--frames abc", "--frames: 'abc' is not a number"},
      {"--frames 2.5", "not a whole number"},
      {"--frames 5 --levels abc", "--levels: 'abc' is not a number"},
      {"--frames 5 --seed -4", "--seed must be at least 0"},
      {"--frames 5 --set KVNSettings.FadeSpeed=fast", "field 'FadeSpeed' of asset 'KVNSettings' expects number"},
      {"--frames 5 --set KVNSettings.EnableLogs=maybe", "field 'EnableLogs' of asset 'KVNSettings' expects boolean"},
      // A data directory that cannot take the save file would lose every level's progress.
      {"--frames 5 --data-dir " + Path("a-file"), "is not a directory"},
      {"--frames 5 --data-dir " + Path("a-file") + "/below", "Not a directory"},
      {"--frames 5 --data-dir /proc/self", "the data directory /proc/self is not writable"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    RunResult r = RunCascade("--headless " + args +
                             (args.find("--data-dir") == std::string::npos ? " --data-dir " + Path("data") : ""));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(reason), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
  }
}

// Without --seed every launch draws its own; the report and the log say which, and giving it back
// with --seed plays the same run.
TEST_F(ProgramTest, ARunWithoutASeedDrawsOneAndRecordsItForAReplay) {
  auto run = [&](const std::string& name, const std::string& extra) {
    RunResult r = RunCascade("--headless --autoplay --frames 90 --data-dir " + Path(name) + " --report " +
                             Path(name + ".json") + " --log " + Path(name + ".log") + extra);
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir_ / (name + ".log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string logA = run("a", ""), logB = run("b", "");
  nlohmann::json a = ReadJson("a.json"), b = ReadJson("b.json");
  ASSERT_TRUE(a["seed"].is_number_unsigned()) << a;
  ASSERT_TRUE(b["seed"].is_number_unsigned()) << b;
  EXPECT_NE(a["seed"], b["seed"]) << "two launches, two seeds";
  const std::string seed = std::to_string(a["seed"].get<std::uint32_t>());
  EXPECT_NE(logA.find("seed " + seed), std::string::npos) << logA;

  const std::string logReplay = run("replay", " --seed " + seed);
  nlohmann::json replay = ReadJson("replay.json");
  a.erase("timing");
  replay.erase("timing");
  EXPECT_EQ(replay, a);
  EXPECT_EQ(logReplay, logA) << "the same level and the bot's same plan";
}

}  // namespace
