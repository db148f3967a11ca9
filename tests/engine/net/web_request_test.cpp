// Web requests against a real local server, with the engine stepped frame by frame meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/net/local_server.h"
#include "engine/net/net.h"
#include "support/engine_fixture.h"

namespace {

using engine::WebRequest;
using R = WebRequest::Result;
using testing_support::LocalServer;

class WebRequestTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    net_ = engine::WebRequests::Install(engine());
    AddRoutes();
    server_.Start();
  }
  void TearDown() override {
    server_.gate.Open();
    EngineTest::TearDown();
  }

  void AddRoutes() {
    auto& s = server_.server;
    s.Get("/hello",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("hello world", "text/plain"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/file"); });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    s.Get(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1));
    });
    // Exactly one byte over the answer cap, announced by Content-Length...
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(engine::net::kMaxAnswerBytes + 1, 'x'), "text/plain");
    });
    // ... and streamed without a length, so only the running count can catch it.
    s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        const std::size_t total = engine::net::kMaxAnswerBytes + 1;
        if (offset >= total) {
          sink.done();
          return true;
        }
        std::string piece(std::min<std::size_t>(64 * 1024, total - offset), 'y');
        return sink.write(piece.data(), piece.size());
      });
    });
    // Ten bytes every 100 ms: slower than a 100-bytes-a-second stall limit, for 5 s at most.
    s.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 500) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return sink.write("0123456789", 10);
      });
    });
    // Announces 1000 bytes, sends 100 and closes the connection.
    s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        return sink.write(std::string(100, 'c').data(), 100);
      });
    });
    s.Get("/to-plain-http", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://192.0.2.7/elsewhere");  // TEST-NET: refused before any connection
    });
    s.Post("/post-moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/method", 303); });
    s.Post("/post-kept", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/method", 307); });
    auto method = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + "|" + req.body + "|" + req.get_header_value("Content-Type"), "text/plain");
    };
    s.Get("/method", method);
    s.Post("/method", method);
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      res.set_content("late", "text/plain");
    });
    s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      server_.gate.Wait();
      res.set_content("released", "text/plain");
    });
    s.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seenMutex_);
      seenBody_ = req.body;
      seenContentType_ = req.get_header_value("Content-Type");
      seenParams_ = req.params;
      res.set_content("ok", "text/plain");
    });
    s.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Answer", "42");
      res.set_content(req.get_header_value("X-Game") + "|" + (req.has_header("X-Evil") ? "evil" : "clean"),
                      "text/plain");
    });
    s.Get("/media.bin", [](const httplib::Request&, httplib::Response& res) {
      std::string bytes;
      for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
      res.set_content(bytes, "application/octet-stream");
    });
  }

  // Steps frames (each with a short real pause so the server gets to answer) until the request is
  // done or 10 s of wall time pass. Returns the number of frames it took.
  int RunUntilDone(const WebRequest& request) {
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!request.isDone() && std::chrono::steady_clock::now() < deadline) {
      Frame();
      ++frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return frames;
  }

  LocalServer server_;
  engine::WebRequests* net_ = nullptr;
  std::mutex seenMutex_;
  std::string seenBody_, seenContentType_;
  httplib::Params seenParams_;
};

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each outcome a caller must tell apart, with what it can read afterwards.
TEST_F(WebRequestTest, EachOutcomeIsReportedWithCodeErrorAndBody) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<WebRequest>()> make;
    R result;
    long code;
    std::string body;           // expected text(), exact
    std::string errorFragment;  // expected inside error(); "" means error() is empty
    double seconds = 2;         // the outcome must come within this much wall time
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/";
  const Case cases[] = {
      {"plain answer", [&] { return WebRequest::Get(server_.Url("/hello")); }, R::Success, 200, "hello world", ""},
      {"redirect within http is followed", [&] { return WebRequest::Get(server_.Url("/moved")); }, R::Success, 200,
       "hello world", ""},
      // The server answered, so the body must stay readable: callers log or parse error pages.
      {"404 keeps its body", [&] { return WebRequest::Get(server_.Url("/missing")); }, R::ProtocolError, 404,
       "no such page", "404 Not Found"},
      {"refused connection", [&] { return WebRequest::Get(refused); }, R::ConnectionError, 0, "", "onnect"},
      {"redirect to ftp refused", [&] { return WebRequest::Get(server_.Url("/to-ftp")); }, R::ConnectionError, 302, "",
       "redirect refused: only http and https"},
      {"redirect to file refused", [&] { return WebRequest::Get(server_.Url("/to-file")); }, R::ConnectionError, 302,
       "", "redirect refused: only http and https addresses are allowed, not file://"},
      {"first address of another scheme refused", [&] { return WebRequest::Get("file:///etc/hostname"); },
       R::ConnectionError, 0, "", "only http and https"},
      // Plain http leaves the machine only as https; the check runs before any connection.
      {"plain http to another host refused", [&] { return WebRequest::Get("http://192.0.2.7/kvn/fetchproject.php"); },
       R::ConnectionError, 0, "", "plain http is allowed only to a loopback host, not 192.0.2.7"},
      {"redirect to plain http elsewhere refused", [&] { return WebRequest::Get(server_.Url("/to-plain-http")); },
       R::ConnectionError, 302, "", "redirect refused: plain http"},
      {"localhost by name is loopback", [&] { return WebRequest::Get(server_.Url("/hello").replace(7, 9, "localhost")); },
       R::Success, 200, "hello world", ""},
      {"not an address", [&] { return WebRequest::Get(""); }, R::ConnectionError, 0, "", "not a valid address"},
      // Five hops are allowed; the sixth is one too many.
      {"redirect loop stops", [&] { return WebRequest::Get(server_.Url("/loop/0")); }, R::ConnectionError, 302, "",
       "redirects"},
      {"oversized answer with length", [&] { return WebRequest::Get(server_.Url("/big")); }, R::DataProcessingError,
       200, "", "larger than the 1 MiB limit"},
      {"oversized answer streamed", [&] { return WebRequest::Get(server_.Url("/big-chunked")); },
       R::DataProcessingError, 200, "", "larger than the 1 MiB limit"},
      {"time-out",
       [&] {
         auto r = WebRequest::Get(server_.Url("/held"));
         r->SetTimeout(0.3);
         return r;
       },
       R::ConnectionError, 0, "", "imed out"},
      {"drip slower than the stall limit",
       [&] {
         auto r = WebRequest::Get(server_.Url("/drip"));
         r->SetLowSpeedLimit(100, 1);  // the default's rate, over 1 s instead of 10 for a quick test
         return r;
       },
       R::ConnectionError, 200, "", "stalled: fewer than 100 bytes a second for 1 s", 3},
      {"connection closed mid-body", [&] { return WebRequest::Get(server_.Url("/cut")); }, R::ConnectionError, 200, "",
       "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::LogCapture quiet;
    const auto started = std::chrono::steady_clock::now();
    auto request = c.make();
    request->SendWebRequest();
    EXPECT_FALSE(request->isDone()) << "a request only finishes in a later frame";
    RunUntilDone(*request);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), c.seconds);
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), c.result) << engine::ToString(request->result()) << ": " << request->error();
    EXPECT_EQ(request->responseCode(), c.code);
    if (c.result == R::Success || c.result == R::ProtocolError) {
      EXPECT_EQ(request->text(), c.body);
    }
    if (c.errorFragment.empty()) {
      EXPECT_EQ(request->error(), "");
    } else {
      EXPECT_NE(request->error().find(c.errorFragment), std::string::npos) << request->error();
    }
    EXPECT_EQ(request->error().find(" ms"), std::string::npos) << "no timings: the same failure reads the same";
    EXPECT_EQ(request->error().find("milliseconds"), std::string::npos) << request->error();
    EXPECT_EQ(net_->activeCount(), 0u) << "a finished request holds no transfer";
    EXPECT_EQ(quiet.Count("net: "), c.result == R::Success ? 0u : 1u) << "one log line per failed request";
  }
}

// The server holds its answer while the test steps frames: if any frame waited on the network,
// the 30 frames could only end after the gate's 10 s limit, with the request already done.
TEST_F(WebRequestTest, FramesRunWhileTheServerHoldsTheAnswer) {
  net_->SetHoldFrames(false);  // as in a windowed run
  auto request = WebRequest::Get(server_.Url("/held"));
  request->SendWebRequest();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_.gate.entered() && std::chrono::steady_clock::now() < deadline) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(server_.gate.entered()) << "the request never reached the server";
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(net_->activeCount(), 1u);
  server_.gate.Open();
  RunUntilDone(*request);
  EXPECT_EQ(request->result(), R::Success);
  EXPECT_EQ(request->text(), "released");
}

// A headless frame waits for the requests in flight: a slow and a quick server end the request in
// the same frame, so the simulated clock reads the same when the answer is used.
TEST_F(WebRequestTest, HeadlessFramesWaitSoServerSpeedDoesNotShowInTheRun) {
  ASSERT_TRUE(net_->holdFrames()) << "on by default for a headless engine";
  for (const char* path : {"/hello", "/slow"}) {
    SCOPED_TRACE(path);
    auto request = WebRequest::Get(server_.Url(path));
    request->SendWebRequest();
    Frame();
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), R::Success) << request->error();
  }
}

// 301/302/303 turn a POST into a GET without its body; 307 repeats the POST with it.
TEST_F(WebRequestTest, RedirectedPostsFollowTheStatusRules) {
  engine::WebForm form;
  form.AddField("ProjectId", 7);
  auto moved = WebRequest::Post(server_.Url("/post-moved"), form);
  auto kept = WebRequest::Post(server_.Url("/post-kept"), form);
  moved->SendWebRequest();
  kept->SendWebRequest();
  RunUntilDone(*moved);
  RunUntilDone(*kept);
  EXPECT_EQ(moved->text(), "GET||");
  EXPECT_EQ(kept->text(), "POST|ProjectId=7|application/x-www-form-urlencoded");
}

TEST_F(WebRequestTest, FormFieldsArriveInOrderAndIntact) {
  engine::WebForm form;
  form.AddField("ProjectId", 42);
  form.AddField("Signature", "a b&c=d");
  form.AddField("Platform", "Zoë café 日本");
  form.AddField("Empty", "");
  form.AddField("Pct", "100%+1");
  auto request = WebRequest::Post(server_.Url("/form"), form);
  request->SendWebRequest();
  RunUntilDone(*request);
  ASSERT_EQ(request->result(), R::Success) << request->error();
  EXPECT_EQ(request->text(), "ok");

  std::lock_guard lock(seenMutex_);
  EXPECT_EQ(seenContentType_, "application/x-www-form-urlencoded");
  // Order as added, every reserved byte escaped (a bare '&', '=' or '+' would change the meaning).
  EXPECT_EQ(seenBody_,
            "ProjectId=42&Signature=a%20b%26c%3Dd&Platform=Zo%C3%AB%20caf%C3%A9%20%E6%97%A5%E6%9C%AC"
            "&Empty=&Pct=100%25%2B1");
  // And a standard form decoder gets the original UTF-8 values back.
  auto value = [&](const char* key) {
    auto it = seenParams_.find(key);
    return it == seenParams_.end() ? std::string("<missing>") : it->second;
  };
  EXPECT_EQ(value("Signature"), "a b&c=d");
  EXPECT_EQ(value("Platform"), "Zoë café 日本");
  EXPECT_EQ(value("Empty"), "");
  EXPECT_EQ(value("Pct"), "100%+1");
}

TEST_F(WebRequestTest, HeadersGoOutAndComeBackButLineBreaksAreRefused) {
  engine::LogCapture log;
  auto request = WebRequest::Get(server_.Url("/headers"));
  request->SetRequestHeader("X-Game", "cups");
  request->SetRequestHeader("X-Other", "1\r\nX-Evil: yes");
  request->SendWebRequest();
  RunUntilDone(*request);
  ASSERT_EQ(request->result(), R::Success) << request->error();
  EXPECT_EQ(request->text(), "cups|clean");
  EXPECT_EQ(request->GetResponseHeader("x-answer"), "42");
  EXPECT_TRUE(log.Contains("net: refused request header 'X-Other'"));
}

// A behaviour destroyed while its routine waits takes the request with it: the transfer is
// removed from libcurl at once and the routine never resumes on a freed object.
class Fetcher : public engine::Behaviour {
  ENGINE_OBJECT(Fetcher)
 public:
  std::string url;
  bool resumed = false;
  void Start() override { StartRoutine(Fetch()); }
  engine::Routine Fetch() {
    auto request = WebRequest::Get(url);
    co_await request->SendWebRequest();
    resumed = true;
  }
};

TEST_F(WebRequestTest, RequestIsReleasedWhenItsRoutinesOwnerIsDestroyed) {
  net_->SetHoldFrames(false);
  auto* go = engine().CreateObject("Fetcher", engine().activeScene(), nullptr);
  auto* fetcher = go->AddComponent<Fetcher>();
  fetcher->url = server_.Url("/held");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_.gate.entered() && std::chrono::steady_clock::now() < deadline) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(server_.gate.entered());
  EXPECT_EQ(net_->activeCount(), 1u);

  engine::Ref<Fetcher> ref(fetcher);
  engine::Destroy(go);
  Frame();
  EXPECT_FALSE(ref) << "the behaviour is gone";
  EXPECT_EQ(net_->activeCount(), 0u) << "its request was aborted and released with the routine";
  server_.gate.Open();
  for (int i = 0; i < 20; ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(net_->activeCount(), 0u);
}

// A request held outside any routine outlives the engine: it reads as finished, never as a
// dangling transfer, and its owner can still destroy it.
TEST_F(WebRequestTest, EngineShutdownEndsRequestsStillOnTheWay) {
  net_->SetHoldFrames(false);
  auto request = WebRequest::Get(server_.Url("/held"));
  request->SendWebRequest();
  Frame();
  {
    engine::LogCapture quiet;
    TearDownEngineKeepingData();
  }
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->result(), R::ConnectionError);
  EXPECT_NE(request->error().find("shut down"), std::string::npos);
  request.reset();
}

TEST_F(WebRequestTest, WithoutTheSubsystemARequestFailsAtOnce) {
  TearDownEngineKeepingData();  // the fresh engine has nothing installed
  engine::LogCapture quiet;
  auto request = WebRequest::Get(server_.Url("/hello"));
  request->SendWebRequest();
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->result(), R::ConnectionError);
  EXPECT_TRUE(quiet.Contains("WebRequests::Install"));
}

// File downloads replace the target only when the whole file arrived.
TEST_F(WebRequestTest, FileDownloadReplacesTheTargetOnlyOnSuccess) {
  const auto dir = dataDir() / "12";
  std::filesystem::create_directories(dir);
  const auto target = dir / "clip.bin";
  { std::ofstream(target) << "old"; }

  auto ok = WebRequest::GetFile(server_.Url("/media.bin"), target);
  ok->SendWebRequest();
  RunUntilDone(*ok);
  ASSERT_EQ(ok->result(), R::Success) << ok->error();
  const std::string bytes = Slurp(target);
  ASSERT_EQ(bytes.size(), 300000u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[299999]), static_cast<unsigned char>(299999 * 7));
  EXPECT_TRUE(ok->text().empty()) << "a file download does not also keep the bytes in memory";

  struct Case {
    const char* name;
    std::string path;
    std::size_t cap;
    R result;
  };
  const Case failures[] = {
      {"error status", "/missing", engine::net::kMaxMediaBytes, R::ProtocolError},
      {"over the cap", "/media.bin", 1000, R::DataProcessingError},
      {"refused redirect", "/to-ftp", engine::net::kMaxMediaBytes, R::ConnectionError},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    engine::LogCapture quiet;
    auto request = WebRequest::GetFile(server_.Url(c.path), target);
    request->SetMaxBodyBytes(c.cap);
    request->SendWebRequest();
    RunUntilDone(*request);
    EXPECT_EQ(request->result(), c.result) << request->error();
    EXPECT_EQ(Slurp(target), bytes) << "the good copy survives a failed download";
  }
  auto errorPage = WebRequest::GetFile(server_.Url("/missing"), target);
  {
    engine::LogCapture quiet;
    errorPage->SendWebRequest();
    RunUntilDone(*errorPage);
  }
  EXPECT_EQ(errorPage->text(), "no such page") << "the error page is readable, not written to the file";
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u) << "no partial files are left behind";
}

// A windowed frame takes in at most the frame budget, so a large download on a fast connection is
// spread over frames; the file is flushed and moved into place off the frame and arrives whole.
TEST_F(WebRequestTest, AWindowedFrameTakesInAtMostItsBudget) {
  net_->SetHoldFrames(false);
  server_.server.Get("/large.bin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4 * engine::net::kFrameReceiveBytes + 123, 'L'), "application/octet-stream");
  });
  const auto target = dataDir() / "large.bin";
  std::filesystem::create_directories(dataDir());
  auto request = WebRequest::GetFile(server_.Url("/large.bin"), target);
  request->SendWebRequest();
  std::size_t last = 0, largestStep = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!request->isDone() && std::chrono::steady_clock::now() < deadline) {
    Frame();
    largestStep = std::max(largestStep, request->downloadedBytes() - last);
    last = request->downloadedBytes();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(request->result(), R::Success) << request->error();
  // libcurl hands pieces of at most its buffer size (16 KiB by default) over the budget.
  EXPECT_LE(largestStep, engine::net::kFrameReceiveBytes + 64 * 1024);
  EXPECT_EQ(std::filesystem::file_size(target), 4 * engine::net::kFrameReceiveBytes + 123);
}

TEST_F(WebRequestTest, MediaAnswersMayExceedTheTextCap) {
  auto request = WebRequest::GetMedia(server_.Url("/big"));
  request->SendWebRequest();
  RunUntilDone(*request);
  ASSERT_EQ(request->result(), R::Success) << request->error();
  EXPECT_EQ(request->data().size(), engine::net::kMaxAnswerBytes + 1);
  EXPECT_EQ(request->progress(), 1.0f);
}

}  // namespace
