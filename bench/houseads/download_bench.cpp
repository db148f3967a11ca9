// Frame times of a windowed run while the house-ad cache fills: a development products server on
// 127.0.0.1 offers two projects with about 20 MB of real media (the development server's videos
// and stills, padded to size), TovanAds starts with every format on, and the video ad is asked for
// as soon as it is ready, so its first prepare falls among the downloads. Each frame is timed from
// the start until the cache is full and the video plays, against the frames of the same run before
// the start. Then every other format is shown from the cache, each checked right after the call, and
// a second start on the same cache must fetch no media at all.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/houseads/houseads_download_bench [--json FILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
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

Run OneStart(const fs::path& dataDir, products_server::ProductsServer& server) {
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
  for (int i = 0; i < 300; ++i) run.idle.push_back(timed());
  server.ClearRequests();
  TovanAds* ads = nullptr;
  Tovanworks::TovanAds::TovanAdsVideo* video = nullptr;
  // From the start (inside the first timed frame, as the facade starts house ads in a frame of
  // the game) until the cache is full and the video ad plays, or 20 s.
  const auto start = std::chrono::steady_clock::now();
  const bool trace = std::getenv("HOUSEADS_BENCH_TRACE") != nullptr;
  for (int frame = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(20); ++frame) {
    // The engine steps the transfers at the start of each frame; doing it here first, timed,
    // isolates their cost from the drawing (the frame's own step then finds little to do).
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
      std::fprintf(stderr, "frame %d: %.2f ms (network %.2f ms), %zu transfers, ended at %.6f\n", frame, ms, net,
                   requests->activeCount(), std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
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
  for (auto& r : server.requests()) run.mediaGets += r.path.starts_with("/tovanads/ads/");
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
  engine::RegisterRenderTypes();
  engine::RegisterUiTypes();
  engine::RegisterVideoTypes();
  Tovanworks::Kelvane::RegisterFrameworkTypes();
  Tovanworks::Nimbrel::RegisterMediationTypes();
  const fs::path root = fs::temp_directory_path() / ("cascade-houseads-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  MakeFixtures(root / "fixtures");
  products_server::ServerOptions o;
  o.fixtures = root / "fixtures";
  o.log = [](const std::string&) {};
  products_server::ProductsServer server(o);
  std::string why;
  if (!server.Start(&why)) {
    std::fprintf(stderr, "houseads_download_bench: %s\n", why.c_str());
    return 2;
  }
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
  server.Stop();
  fs::remove_all(root);
  return 0;
}
