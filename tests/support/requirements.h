#pragma once
// What a test needs from the machine (a display, a tool, a data file) is installed by `make test`,
// so a test that finds it missing fails rather than passing by skipping. Someone who runs the tests
// without it on purpose sets CASCADE_ALLOW_SKIP=1 and those tests skip instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testing_support {

inline bool SkipAllowed() {
  const char* v = std::getenv("CASCADE_ALLOW_SKIP");
  return v && std::string_view(v) == "1";
}

inline bool HasDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

}  // namespace testing_support

// Use inside a test body or SetUp: fails (or, with CASCADE_ALLOW_SKIP=1, skips) the test when
// `condition` is false; `why` streams like a gtest message.
#define CASCADE_REQUIRE(condition, why)        \
  if (condition) {                             \
  } else if (::testing_support::SkipAllowed()) \
    GTEST_SKIP() << why;                       \
  else                                         \
    FAIL() << why << " (installed by `make test`; CASCADE_ALLOW_SKIP=1 skips instead)"
