// The program's contract: headless runs on the simulated clock, reports, determinism, and a
// one-line reason with a non-zero status for bad options.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

// `wrapper` runs the program (e.g. under xvfb-run); empty runs it directly.
RunResult Cascade(const std::string& wrapper, const std::string& args) {
  RunResult r;
  std::string cmd = wrapper + std::string(CASCADE_BINARY) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

RunResult Cascade(const std::string& args) { return Cascade("", args); }

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cascade-program-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  nlohmann::json Report(const std::string& name) {
    std::ifstream in(dir_ / name);
    return nlohmann::json::parse(in, nullptr, false);
  }
  std::string Common() { return "--headless --data-dir " + (dir_ / "data").string(); }
  fs::path dir_;
};

TEST_F(ProgramTest, TenGameSecondsOfAnEmptySceneAreSixHundredFramesFarFasterThanRealTime) {
  RunResult r = Cascade(Common() + " --scene Empty --seconds 10 --report " + (dir_ / "r.json").string());
  ASSERT_EQ(r.status, 0) << r.output;
  nlohmann::json j = Report("r.json");
  EXPECT_EQ(j["frames"], 600);
  EXPECT_NEAR(j["clock_s"].get<double>(), 10.0, 1e-6);
  EXPECT_GT(j["timing"]["speed"].get<double>(), 20.0) << "simulated clock runs ahead of real time";
}

TEST_F(ProgramTest, SameSeedGivesTheSameReport) {
  for (const char* name : {"a.json", "b.json"}) {
    RunResult r = Cascade(Common() + " --seed 7 --frames 120 --report " + (dir_ / name).string());
    ASSERT_EQ(r.status, 0) << r.output;
  }
  nlohmann::json a = Report("a.json"), b = Report("b.json");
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
  else if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "needs a display or xvfb-run";
  std::string shots[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path shot = dir_ / ("shot" + std::to_string(i) + ".png");
    RunResult r = Cascade(display, "--autoplay --seed 7 --dt 0.0166666667 --frames 420 --screenshot " + shot.string() +
                          " --data-dir " + (dir_ / ("data" + std::to_string(i))).string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(shot, std::ios::binary);
    shots[i].assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(shots[i].empty());
  }
  EXPECT_TRUE(shots[0] == shots[1]) << "the balls stood elsewhere in the second run";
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
    RunResult r = Cascade(Common() + " " + args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.output.find(reason), std::string::npos) << args << ": " << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
  }
}

}  // namespace
