// The house-ad views on their shipped templates: what each shows, its timers, the video views'
// loader, countdown, still image and replay, the store page and the reports through the facade,
// one press wiring per button, and files the video player cannot play.
#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>

#include "engine/platform/platform.h"
#include "engine/render/render_texture.h"
#include "engine/video/video.h"
#include "houseads/tovan_ads.h"
#include "houseads/views/views.h"
#include "mediation/mediation_fixture.h"

namespace {

using namespace Tovanworks::TovanAds;
using Tovanworks::Shared::AdTypes;
using Tovanworks::Nimbrel::NBSettings;
using Tovanworks::Nimbrel::Nimbrel;
using Tovanworks::Shared::Orientation;
using Tovanworks::Shared::SharedUtils;

const std::filesystem::path kMedia = std::filesystem::path(CASCADE_TEST_DATA) / "media";
const std::string kStore = "https://play.example.com/store/apps/details?id=com.example.marbles";

// The desktop browser's stand-in: remembers what it was asked to open.
struct RecordingBrowser : engine::platform::Browser {
  std::vector<std::string>* opened;
  explicit RecordingBrowser(std::vector<std::string>* o) : opened(o) {}
  bool Open(std::string_view url) override {
    opened->emplace_back(url);
    return true;
  }
};

class ViewsTest : public mediation_testing::MediationTest {
 public:  // the case tables' fill steps use the helpers
  void SetUp() override {
    MediationTest::SetUp();
    BeforeStart();
    engine::RegisterVideoTypes();
    engine::platform::DeviceServices::Install(engine())->SetBrowser(std::make_unique<RecordingBrowser>(&opened));
    // A facade that has started (consent known, a key for the platform), so reports reach analytics.
    NBSettings::Instance().MEDKEY_Google = "app-key";
    NBSettings::Instance().TimerValue = 2;  // the pause between interstitials, also after start
    engine::Prefs::SetInt(Tovanworks::Nimbrel::NB_PrivacyConsent::kPrefKey, 1);
    Serve();
    MakeFacade()->Initialize();
    ads = Nimbrel::Instance->_TovanAds.get();
    ASSERT_NE(ads, nullptr);
    LoadScene("Game", R"({"objects": [{"name": "EventSystem", "components": [{"component": "EventSystem"}]}]})");
    ASSERT_TRUE(RunUntil([] { return Nimbrel::CanShowAd(); }, 5));
    // Textures of the manager, as its shows decode them.
    ads->icon = Solid(64, 64);
    ads->bannerIcon = Solid(64, 64);
    ads->interstitialIcon = Solid(64, 64);
    ads->interstitialAdImage = Solid(90, 160);
    ads->nativeIcon = Solid(64, 64);
    ads->nativeAdImage = Solid(160, 90);
  }
  void TearDown() override {
    SharedUtils::GameOrientation = Orientation::Landscape;
    MediationTest::TearDown();
  }
  // What a test sets up before the facade starts (settings, the server's answers).
  virtual void BeforeStart() {}

  static std::unique_ptr<engine::Texture> Solid(int w, int h) {
    return std::make_unique<engine::Texture>(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 200));
  }
  // An instance of a shipped template, as TovanAds makes it.
  template <class View>
  View* Make(const std::string& format, Orientation orientation = Orientation::Portrait) {
    const std::string path = std::string("Tovanworks/Nimbrel/TovanAds/Prefabs/") +
                             (orientation == Orientation::Portrait ? "Portrait/" : "Landscape/") + format;
    auto* prefab = engine::Resources::Load<engine::GameObject>(path);
    EXPECT_NE(prefab, nullptr) << path;
    if (!prefab) return nullptr;
    View* view = engine::Instantiate(prefab)->GetComponent<View>();
    EXPECT_NE(view, nullptr) << path;
    return view;
  }
  // A finger on the button's centre, down then up a frame later: the path a player's press takes.
  void Press(engine::ui::Button* button) {
    ASSERT_NE(button, nullptr);
    const engine::Vector2 at = engine::ui::ScreenCenter(button->GetComponent<engine::ui::RectTransform>());
    engine::ui::EventSystem::current()->ProcessPointer(at, true, true, false);
    Frame();
    engine::ui::EventSystem::current()->ProcessPointer(at, false, false, true);
    Frame();
  }
  static bool Shown(const engine::Ref<engine::ui::Button>& b) { return b && b->gameObject()->activeInHierarchy(); }
  static bool Shown(engine::GameObject* o) { return o && o->activeInHierarchy(); }
  // Real-time seconds on the simulated clock, 60 frames a second.
  void Seconds(double s) { Frames(static_cast<int>(s * 60 + 0.5)); }
  // House-ad lines of analytics.jsonl: (action, adSdkName, adPlacement).
  std::vector<std::tuple<std::string, std::string, std::string>> AdEvents() {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    std::ifstream in(engine::sdk::DesktopAnalytics::FilePath());
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line);
      if (j.value("event", "") == "ad") out.emplace_back(j["action"], j["adSdkName"], j["adPlacement"]);
    }
    return out;
  }

  TovanAds* ads = nullptr;
  std::vector<std::string> opened;
};

// ---------------------------------------------------------------------------------------------
// Templates: every format in both orientations carries its view with the elements it needs.

TEST_F(ViewsTest, EveryTemplateInBothOrientationsWiresTheElementsItsViewUses) {
  for (Orientation o : {Orientation::Portrait, Orientation::Landscape}) {
    SCOPED_TRACE(o == Orientation::Portrait ? "Portrait" : "Landscape");
    auto* icon = Make<TovanAdsIcon>("IconAd", o);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->Components.Name && icon->Components.Icon && icon->Components.RateStarsFill &&
                icon->Components.RateStarsValue && icon->Components.DownloadBtn);
    EXPECT_EQ(icon->IconTime, 12);
    auto card = [](const TovanAdData& c) {
      return c.Name && c.PromoText && c.Icon && c.RateStarsFill && c.RateStarsValue && c.DownloadBtn;
    };
    auto* banner = Make<TovanAdsBanner>("BannerAd", o);
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(card(banner->Components));
    for (auto* c : {&Make<TovanAdsInterstitial>("InterstitialAd", o)->Components,
                    &Make<TovanAdsInterstitialVideo>("InterstitialVideoAd", o)->Components}) {
      EXPECT_TRUE(card(*c) && c->AdBG && c->AdImage && c->CloseBtn && c->CloseFill);
    }
    auto* iv = Make<TovanAdsInterstitialVideo>("InterstitialVideoAd", o);
    EXPECT_TRUE(iv->LoaderPanel && iv->ReplayButton && iv->VideoTimer && iv->player);
    ASSERT_TRUE(iv->player->targetTexture);
    EXPECT_EQ(iv->Components.AdImage->texture.get(), iv->player->targetTexture.get())
        << "the main image shows what the player draws";
    auto* native = Make<TovanAdsNative>("NativeAd", o);
    EXPECT_TRUE(card(native->Components) && native->Components.AdImage);
    auto* nv = Make<TovanAdsNativeVideo>("NativeVideoAd", o);
    EXPECT_TRUE(card(nv->Components) && nv->LoaderPanel && nv->player && nv->player->targetTexture);
    auto* video = Make<TovanAdsVideo>("VideoAd", o);
    EXPECT_TRUE(video->AppName && video->player && video->player->targetTexture);
    EXPECT_NE(video->gameObject()->GetComponentInChildren<engine::ui::Button>(true), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Store page, reports and wiring, for each format: two fills, then one press of the download
// button opens the page once and reports one click with the format's code (native video reports
// the native code); each fill reports one display.

TEST_F(ViewsTest, OnePressAfterTwoFillsOpensTheStorePageOnceAndReportsWithTheFormatsCode) {
  const std::string clip = (kMedia / "clip_1500ms.mp4").string();
  struct Row {
    const char* format;
    const char* sdkName;  // analytics' name of the reported code
    std::function<engine::ui::Button*(ViewsTest&, const std::string& name)> fillTwice;
  } rows[] = {
      {"IconAd", "tovanadicon",
       [](ViewsTest& t, const std::string& n) {
         auto* v = t.Make<TovanAdsIcon>("IconAd");
         v->CreateAd(t.ads, n, "https://old.example.com/");
         v->CreateAd(t.ads, n, kStore);
         return v->Components.DownloadBtn.get();
       }},
      {"BannerAd", "tovanadbanner",
       [](ViewsTest& t, const std::string& n) {
         auto* v = t.Make<TovanAdsBanner>("BannerAd");
         v->CreateAd(t.ads->bannerIcon.get(), n, "promo", "https://old.example.com/");
         v->CreateAd(t.ads->bannerIcon.get(), n, "promo", kStore);
         return v->Components.DownloadBtn.get();
       }},
      {"InterstitialAd", "tovanadinterstitial",
       [](ViewsTest& t, const std::string& n) {
         auto* v = t.Make<TovanAdsInterstitial>("InterstitialAd");
         v->CreateAd(n, "promo", "https://old.example.com/", t.ads);
         v->CreateAd(n, "promo", kStore, t.ads);
         return v->Components.DownloadBtn.get();
       }},
      {"InterstitialVideoAd", "tovanadinterstitialvideo",
       [clip](ViewsTest& t, const std::string& n) {
         auto* v = t.Make<TovanAdsInterstitialVideo>("InterstitialVideoAd");
         v->CreateAd(n, "promo", "https://old.example.com/", clip, t.ads);
         v->CreateAd(n, "promo", kStore, clip, t.ads);
         return v->Components.DownloadBtn.get();
       }},
      {"NativeAd", "tovanadnative",
       [](ViewsTest& t, const std::string& n) {
         auto* v = t.Make<TovanAdsNative>("NativeAd");
         v->CreateAd(t.ads, n, "promo", "https://old.example.com/");
         v->CreateAdWithPosition(t.ads, 270, 480, n, "promo", kStore);
         return v->Components.DownloadBtn.get();
       }},
      {"NativeVideoAd", "tovanadnative",
       [clip](ViewsTest& t, const std::string& n) {
         auto* v = t.Make<TovanAdsNativeVideo>("NativeVideoAd");
         v->CreateAd(t.ads, n, "promo", clip, "https://old.example.com/");
         v->CreateAd(t.ads, n, "promo", clip, kStore);
         return v->Components.DownloadBtn.get();
       }},
      {"VideoAd", "tovanadvideo",
       [clip](ViewsTest& t, const std::string& n) {
         auto* v = t.Make<TovanAdsVideo>("VideoAd");
         v->CreateAd(clip, n, "https://old.example.com/", t.ads);
         v->CreateAd(clip, n, kStore, t.ads);
         return v->gameObject()->GetComponentInChildren<engine::ui::Button>(true);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    std::filesystem::remove(engine::sdk::DesktopAnalytics::FilePath());
    opened.clear();
    const std::string name = std::string("App of ") + row.format;
    engine::ui::Button* download = row.fillTwice(*this, name);
    Frame();
    Press(download);
    EXPECT_EQ(opened, std::vector<std::string>{kStore});
    using E = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(AdEvents(), (std::vector<E>{{"Show", row.sdkName, name}, {"Show", row.sdkName, name},
                                          {"Clicked", row.sdkName, name}}));
    engine::Destroy(download->transform()->root()->gameObject());
    Frame();
  }
}

// Each fill draws a fresh rating within the ranges the stars and the text show.
TEST_F(ViewsTest, EveryFillShowsAFreshRating) {
  auto* v = Make<TovanAdsBanner>("BannerAd");
  std::set<std::string> texts;
  for (int i = 0; i < 8; ++i) {
    v->CreateAd(ads->bannerIcon.get(), "Marble Meadow", "promo", kStore);
    const float fill = v->Components.RateStarsFill->fillAmount();
    EXPECT_GE(fill, 0.85f);
    EXPECT_LE(fill, 0.95f);
    texts.insert(v->Components.RateStarsValue->text());
  }
  EXPECT_GT(texts.size(), 4u) << "random counts, not one value";
  EXPECT_EQ(v->Components.Icon->texture.get(), ads->bannerIcon.get());
  EXPECT_EQ(v->Components.PromoText->text(), "promo");
}

// ---------------------------------------------------------------------------------------------
// The interstitials on screen, as asked every frame without a scene search, are the views the
// search finds as they are shown, hidden, shown again and destroyed.
TEST_F(ViewsTest, ShownInterstitialsAreWhatASceneSearchFinds) {
  auto searched = [] {
    std::vector<TovanAdData*> out;
    for (auto* v : engine::FindObjectsOfType<TovanAdsInterstitial>()) out.push_back(&v->Components);
    for (auto* v : engine::FindObjectsOfType<TovanAdsInterstitialVideo>()) out.push_back(&v->Components);
    return out;
  };
  EXPECT_TRUE(ShownInterstitials().empty());
  auto* first = Make<TovanAdsInterstitial>("InterstitialAd");
  auto* video = Make<TovanAdsInterstitialVideo>("InterstitialVideoAd");
  auto* second = Make<TovanAdsInterstitial>("InterstitialAd");
  EXPECT_EQ(ShownInterstitials(), (std::vector<TovanAdData*>{&first->Components, &second->Components, &video->Components}));
  const std::vector<std::pair<const char*, std::function<void()>>> steps{
      {"first hidden", [&] { first->gameObject()->SetActive(false); }},
      {"first shown again, now after the second", [&] { first->gameObject()->SetActive(true); }},
      {"video being destroyed", [&] { engine::Destroy(video->gameObject()); }},
      {"video destroyed", [&] { Frame(); }},
      {"second closed through its manager", [&] {
         second->_tovanAds = ads;
         second->CloseInterstitial();
         Frame();
       }},
  };
  for (const auto& [what, step] : steps) {
    step();
    std::vector<TovanAdData*> shown = ShownInterstitials(), found = searched();
    std::sort(shown.begin(), shown.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(shown, found) << what;
  }
  EXPECT_TRUE(ShownInterstitials().empty()) << "closing removed every interstitial";
}

// Interstitial: presses on the close button in the first 5 s of real time do nothing; the ring
// shows 0.2 per second; from the fifth second a press closes the ad and starts the facade's pause.

TEST_F(ViewsTest, InterstitialCloseIsLockedForFiveRealSecondsWhileItsRingFills) {
  auto* v = Make<TovanAdsInterstitial>("InterstitialAd");
  v->CreateAd("Marble Meadow", "Roll every marble home.", kStore, ads);
  EXPECT_EQ(v->Components.AdImage->texture.get(), ads->interstitialAdImage.get());
  EXPECT_EQ(v->Components.AdBG->texture.get(), ads->interstitialAdImage.get());
  EXPECT_EQ(v->Components.Icon->texture.get(), ads->interstitialIcon.get());
  EXPECT_EQ(v->Components.CloseFill->fillAmount(), 0);
  engine::Time::SetTimeScale(0);  // a paused game does not hold the ring back
  const engine::Ref<engine::GameObject> ad = v->gameObject();
  // Half a second off the ticks, a press at 0.5, 1.5, ... 4.5 s, the ring read a second later.
  const int start = engine::Time::frameCount();
  std::vector<float> ring;
  for (int second = 0; second <= 5; ++second) {
    Frames(start + 60 * second + 30 - engine::Time::frameCount());
    if (second > 0) ring.push_back(v->Components.CloseFill->fillAmount());
    if (second < 5) {
      Press(v->Components.CloseBtn.get());
      ASSERT_TRUE(ad) << "a press at " << second << ".5 s does nothing";
      EXPECT_TRUE(Nimbrel::CanShowAd());
    }
  }
  EXPECT_EQ(ring, (std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f, 1.0f}));
  EXPECT_FALSE(v->adStarted);
  Press(v->Components.CloseBtn.get());
  EXPECT_FALSE(Nimbrel::CanShowAd()) << "closed: the pause between interstitials started";
  engine::Time::SetTimeScale(1);
}

// ---------------------------------------------------------------------------------------------
// Interstitial video of 30 s: loader until prepared; close hidden until 5 s after that; the
// countdown falls once a second; at the end the still image and the replay button; replay shows
// the video again and counts down anew; closing releases the player's texture.

TEST_F(ViewsTest, InterstitialVideoLoaderCountdownCloseStillImageAndReplay) {
  engine::SetVideoDecodePictures(true);  // the target texture gets frames, so its release shows
  auto* v = Make<TovanAdsInterstitialVideo>("InterstitialVideoAd");
  engine::Texture* videoTexture = v->Components.AdImage->texture.get();
  v->CreateAd("Tide Tiles", "Match the waves.", kStore, (kMedia / "clip_30s.mp4").string(), ads);
  EXPECT_TRUE(Shown(v->LoaderPanel.get()));
  EXPECT_FALSE(Shown(v->ReplayButton.get()));
  EXPECT_FALSE(Shown(v->Components.CloseBtn));
  EXPECT_EQ(v->CloseTimer, -1);
  Frame();  // prepared in the next frame
  ASSERT_TRUE(v->player->isPrepared());
  EXPECT_FALSE(Shown(v->LoaderPanel.get()));
  EXPECT_TRUE(v->player->isPlaying());
  EXPECT_DOUBLE_EQ(v->videoMaxTimer, 30);

  std::vector<std::string> countdown;
  Seconds(0.5);  // half a second off the ticks
  for (int second = 1; second <= 6; ++second) {
    Seconds(1);
    countdown.push_back(v->VideoTimer->text());
    EXPECT_EQ(Shown(v->Components.CloseBtn), second >= 5) << "second " << second;
    EXPECT_EQ(v->Components.CloseBtn->interactable, second >= 5) << "second " << second;
  }
  EXPECT_EQ(countdown, (std::vector<std::string>{"29", "28", "27", "26", "25", "24"}));
  EXPECT_NEAR(v->Components.CloseFill->fillAmount(), 24.0 / 30, 0.01) << "the ring empties as the video plays";

  Seconds(24);  // past the end
  EXPECT_EQ(v->Components.AdImage->texture.get(), ads->interstitialAdImage.get()) << "the still replaces the video";
  EXPECT_EQ(v->Components.AdBG->texture.get(), ads->interstitialAdImage.get());
  EXPECT_TRUE(Shown(v->ReplayButton.get()));
  EXPECT_FALSE(Shown(v->VideoTimer->gameObject()));
  Seconds(2);
  EXPECT_FALSE(v->adStarted) << "the countdown ends a tick after reaching 0";

  Press(engine::Ref<engine::ui::Button>(v->ReplayButton->GetComponent<engine::ui::Button>()).get());
  EXPECT_EQ(v->Components.AdImage->texture.get(), videoTexture);
  EXPECT_FALSE(Shown(v->ReplayButton.get()));
  EXPECT_TRUE(Shown(v->VideoTimer->gameObject()));
  EXPECT_TRUE(Shown(v->Components.CloseBtn)) << "a close button already shown stays";
  EXPECT_TRUE(v->player->isPlaying());
  Seconds(1.5);
  EXPECT_EQ(v->VideoTimer->text(), "29");
  EXPECT_EQ(v->CloseTimer, 1);

  ASSERT_GT(videoTexture->width(), 0) << "frames were drawn";
  Press(v->Components.CloseBtn.get());
  EXPECT_EQ(videoTexture->width(), 0) << "the render texture is released";
  EXPECT_FALSE(Nimbrel::CanShowAd());
}

// ---------------------------------------------------------------------------------------------
// Files the player cannot play (cut short, or no video stream in it). Nothing crashes; the
// full-screen video ad offers the still image and its close button at once rather than trapping
// the player behind a loader; the smaller video formats keep their loader or last picture.

TEST_F(ViewsTest, VideosThatCannotPlayLeaveEveryVideoViewUsable) {
  for (const char* file : {"truncated.mp4", "no_video_stream.mp4"}) {
    SCOPED_TRACE(file);
    const std::string path = (kMedia / file).string();
    engine::LogCapture quiet;
    auto* iv = Make<TovanAdsInterstitialVideo>("InterstitialVideoAd");
    iv->CreateAd("Tide Tiles", "promo", kStore, path, ads);
    auto* nv = Make<TovanAdsNativeVideo>("NativeVideoAd");
    nv->CreateAd(ads, "Tide Tiles", "promo", path, kStore);
    auto* vv = Make<TovanAdsVideo>("VideoAd");
    vv->CreateAd(path, "Tide Tiles", kStore, ads);
    Seconds(2);
    EXPECT_TRUE(quiet.Contains("video: '" + path + "'")) << "the player names the file";
    EXPECT_FALSE(iv->player->isPrepared());
    EXPECT_FALSE(Shown(iv->LoaderPanel.get()));
    EXPECT_EQ(iv->Components.AdImage->texture.get(), ads->interstitialAdImage.get());
    EXPECT_TRUE(Shown(iv->Components.CloseBtn) && iv->Components.CloseBtn->interactable);
    EXPECT_TRUE(Shown(nv->LoaderPanel.get())) << "the native card keeps its loader";
    EXPECT_FALSE(vv->player->isPlaying());
    ASSERT_TRUE(RunUntil([] { return Nimbrel::CanShowAd(); }, 5));
    Press(iv->Components.CloseBtn.get());
    EXPECT_FALSE(Nimbrel::CanShowAd()) << "the close button works";
    EXPECT_TRUE(engine::FindObjectsOfType<TovanAdsInterstitialVideo>().empty()) << "closing destroyed the view";
    engine::Destroy(nv->gameObject());
    engine::Destroy(vv->gameObject());
    Frame();
  }
}

// ---------------------------------------------------------------------------------------------
// Native views: a positioned fill alone shows the manager's textures and moves the card.

TEST_F(ViewsTest, NativeViewsFilledOnlyByAPositionedShowShowTheirManagersTexturesWhereAsked) {
  auto* native = Make<TovanAdsNative>("NativeAd");
  native->CreateAdWithPosition(ads, 200, 300, "Marble Meadow", "Roll every marble home.", kStore);
  EXPECT_EQ(native->_tovanAds.get(), ads);
  EXPECT_EQ(native->Components.Icon->texture.get(), ads->nativeIcon.get());
  EXPECT_EQ(native->Components.AdImage->texture.get(), ads->nativeAdImage.get());
  ASSERT_TRUE(native->NativeObject);
  EXPECT_EQ(native->NativeObject->position(), engine::Vector3(200, 300, 0));

  auto* nv = Make<TovanAdsNativeVideo>("NativeVideoAd");
  nv->CreateAdWithPosition(ads, 250, 350, "Tide Tiles", "promo", (kMedia / "clip_1500ms.mp4").string(), kStore);
  EXPECT_EQ(nv->Components.Icon->texture.get(), ads->nativeIcon.get());
  EXPECT_EQ(nv->NativeObject->position(), engine::Vector3(250, 350, 0));
  EXPECT_TRUE(Shown(nv->LoaderPanel.get()));
  Frame();
  EXPECT_FALSE(Shown(nv->LoaderPanel.get())) << "prepared: the loader goes";
  EXPECT_TRUE(nv->player->isPlaying());
}

// The stills keep their shape: a portrait still in the native card's landscape picture shows
// its middle band, not a squashed whole.
TEST_F(ViewsTest, StillImagesCoverTheirFrameWithoutStretching) {
  ads->nativeAdImage = Solid(720, 1280);
  auto* native = Make<TovanAdsNative>("NativeAd");
  native->CreateAd(ads, "Marble Meadow", "promo", kStore);
  const engine::ui::Rect frame = native->Components.AdImage->rectTransform()->rect();
  const engine::ui::Rect uv = native->Components.AdImage->uvRect;
  EXPECT_FLOAT_EQ(uv.width, 1);
  EXPECT_NEAR(uv.height, (720.0f / 1280) / (frame.width / frame.height), 1e-4);
  EXPECT_NEAR(uv.y, (1 - uv.height) / 2, 1e-6) << "the middle band";
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Views as the manager fills them: the facade starts house ads against the development server,
// which promotes two projects with an icon and a video each.

class ManagedViewsTest : public ViewsTest {
 public:
  void BeforeStart() override {
    SharedUtils::ProjectID = 7;
    SharedUtils::Signature = "views-signature";
    SharedUtils::Platform = Tovanworks::Shared::Platforms::Google;
    // Only the formats the two projects can serve: the shipped settings switch all seven on, and
    // a start-up chain stops at the first format without projects (the interstitial here).
    auto& nb = NBSettings::Instance();
    nb.enableBannerAd = nb.enableInterstitialAd = nb.enableIntersitialVideoAd = false;
    nb.enableNativeAd = nb.enableNativeVideoAd = false;
    nb.enableIconAd = nb.enableVideoAd = true;
    Answer("utilities/fetchBaseURLs.php", "${SERVER}");
    Answer("tovanads/scripts/fetchcpproject.php",
           "{\"Data\":[{\"Id\":12},{\"Id\":15}]}\n{\"Data\":[{\"Project\":12,\"PromoMessage\":\"Roll home.\"},"
           "{\"Project\":15,\"PromoMessage\":\"Match the waves.\"}]}");
    std::string records;
    for (auto [project, name] : {std::pair{12, "Marble Meadow"}, std::pair{15, "Tide Tiles"}}) {
      const std::string id = std::to_string(project);
      for (auto [type, file] : {std::pair{1, "icon.png"}, std::pair{4, "video.mp4"}}) {
        records += std::string(records.empty() ? "" : ",") + "{\"Name\":\"" + name + "\",\"Project\":" + id +
                   ",\"AdType\":" + std::to_string(type) + ",\"FileLink\":\"" + id + "/" + file +
                   "\",\"DownloadLink\":\"https://store.example/" + id + "\"}";
      }
      CopyMedia(engine::Resources::root() / "textures/ball.png", "tovanads/ads/" + id + "/icon.png");
      CopyMedia(kMedia / "clip_1500ms.mp4", "tovanads/ads/" + id + "/video.mp4");
    }
    Answer("tovanads/scripts/fetchcpadurl.php", "{\"Data\":[" + records + "]}");
  }
  void TearDown() override {
    auto& nb = NBSettings::Instance();
    nb.enableIconAd = nb.enableVideoAd = false;
    ViewsTest::TearDown();
  }
  void CopyMedia(const std::filesystem::path& from, const std::string& to) {
    std::filesystem::create_directories((fixtures_ / to).parent_path());
    std::filesystem::copy_file(from, fixtures_ / to, std::filesystem::copy_options::overwrite_existing);
  }
  template <class View>
  View* Live() {
    auto all = engine::FindObjectsOfType<View>();
    return all.size() == 1 ? all.front() : nullptr;
  }
};

// Left on screen for a minute with the icon format ready, the icon view is refilled every 12 s of
// game time (five times), each time with a fresh rating; one press afterwards opens the store page
// once and reports one click.
TEST_F(ManagedViewsTest, IconViewRefillsEveryTwelveSecondsAndOnePressIsOneClick) {
  ASSERT_TRUE(RunUntil([&] { return ads->isIconAdReady; }, 10));
  ads->ShowIconAd();
  TovanAdsIcon* icon = Live<TovanAdsIcon>();
  ASSERT_NE(icon, nullptr);
  std::vector<float> ratings{icon->Components.RateStarsFill->fillAmount()};
  for (int frame = 0; frame < 60 * 60 + 30; ++frame) {
    Frame();
    ASSERT_EQ(Live<TovanAdsIcon>(), icon) << "refilled in place";
    if (icon->Components.RateStarsFill->fillAmount() != ratings.back())
      ratings.push_back(icon->Components.RateStarsFill->fillAmount());
  }
  EXPECT_EQ(ratings.size(), 6u) << "the first fill and five refills";
  int shows = 0;
  for (auto& [action, sdk, app] : AdEvents()) shows += action == "Show" && sdk == "tovanadicon";
  EXPECT_EQ(shows, 6);
  std::filesystem::remove(engine::sdk::DesktopAnalytics::FilePath());
  Press(icon->Components.DownloadBtn.get());
  EXPECT_EQ(opened.size(), 1u);
  using E = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(AdEvents(), (std::vector<E>{{"Clicked", "tovanadicon", icon->appName}}));
}

// Closing a full-screen ad through its button removes it with every view of its format.
TEST_F(ManagedViewsTest, ClosingAnInterstitialRemovesEveryViewOfItsFormat) {
  auto* a = Make<TovanAdsInterstitial>("InterstitialAd");
  auto* b = Make<TovanAdsInterstitial>("InterstitialAd");
  a->CreateAd("Marble Meadow", "promo", kStore, ads);
  b->CreateAd("Marble Meadow", "promo", kStore, ads);
  Seconds(5.5);
  const engine::Ref<engine::GameObject> first = a->gameObject(), second = b->gameObject();
  b->CloseInterstitial();
  Frame();
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_FALSE(ads->interstitialAdImage) << "the manager freed the format's textures";
}

}  // namespace

namespace {

// A video shown at a position: when it ends, the next project's video (fetched while the first
// played) fills the same view through the positioned show, at the same place; an unpositioned
// show afterwards clears the position, so the next refill is unpositioned.
TEST_F(ManagedViewsTest, APositionedVideoIsFollowedByTheNextProjectsVideoAtTheSamePlace) {
  ASSERT_TRUE(RunUntil([&] { return ads->isVideoAdReady; }, 10));
  const auto appOf = [&](int position) {
    return ads->adData[static_cast<std::size_t>((*ads->VideoAds)[static_cast<std::size_t>(position)])].name;
  };
  const std::string first = appOf(0), second = appOf(1);
  ads->ShowVideoWithPosition(200, 300);
  TovanAdsVideo* video = Live<TovanAdsVideo>();
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->withPosition);
  EXPECT_EQ(video->AppName->text(), first);
  ASSERT_TRUE(video->VideoObject);
  EXPECT_EQ(video->VideoObject->position(), engine::Vector3(200, 300, 0));

  video->VideoObject->SetPositionAndRotation(engine::Vector3(10, 10, 0), engine::Quaternion(1, 0, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return video->AppName->text() == second; }, 5)) << "the next video after the first ended";
  EXPECT_EQ(Live<TovanAdsVideo>(), video) << "refilled in place";
  EXPECT_TRUE(video->withPosition);
  EXPECT_EQ(video->Pos, engine::Vector2(200, 300));
  EXPECT_EQ(video->VideoObject->position(), engine::Vector3(200, 300, 0)) << "placed again at the stored position";
  EXPECT_EQ(video->player->url, (std::filesystem::path(engine::Application::persistentDataPath()) / (
                                     ads->adData[static_cast<std::size_t>((*ads->VideoAds)[1])].videoFileLink[0])).string());
  EXPECT_TRUE(RunUntil([&] { return video->player->isPlaying(); }, 1)) << "and plays the next file";

  ASSERT_TRUE(RunUntil([&] { return ads->isVideoAdReady; }, 5));
  ads->ShowVideoAd();
  EXPECT_FALSE(video->withPosition) << "an unpositioned fill resets it";
  EXPECT_EQ(video->AppName->text(), first) << "the order wraps to the first project";
  video->VideoObject->SetPositionAndRotation(engine::Vector3(10, 10, 0), engine::Quaternion(1, 0, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return video->AppName->text() == second; }, 5));
  EXPECT_EQ(video->VideoObject->position(), engine::Vector3(10, 10, 0)) << "the unpositioned refill does not move it";
  int shows = 0;
  for (auto& [action, sdk, app] : AdEvents()) shows += action == "Show" && sdk == "tovanadvideo";
  EXPECT_EQ(shows, 4);
}

}  // namespace
