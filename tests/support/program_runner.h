#pragma once
// Runs the real `cascade` program (CASCADE_BINARY, defined by the test's CMake target) in a shell
// and collects what it printed, with a scratch directory per test for its data, reports and logs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/offline.h"

namespace testing_support {

struct RunResult {
  int status = -1;     // exit status; -1 when the program did not exit normally
  std::string output;  // stdout and stderr
};

// `wrapper` goes before the program (e.g. "xvfb-run -a "); empty runs it directly. The probe goes
// to kOfflineProbe unless `args` points it elsewhere (a later --set wins).
inline RunResult RunCascade(const std::string& args, const std::string& wrapper = "") {
  RunResult r;
  const std::string cmd = wrapper + std::string(CASCADE_BINARY) + " --set Endpoints.ConnectivityProbe=" +
                          kOfflineProbe + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A fresh directory per test, removed afterwards.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("cascade-program-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The file `name` in the test's directory as JSON; discarded (is_discarded) when unreadable.
  nlohmann::json ReadJson(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return nlohmann::json::parse(in, nullptr, false);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

}  // namespace testing_support
