// Frame times of a windowed run while the house-ad cache fills: a development products server on
// 127.0.0.1 offers two projects with about 20 MB of real media (the development server's videos
// and stills, padded to size), TovanAds starts with every format on, and the video ad is asked for
// as soon as it is ready, so its first prepare falls among the downloads. Each frame is timed from
// the start until the cache is full and the video plays, against the frames of the same run before
// the start. Then every other format is shown from the cache, each checked right after the call, and
// a second start on the same cache must fetch no media at all.
//
// The server runs in a process of its own in idle processor time only (Linux's idle class), as a
// real one runs on another machine: its file reads and sends take no core that the game's
// threads want, while the client's side of every transfer (curl, the copies out of the socket,
// the file writes) is the game's and is timed.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/houseads/houseads_download_bench [--json FILE]
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/net/net.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "engine/video/video.h"
#include "framework/framework.h"
#include "framework/shared/shared.h"
#include "houseads/tovan_ads.h"
#include "houseads/views/views.h"
#include "mediation/mediation.h"
#include "mediation/nimbrel.h"
#include "mediation/settings/settings.h"
#include "tools/products-server/server.h"

namespace {

namespace fs = std::filesystem;
using Tovanworks::TovanAds::TovanAds;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The development server's media, padded to size: an MP4 gets a trailing "free" box, which
// players skip; a PNG or JPEG gets bytes after its end marker, which decoders ignore.
std::string Padded(const fs::path& file, std::size_t size) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "houseads_download_bench: cannot read %s\n", file.c_str());
    std::exit(2);
  }
  if (bytes.size() + 8 >= size) return bytes;
  const std::size_t pad = size - bytes.size();
  if (file.extension() == ".mp4") {
    const auto n = static_cast<std::uint32_t>(pad);
    bytes += {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    bytes += "free";
    bytes.append(pad - 8, '\0');
  } else {
    bytes.append(pad, '\0');
  }
  return bytes;
}

// Two projects: icon, two stills, a video and an interstitial video each. The formats fetch one
// project each, about 20 MB together.
void MakeFixtures(const fs::path& root) {
  const fs::path media = fs::path(CASCADE_SOURCE_DIR) / "tools/products-server/fixtures/default/tovanads/ads";
  Write(root / "utilities/fetchBaseURLs.php", "${SERVER}");
  Write(root / "tovanads/scripts/fetchcpproject.php",
        "{\"Data\":[{\"Id\":12},{\"Id\":15}]}\n{\"Data\":[{\"Project\":12,\"PromoMessage\":\"Roll\"}]}");
  std::string records;
  const std::pair<const char*, std::size_t> files[] = {{"icon.png", 60'000},       {"still_1.jpg", 1'200'000},
                                                       {"still_2.png", 1'200'000}, {"video.mp4", 9'000'000},
                                                       {"interstitial.mp4", 9'000'000}};
  const int types[] = {1, 2, 2, 4, 7};
  for (int project : {12, 15}) {
    for (int i = 0; i < 5; ++i) {
      const std::string link = std::to_string(project) + "/" + files[i].first;
      Write(root / "tovanads/ads" / link, Padded(media / link, files[i].second));
      records += std::string(records.empty() ? "" : ",") + "{\"Name\":\"P" + std::to_string(project) +
                 "\",\"Project\":" + std::to_string(project) + ",\"AdType\":" + std::to_string(types[i]) +
                 ",\"FileLink\":\"" + link + "\",\"DownloadLink\":\"https://store.example/\"}";
    }
  }
  Write(root / "tovanads/scripts/fetchcpadurl.php", "{\"Data\":[" + records + "]}");
}

void Scene() {
  auto* cam = engine::GameObject::Create("Main Camera");
  cam->SetTag("MainCamera");
  cam->transform()->SetPosition({0, 0, -10});
  auto* c = cam->AddComponent<engine::Camera>();
  c->orthographic = true;
  c->orthographicSize = 5;
  static engine::Material red(engine::Color(0.9f, 0.23f, 0.23f, 1));
  for (int i = 0; i < 60; ++i) {
    auto* s = engine::GameObject::Create("Ball");
    s->transform()->SetPosition({-2.6f + (i % 25) * 0.217f, -1.6f + (i / 25) * 0.33f, -1});
    s->transform()->SetLocalScale(engine::Vector3(0.2f));
    s->AddComponent<engine::MeshFilter>()->SetSharedMesh(engine::Mesh::Builtin("sphere"));
    s->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(&red);
  }
  // The game's screens always draw a UI over the level (a top bar, a title, buttons), so the
  // frames before the start draw one too: an ad view is then not the first UI the renderer draws.
  namespace ui = engine::ui;
  engine::GameObject* canvas = ui::CreateOverlayCanvas("HUD", 0);
  ui::RectTransform* bar = ui::CreateRect("TopBar", canvas->transform());
  bar->gameObject()->AddComponent<ui::Image>()->SetColor(engine::Color(0.1f, 0.2f, 0.4f, 0.8f));
  bar->SetAnchorMin({0, 1});
  bar->SetAnchorMax({1, 1});
  bar->SetSizeDelta({0, 90});
  bar->SetAnchoredPosition({0, -45});
  ui::Text* title = ui::CreateText("Title", bar, "Level 1  Cups 0/3", 36, engine::Color::White(), engine::TextAnchor::MiddleCenter);
  ui::StretchToParent(title->rectTransform());
  ui::Button* pause = ui::CreateButton("Pause", canvas->transform(), "Pause", engine::Color(0.2f, 0.6f, 0.3f, 1), {});
  auto* pauseRect = pause->GetComponent<ui::RectTransform>();
  pauseRect->SetAnchorMin({0.5f, 0});
  pauseRect->SetAnchorMax({0.5f, 0});
  pauseRect->SetSizeDelta({200, 70});
  pauseRect->SetAnchoredPosition({0, 60});
}

// The products server in a child process (see the top of the file). Each request's log line
// comes back through a pipe; the child ends when the parent closes its end of the other pipe
// (or dies).
class ServerProcess {
 public:
  ~ServerProcess() {
    if (pid_ <= 0) return;
    ::close(control_);
    ::waitpid(pid_, nullptr, 0);
    ::close(log_);
  }

  // Call before any thread is started: the child is a fork of this process.
  bool Start(const fs::path& fixtures, std::string* why) {
    int control[2], log[2], port[2];
    if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(log, O_CLOEXEC) != 0 || ::pipe2(port, O_CLOEXEC) != 0) {
      *why = std::string("cannot make pipes: ") + std::strerror(errno);
      return false;
    }
    pid_ = ::fork();
    if (pid_ < 0) {
      *why = std::string("cannot start the server's process: ") + std::strerror(errno);
      return false;
    }
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(control[1]);
      ::close(log[0]);
      ::close(port[0]);
      const sched_param none{};
      ::sched_setscheduler(0, SCHED_IDLE, &none);  // its threads inherit the class
      products_server::ServerOptions o;
      o.fixtures = fixtures;
      const int logFd = log[1];
      o.log = [logFd](const std::string& line) {
        const std::string l = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(logFd, l.data(), l.size());  // one line a write: not interleaved
      };
      products_server::ProductsServer server(o);
      std::string error;
      const int got = server.Start(&error) ? server.port() : 0;
      if (!got) std::fprintf(stderr, "houseads_download_bench: %s\n", error.c_str());
      [[maybe_unused]] const ssize_t n = ::write(port[1], &got, sizeof got);
      char c;
      while (got && ::read(control[0], &c, 1) > 0) {
      }
      server.Stop();
      ::_exit(got ? 0 : 1);
    }
    ::close(control[0]);
    ::close(log[1]);
    ::close(port[1]);
    control_ = control[1];
    log_ = log[0];
    ::fcntl(log_, F_SETFL, O_NONBLOCK);
    int got = 0;
    const bool read = ::read(port[0], &got, sizeof got) == sizeof got;
    ::close(port[0]);
    if (!read || got <= 0) {
      *why = "the products server did not start";
      return false;
    }
    port_ = got;
    return true;
  }

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // The media GETs logged since the last call (every request is logged before its answer goes).
  std::size_t TakeMediaGets() {
    char piece[4096];
    for (ssize_t n; (n = ::read(log_, piece, sizeof piece)) > 0;) pending_.append(piece, static_cast<std::size_t>(n));
    std::size_t gets = 0;
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
      gets += std::string_view(pending_).substr(0, end).starts_with("products-server: GET /tovanads/ads/");
    return gets;
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1, log_ = -1, port_ = 0;
  std::string pending_;  // a line not yet whole
};

// For HOUSEADS_BENCH_TRACE: how the process's threads spent a frame, from the kernel's per-thread
// counters (time on a core, time runnable but waiting for one; the main thread's includes a
// part of this reading).
class ThreadTimes {
 public:
  void Mark() { last_ = Read(); }
  // Since the last Mark: the main thread's, the renderer's threads' (llvmpipe's) and the other
  // threads' run and wait times, and the busiest other thread.
  std::string Since() {
    const auto now = Read();
    double run[3] = {}, wait[3] = {}, top = 0;
    std::string topName;
    for (const auto& [tid, t] : now) {
      const auto before = last_.find(tid);
      const double r = (t.run - (before != last_.end() ? before->second.run : 0)) / 1e6;
      const double w = (t.wait - (before != last_.end() ? before->second.wait : 0)) / 1e6;
      const int k = tid == ::getpid() ? 0 : t.name.starts_with("llvmpipe") ? 1 : 2;
      run[k] += r;
      wait[k] += w;
      if (k == 2 && r > top) top = r, topName = t.name + "/" + std::to_string(tid) + (t.idleClass ? " (idle class)" : "");
    }
    last_ = now;
    char line[256];
    std::snprintf(line, sizeof line, "main ran %.2f waited %.2f; renderer ran %.2f waited %.2f; others ran %.2f waited %.2f%s%s",
                  run[0], wait[0], run[1], wait[1], run[2], wait[2], topName.empty() ? "" : ", most ", topName.c_str());
    return line;
  }

 private:
  struct Times {
    std::uint64_t run = 0, wait = 0;
    std::string name;
    bool idleClass = false;
  };
  static std::map<long, Times> Read() {
    std::map<long, Times> out;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
      Times t;
      std::ifstream(e.path() / "schedstat") >> t.run >> t.wait;
      std::getline(std::ifstream(e.path() / "comm"), t.name);
      std::ifstream stat(e.path() / "stat");
      std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // Field 41 is the scheduling policy; the fields after the name (in parentheses) start at 3.
      std::istringstream rest(all.substr(all.rfind(')') + 2));
      std::string field;
      for (int i = 3; i <= 41 && rest >> field; ++i)
        if (i == 41) t.idleClass = field == "5";
      out[std::stol(e.path().filename())] = t;
    }
    return out;
  }
  std::map<long, Times> last_;
};

struct Run {
  std::vector<double> idle, downloading;
  std::vector<double> netStep;  // the network part of each downloading frame
  std::size_t mediaGets = 0;
  std::uintmax_t cachedBytes = 0;
  bool ready = false;
  int videoAskedFrame = -1, videoPlayingFrame = -1;  // frames after the start
  // The other formats asked for from the full cache: how many were on screen right after the
  // call, and the longest of the frames that showed them.
  int shownAtOnce = 0, asked = 0;
  double longestShowFrame = 0;
};

// Each other format, asked for once its cache is full: true when its view is up at once.
template <class View>
bool OnScreen() {
  return !engine::FindObjectsOfType<View>().empty();
}

Run OneStart(const fs::path& dataDir, ServerProcess& server) {
  engine::EngineConfig config;
  config.headless = true;  // simulated clock; the renderer below opens a real window
  config.dataDir = dataDir;
  // Both starts draw the same shuffle, so they promote the same projects.
  config.seeded = true;
  config.seed = 1;
  engine::Engine engine(config);
  // As with a window: video pictures decoded, files opened off the frame loop.
  engine::SetVideoDecodePictures(true);
  engine::SetVideoOpensInBackground(true);
  engine::RendererConfig rc;
  rc.headless = false;
  rc.hidden = true;
  std::string why;
  engine::RenderSubsystem* renderer = engine::InstallRenderer(engine, rc, &why);
  if (!renderer) {
    std::fprintf(stderr, "houseads_download_bench: %s\n", why.c_str());
    std::exit(2);
  }
  renderer->settings.finishEachFrame = true;
  engine::WebRequests* requests = engine::WebRequests::Install(engine);
  requests->SetHoldFrames(false);  // as a windowed run: frames never wait for the network
  Tovanworks::Shared::Endpoints::Instance().ProductsServer = server.baseUrl();
  auto& nb = Tovanworks::Nimbrel::NBSettings::Instance();
  nb.EnableTimer = false;
  nb.enableIconAd = nb.enableBannerAd = nb.enableInterstitialAd = nb.enableIntersitialVideoAd = true;
  nb.enableVideoAd = nb.enableNativeAd = nb.enableNativeVideoAd = true;
  Tovanworks::Shared::SharedUtils::ProjectID = 7;
  Tovanworks::Shared::SharedUtils::Signature = "bench";
  Scene();
  engine.RunFrames(30);

  Run run;
  auto timed = [&](const std::function<void()>& before = {}) {
    const auto t0 = std::chrono::steady_clock::now();
    if (before) before();
    engine.Step(1.0 / 60);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  // With HOUSEADS_BENCH_TRACE set, each frame's line on stderr says how the threads spent it.
  const bool trace = std::getenv("HOUSEADS_BENCH_TRACE") != nullptr;
  ThreadTimes threads;
  for (int i = 0; i < 300; ++i) {
    if (trace) threads.Mark();
    run.idle.push_back(timed());
    if (trace) std::fprintf(stderr, "idle frame %d: %.2f ms | %s\n", i, run.idle.back(), threads.Since().c_str());
  }
  server.TakeMediaGets();
  TovanAds* ads = nullptr;
  Tovanworks::TovanAds::TovanAdsVideo* video = nullptr;
  // From the start (inside the first timed frame, as the facade starts house ads in a frame of
  // the game) until the cache is full and the video ad plays, or 20 s.
  const auto start = std::chrono::steady_clock::now();
  for (int frame = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(20); ++frame) {
    // The engine steps the transfers at the start of each frame; doing it here first, timed,
    // isolates their cost from the drawing (the frame's own step then finds little to do).
    if (trace) threads.Mark();
    const auto n0 = std::chrono::steady_clock::now();
    requests->BeginFrame();
    const double net = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - n0).count();
    const double ms = net + timed([&] {
      if (!ads) {
        auto* go = engine::GameObject::Create("Nimbrel");
        go->AddComponent<Tovanworks::Nimbrel::Nimbrel>();
        ads = go->AddComponent<TovanAds>();
        const auto i0 = std::chrono::steady_clock::now();
        ads->Initialize();
        if (trace) std::fprintf(stderr, "Initialize %.2f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - i0).count());
      } else if (!video && ads->isVideoAdReady) {
        const auto s0 = std::chrono::steady_clock::now();
        ads->ShowVideoAd();  // its first prepare opens FFmpeg
        if (trace) std::fprintf(stderr, "ShowVideoAd %.2f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count());
        auto views = engine::FindObjectsOfType<Tovanworks::TovanAds::TovanAdsVideo>();
        if (!views.empty()) video = views.front();
        run.videoAskedFrame = frame;
      }
    });
    run.downloading.push_back(ms);
    run.netStep.push_back(net);
    if (trace)
      std::fprintf(stderr, "frame %d: %.2f ms (network %.2f ms), %zu transfers, ended at %.6f | %s\n", frame, ms, net,
                   requests->activeCount(), std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
                   threads.Since().c_str());
    run.ready = ads->isIconAdReady && ads->isBannerAdReady && ads->isInterstitialAdReady && ads->isInterstitialVideoAdReady &&
                ads->isVideoAdReady && ads->isNativeAdReady && ads->isNativeVideoAdReady;
    const bool playing = video && video->player && video->player->isPlaying();
    if (playing && run.videoPlayingFrame < 0) run.videoPlayingFrame = frame;
    // A few frames of the video playing count too: its first pictures are decoded then.
    if (run.ready && requests->activeCount() == 0 && playing && frame >= run.videoPlayingFrame + 10) break;
  }

  // The other formats from the full cache, one a frame.
  namespace ads_ns = Tovanworks::TovanAds;
  const std::pair<std::function<void()>, std::function<bool()>> shows[] = {
      {[&] { ads->ShowIconAd(); }, OnScreen<ads_ns::TovanAdsIcon>},
      {[&] { ads->ShowBannerAd(); }, OnScreen<ads_ns::TovanAdsBanner>},
      {[&] { ads->ShowInterstitialAd(); }, OnScreen<ads_ns::TovanAdsInterstitial>},
      {[&] { ads->ShowInterstitialVideoAd(); }, OnScreen<ads_ns::TovanAdsInterstitialVideo>},
      {[&] { ads->ShowNativeAd(); }, OnScreen<ads_ns::TovanAdsNative>},
      {[&] { ads->ShowNativeVideoAd(); }, OnScreen<ads_ns::TovanAdsNativeVideo>},
  };
  for (const auto& [show, onScreen] : shows) {
    bool atOnce = false;
    const double ms = timed([&] {
      show();
      atOnce = onScreen();
    });
    ++run.asked;
    run.shownAtOnce += atOnce;
    run.longestShowFrame = std::max(run.longestShowFrame, ms);
  }
  // The shows asked for their formats' next files: the run ends with them in the cache.
  const auto settle = std::chrono::steady_clock::now();
  while (requests->activeCount() > 0 && std::chrono::steady_clock::now() - settle < std::chrono::seconds(20)) timed();
  run.mediaGets = server.TakeMediaGets();
  for (auto& e : fs::recursive_directory_iterator(dataDir))
    if (e.is_regular_file() && e.path().parent_path().filename() != dataDir.filename()) run.cachedBytes += e.file_size();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::string jsonOut;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--json" && i + 1 < argc) {
      jsonOut = argv[++i];
    } else {
      std::fprintf(stderr, "usage: houseads_download_bench [--json FILE]\n");
      return 2;
    }
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "houseads_download_bench: needs a display; run it under xvfb-run\n");
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("cascade-houseads-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  MakeFixtures(root / "fixtures");
  ServerProcess server;
  std::string why;
  if (!server.Start(root / "fixtures", &why)) {
    std::fprintf(stderr, "houseads_download_bench: %s\n", why.c_str());
    return 2;
  }
  engine::RegisterRenderTypes();
  engine::RegisterUiTypes();
  engine::RegisterVideoTypes();
  Tovanworks::Kelvane::RegisterFrameworkTypes();
  Tovanworks::Nimbrel::RegisterMediationTypes();
  std::uintmax_t bytes = 0;
  for (auto& e : fs::recursive_directory_iterator(root / "fixtures/tovanads/ads"))
    if (e.is_regular_file()) bytes += e.file_size();

  const Run first = OneStart(root / "data", server);
  const Run second = OneStart(root / "data", server);
  const double median = Percentile(first.idle, 0.5);
  const double busyMedian = Percentile(first.downloading, 0.5);
  const double busyMax = first.downloading.empty() ? 0 : *std::max_element(first.downloading.begin(), first.downloading.end());
  const double idleMax = *std::max_element(first.idle.begin(), first.idle.end());
  std::printf("houseads_download_bench: %.1f MB offered, %.1f MB downloaded in %zu media GETs, every format ready: %s\n",
              bytes / 1e6, first.cachedBytes / 1e6, first.mediaGets, first.ready ? "yes" : "no");
  std::printf("  frames before the start: %zu, median %.2f ms, p99 %.2f ms, longest %.2f ms (%.2fx the median)\n",
              first.idle.size(), median, Percentile(first.idle, 0.99), idleMax, median > 0 ? idleMax / median : 0);
  std::printf("  frames from the start until the cache is full and the video plays: %zu, median %.2f ms, p99 %.2f ms, "
              "longest %.2f ms\n",
              first.downloading.size(), busyMedian, Percentile(first.downloading, 0.99), busyMax);
  std::printf("  the video asked for in frame %d, playing from frame %d\n", first.videoAskedFrame, first.videoPlayingFrame);
  std::printf("  network step in those frames: median %.2f ms, longest %.2f ms\n", Percentile(first.netStep, 0.5),
              first.netStep.empty() ? 0 : *std::max_element(first.netStep.begin(), first.netStep.end()));
  std::printf("  longest of those frames / median frame before: %.2f (goal: at most 1.5)\n", median > 0 ? busyMax / median : 0);
  std::printf("  other formats shown from the cache in the frame asked: %d of %d, longest of those frames %.2f ms\n",
              first.shownAtOnce, first.asked, first.longestShowFrame);
  std::printf("  second start on the same cache: %zu media GETs, every format ready: %s\n", second.mediaGets,
              second.ready ? "yes" : "no");
  if (!jsonOut.empty()) {
    const nlohmann::json j = {
        {"longest_frame_ratio", median > 0 ? busyMax / median : 0},
        {"idle_longest_ratio", median > 0 ? idleMax / median : 0},
        {"idle_median_ms", median},
        {"busy_median_ms", busyMedian},
        {"busy_longest_ms", busyMax},
        {"busy_frames", first.downloading.size()},
        {"megabytes", first.cachedBytes / 1e6},
        {"ready", first.ready && first.videoPlayingFrame >= 0},
        {"shown_at_once", first.shownAtOnce},
        {"asked", first.asked},
        {"second_start_media_gets", second.mediaGets},
        {"second_start_ready", second.ready},
    };
    std::ofstream(jsonOut) << j.dump() << "\n";
  }
  fs::remove_all(root);
  return 0;
}
