// libcurl opened only by the network subsystem, on a helper thread; and the messages a missing
// library or function produces.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/core/shared_library.h"
#include "engine/net/net.h"

namespace {

bool CurlMapped() {
  void* h = ::dlopen(CASCADE_CURL_SONAME, RTLD_LAZY | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

TEST(CurlLoadTest, InstallingTheSubsystemLoadsLibcurlOffTheFrameLoop) {
  // A fresh process: this binary's other tests open libcurl in theirs. An engine without the
  // subsystem never maps it; installing it starts the load on a helper thread (the frame loop does
  // not wait for it), and the first request then goes out through the loaded library.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        engine::EngineConfig config;
        config.headless = true;
        config.dataDir = std::filesystem::temp_directory_path() / ("cascade-curl-load-" + std::to_string(::getpid()));
        engine::Engine e(config);
        e.RunFrames(3);
        if (CurlMapped()) {
          std::fprintf(stderr, "libcurl loaded without the network subsystem\n");
          std::_Exit(1);
        }
        engine::WebRequests::Install(e);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!CurlMapped() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!CurlMapped()) {
          std::fprintf(stderr, "libcurl not loaded after installing the subsystem\n");
          std::_Exit(2);
        }
        engine::LogCapture quiet;
        auto request = engine::WebRequest::Get("http://127.0.0.1:1/");  // nothing listens on port 1
        request->SendWebRequest();
        for (int i = 0; i < 2000 && !request->isDone(); ++i) e.RunFrames(1);
        if (!request->isDone() || request->result() == engine::WebRequest::Result::Success) {
          std::fprintf(stderr, "the refused connection did not end the request with an error\n");
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SharedLibraryTest, MissingLibrariesAndFunctionsAreNamedInTheError) {
  struct Case {
    const char* soname;
    const char* function;  // looked up after the open; nullptr for none
    bool ok;
    const char* error;  // the start of error()
  } cases[] = {
      {"libcascade-no-such-library.so.9", nullptr, false, "Thing is not installed (libcascade-no-such-library.so.9"},
      {"libcascade-no-such-library.so.9", "cos", false, "Thing is not installed ("},
      {"libm.so.6", "cos", true, ""},
      {"libm.so.6", "cascade_no_such_function", false, "Thing lacks cascade_no_such_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.soname) + " " + (c.function ? c.function : "-"));
    engine::SharedLibrary lib(c.soname, "Thing");
    double (*fn)(double) = nullptr;
    if (c.function) {
      EXPECT_EQ(lib.Find(c.function, fn), c.ok);
    }
    EXPECT_EQ(lib.ok(), c.ok);
    EXPECT_EQ(lib.error().rfind(c.error, 0), 0u) << lib.error();
    if (c.ok) {
      EXPECT_DOUBLE_EQ(fn(0.0), 1.0) << "the pointer is the library's function";
    }
  }
  engine::SharedLibrary m("libm.so.6", "libm");
  double (*cosine)(double) = nullptr;
  EXPECT_FALSE(m.Find("cascade_no_such_function", cosine));
  EXPECT_FALSE(m.Find("cos", cosine)) << "after a failure the table stops";
  EXPECT_EQ(m.error(), "libm lacks cascade_no_such_function") << "the first thing missing is reported";
}

}  // namespace
