/*
 * Puts one house ad of a chosen format on screen during a level, asking until a view of it
 * appears. A table pairs each format name with the facade call that requests it and a test for its
 * view; the installer looks the name up and hands the entry to a per-frame subsystem. That
 * subsystem waits for its frame, a running level and initialised house ads, then asks at intervals
 * and stops for good once the test succeeds.
 */
#include "app/house_ad_showcase.h"

#include <array>
#include <functional>
#include <memory>

#include "houseads/tovan_ads.h"
#include "houseads/views/views.h"
#include "mediation/nimbrel.h"
#include "puzzle/puzzle.h"

namespace app {
namespace {

using Tovanworks::Nimbrel::Nimbrel;
namespace ads = Tovanworks::TovanAds;

struct Format {
  const char* name;
  std::function<void(Nimbrel&)> show;
  std::function<bool()> shown;  // a view of the format is on screen
};

template <class View>
bool Any() {
  return !engine::FindObjectsOfType<View>().empty();
}

// The table is a function-local static, so entry pointers from Find stay valid for the whole run
// and the subsystem can keep one without owning it.
const std::array<Format, 7>& Formats() {
  static const std::array<Format, 7> formats = {{
      {"icon", [](Nimbrel& n) { n.ShowCrosspromoIcon(); }, Any<ads::TovanAdsIcon>},
      {"banner", [](Nimbrel& n) { n.ShowCrosspromoBanner(); }, Any<ads::TovanAdsBanner>},
      {"interstitial", [](Nimbrel& n) { n.ShowCrosspromoInterstitial(); }, Any<ads::TovanAdsInterstitial>},
      {"interstitial-video", [](Nimbrel& n) { n.ShowCrosspromoInterstitialVideo(); },
       Any<ads::TovanAdsInterstitialVideo>},
      {"native", [](Nimbrel& n) { n.ShowCrosspromoNativeAd(); }, Any<ads::TovanAdsNative>},
      {"native-video", [](Nimbrel& n) { n.ShowCrosspromoNativeVideoAd(); }, Any<ads::TovanAdsNativeVideo>},
      {"video", [](Nimbrel& n) { n.ShowCrosspromoVideo(); }, Any<ads::TovanAdsVideo>},
  }};
  return formats;
}

const Format* Find(const std::string& name) {
  for (const Format& f : Formats())
    if (name == f.name) return &f;
  return nullptr;
}

class HouseAdShowcase : public engine::Subsystem {
 public:
  HouseAdShowcase(const Format* format, int frame) : format_(format), frame_(frame) {}
  void BeginFrame() override {
    if (done_ || engine::Time::frameCount() < frame_) return;
    Nimbrel* facade = Nimbrel::Instance;
    LevelManager* level = LevelManager::Instance();
    // Over the game: once a level is under way.
    if (!facade || !level || !level->gameInProgress) return;
    // Tested before the retry pause, so a view that comes up between two asks ends the asking
    // instead of being followed by another request.
    if (Shown()) return;
    // Only through the facade's shows: until house ads are initialised there is nothing to show.
    if (!facade->IsCrosspromoInitialized) return;
    // A show that is refused (format not ready yet, the pause between interstitials) is asked
    // again a little later.
    if (engine::Time::frameCount() < nextTry_) return;
    if (asked_ < 0) asked_ = engine::Time::frameCount();
    // Asked at frame 100 and refused, the format is asked again at 115, then at 130.
    nextTry_ = engine::Time::frameCount() + 15;
    format_->show(*facade);
    Shown();
  }

 private:
  bool Shown() {
    if (!format_->shown()) return false;
    engine::Log::Infof("house-ad showcase: {} shown at frame {} (first asked at frame {})", format_->name,
                       engine::Time::frameCount(), asked_);
    done_ = true;
    return true;
  }

  const Format* format_;
  int frame_;
  int nextTry_ = 0;
  int asked_ = -1;
  bool done_ = false;
};

}  // namespace

bool IsHouseAdFormat(const std::string& name) { return Find(name) != nullptr; }

// An unknown name installs nothing and reports nothing; IsHouseAdFormat tells beforehand.
void InstallHouseAdShowcase(engine::Engine& engine, std::string format, int frame) {
  if (const Format* f = Find(format)) engine.AddSubsystem(std::make_unique<HouseAdShowcase>(f, frame));
}

}  // namespace app
