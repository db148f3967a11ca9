#pragma once
// houseads/views: the seven house-ad views. Each sits on the root of a view template
// ("Tovanworks/Nimbrel/TovanAds/Prefabs/<Portrait|Landscape>/<IconAd|BannerAd|...>"); TovanAds
// makes an instance of the template and fills it through CreateAd / CreateAdWithPosition. A view
// shows one promoted project (name, promo line, icon, still image or video), a random store
// rating, opens the store page when its download button is pressed, and reports the display and
// the click through Nimbrel::Instance.
//
// Views own no images: the textures they show belong to TovanAds and must be decoded before the
// fill. Videos play from the cached file through the VideoPlayer on the view's own object, into
// the render texture the template gives it; the views release that texture when they close.
//
// Timers: the icon view asks TovanAds for the next icon every IconTime seconds of game time; the
// interstitial unlocks its close button after 5 s of real time, the interstitial video 5 s of real
// time after its video is prepared (a paused game does not hold either back); the video view asks
// for the next video when one ends.
//
// A fill may be repeated on a live view (icon, banner, native, native video, video are refilled
// in place): each button keeps a single press wiring, so one press opens the page once.
//
// [SECTION] element records   [SECTION] views   [SECTION] registration
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/texture.h"
#include "engine/ui/ui.h"
#include "engine/video/video.h"
#include "framework/shared/shared.h"

namespace Tovanworks::TovanAds {

class TovanAds;
using Shared::AdTypes;

// ---- [SECTION] element records ------------------------------------------------------------------
// References to the template's elements, set in the template and never changed by the views.
// Fields a format does not use stay empty (see the table at each view).
struct TovanAdData {
  engine::Ref<engine::ui::Text> Name;
  engine::Ref<engine::ui::Text> PromoText;
  engine::Ref<engine::ui::RawImage> Icon;
  engine::Ref<engine::ui::RawImage> AdBG;     // interstitial, interstitial video
  engine::Ref<engine::ui::RawImage> AdImage;  // interstitial, interstitial video, native
  engine::Ref<engine::ui::Image> RateStarsFill;
  engine::Ref<engine::ui::Text> RateStarsValue;
  engine::Ref<engine::ui::Button> CloseBtn;   // interstitial, interstitial video (banner: optional)
  engine::Ref<engine::ui::Image> CloseFill;   // interstitial, interstitial video
  engine::Ref<engine::ui::Button> DownloadBtn;

  template <class V>
  void Visit(V& v) {
    v("Name", Name);
    v("PromoText", PromoText);
    v("Icon", Icon);
    v("AdBG", AdBG);
    v("AdImage", AdImage);
    v("RateStarsFill", RateStarsFill);
    v("RateStarsValue", RateStarsValue);
    v("CloseBtn", CloseBtn);
    v("CloseFill", CloseFill);
    v("DownloadBtn", DownloadBtn);
  }
};

struct IconData {
  engine::Ref<engine::ui::Text> Name;
  engine::Ref<engine::ui::RawImage> Icon;
  engine::Ref<engine::ui::Image> RateStarsFill;
  engine::Ref<engine::ui::Text> RateStarsValue;
  engine::Ref<engine::ui::Button> DownloadBtn;

  template <class V>
  void Visit(V& v) {
    v("Name", Name);
    v("Icon", Icon);
    v("RateStarsFill", RateStarsFill);
    v("RateStarsValue", RateStarsValue);
    v("DownloadBtn", DownloadBtn);
  }
};

// ---- [SECTION] views ------------------------------------------------------------------------
// Small icon with name and rating. Reports ICON. Refilled in place by ShowIconAd, which its own
// timer calls every IconTime seconds of game time; the refresh stops when a show does not happen.
class TovanAdsIcon : public engine::Behaviour {
  ENGINE_OBJECT(TovanAdsIcon)

 public:
  IconData Components;
  std::string appURL;
  std::string appName;
  float IconTime = 12;  // seconds of game time between refreshes
  engine::Ref<TovanAds> _tovanAds;

  // Shows tovanAds->icon, name and a fresh rating; restarts the refresh timer; reports the display.
  void CreateAd(TovanAds* tovanAds, const std::string& name, const std::string& url);
  // Opens appURL, reports the click.
  void OpenURL();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("Components", Components);
    v("IconTime", IconTime);
  }

 private:
  engine::Routine IconTimer();
  engine::RoutineHandle timer_;
};

// A strip with icon, name, promo line and rating. Reports BANNER. The optional close button of
// the template calls CloseInterstitial, which destroys the banner's own object.
class TovanAdsBanner : public engine::Behaviour {
  ENGINE_OBJECT(TovanAdsBanner)

 public:
  TovanAdData Components;
  std::string appURL;
  std::string appName;

  void CreateAd(engine::Texture* adIcon, const std::string& name, const std::string& promo, const std::string& url);
  void OpenURL();
  void CloseInterstitial();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("Components", Components);
  }
};

// Full-screen still image (a new instance per show). Reports INTERSTITIAL. The close ring fills
// in 0.2 steps, one per second of real time; the close button is pressable from the fifth second.
// Closing restarts the facade's pause between interstitials and destroys every interstitial view.
class TovanAdsInterstitial : public engine::Behaviour {
  ENGINE_OBJECT(TovanAdsInterstitial)

 public:
  TovanAdData Components;
  float Timer = 0;  // whole seconds since the fill, up to 5
  std::string appURL;
  std::string appName;
  engine::Ref<TovanAds> _tovanAds;
  bool adStarted = false;

  // Shows tovanAds->interstitialIcon and tovanAds->interstitialAdImage.
  void CreateAd(const std::string& name, const std::string& promo, const std::string& url, TovanAds* tovanAds);
  void OpenURL();
  void CloseInterstitial();

  void OnEnable() override;
  void OnDisable() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("Components", Components);
  }

 private:
  engine::Routine StartTimer();
};

// Full-screen video (a new instance per show). Reports INTERSTITIALVIDEO. The loader shows until
// the video is prepared; from then on CloseTimer counts seconds of real time and the close button
// appears at 5. VideoTimer counts the remaining seconds down. At the end the still image
// (tovanAds->interstitialAdImage) replaces the video and the replay button appears.
class TovanAdsInterstitialVideo : public engine::Behaviour {
  ENGINE_OBJECT(TovanAdsInterstitialVideo)

 public:
  TovanAdData Components;
  engine::Ref<engine::GameObject> LoaderPanel;
  engine::Ref<engine::GameObject> ReplayButton;
  engine::Ref<engine::ui::Text> VideoTimer;
  engine::Ref<TovanAds> _tovanAds;
  engine::Ref<engine::VideoPlayer> player;         // the player on this object, taken in Awake
  engine::Ref<engine::Texture> InterstitialVideoTex;  // what AdImage showed before the fill: the video's target
  float CloseTimer = -1;     // -1 until prepared, then whole seconds of real time
  double videoTimer = 0;     // seconds of video left
  double videoMaxTimer = 0;  // the video's length, seconds
  std::string appURL;
  std::string appName;
  bool adStarted = false;

  // `videoURL` is the local path of the cached video.
  void CreateAd(const std::string& name, const std::string& promo, const std::string& url, const std::string& videoURL,
                TovanAds* tovanAds);
  void ReplayVideo();
  void OpenURL();
  void CloseInterstitial();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("Components", Components);
    v("LoaderPanel", LoaderPanel);
    v("ReplayButton", ReplayButton);
    v("VideoTimer", VideoTimer);
  }

 private:
  engine::Routine StartTimer();
  void OnVideoLoaded(engine::VideoPlayer* source);
  void OnVideoEnded(engine::VideoPlayer* source);
  void OnVideoFailed(engine::VideoPlayer* source, const std::string& why);
  engine::RoutineHandle timer_;
};

// A card with icon, still image, name, promo line and rating, on a rectangle-transform root.
// Reports NATIVE. CreateAdWithPosition also moves the card to (PosX, PosY) in screen pixels.
class TovanAdsNative : public engine::Behaviour {
  ENGINE_OBJECT(TovanAdsNative)

 public:
  TovanAdData Components;
  // What a positioned show moves: the card, set in the template (the root is the screen-filling
  // canvas); the view's own rectangle transform when the template leaves it empty.
  engine::Ref<engine::ui::RectTransform> NativeObject;
  engine::Ref<TovanAds> _tovanAds;
  std::string appURL;
  std::string appName;

  // Shows tovanAds->nativeIcon and tovanAds->nativeAdImage.
  void CreateAd(TovanAds* tovanAds, const std::string& name, const std::string& promo, const std::string& url);
  void CreateAdWithPosition(TovanAds* tovanAds, float PosX, float PosY, const std::string& name,
                            const std::string& promo, const std::string& url);
  void OpenURL();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("Components", Components);
    v("NativeObject", NativeObject);
  }

 private:
  void BuildAd(const std::string& name, const std::string& promo, const std::string& url);
};

// A card playing a video (with icon, name, promo line and rating), loader until prepared.
// Reports NATIVE, not NATIVEVIDEO. Whether the video loops is the template player's setting.
class TovanAdsNativeVideo : public engine::Behaviour {
  ENGINE_OBJECT(TovanAdsNativeVideo)

 public:
  TovanAdData Components;
  engine::Ref<engine::ui::RectTransform> NativeObject;  // as TovanAdsNative's
  engine::Ref<engine::GameObject> LoaderPanel;
  engine::Ref<TovanAds> _tovanAds;
  engine::Ref<engine::VideoPlayer> player;  // the player on this object, taken in Awake
  std::string appURL;
  std::string appName;

  // Shows tovanAds->nativeIcon; `videoURL` is the local path of the cached video.
  void CreateAd(TovanAds* tovanAds, const std::string& name, const std::string& promo, const std::string& videoURL,
                const std::string& url);
  void CreateAdWithPosition(TovanAds* tovanAds, float PosX, float PosY, const std::string& name,
                            const std::string& promo, const std::string& videoURL, const std::string& url);
  void OpenURL();

  void Awake() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("Components", Components);
    v("NativeObject", NativeObject);
    v("LoaderPanel", LoaderPanel);
  }

 private:
  void BuildAd(const std::string& name, const std::string& promo, const std::string& url, const std::string& videoURL);
  void OnVideoLoaded(engine::VideoPlayer* source);
  void OnVideoEnded(engine::VideoPlayer* source);
};

// A video with the app's name, played at once; its first button opens the store page. Reports
// VIDEO. When a video ends it asks TovanAds for the next (positioned again if this fill was), so
// videos play back to back. No close button, rating or promo line.
class TovanAdsVideo : public engine::Behaviour {
  ENGINE_OBJECT(TovanAdsVideo)

 public:
  engine::Ref<engine::ui::Text> AppName;
  engine::Ref<engine::VideoPlayer> player;  // the player on this object, taken in Awake
  std::string appURL;
  std::string appName;
  engine::Ref<engine::ui::RectTransform> VideoObject;  // what a positioned show moves, as TovanAdsNative's
  bool withPosition = false;
  engine::Vector2 Pos{0, 0};
  engine::Ref<TovanAds> _tovanAds;

  // `videoUrl` is the local path of the cached video; `appurl` the store page.
  void CreateAd(const std::string& videoUrl, const std::string& name, const std::string& appurl, TovanAds* tovanAds);
  void CreateAdWithPosition(float PosX, float PosY, const std::string& videoUrl, const std::string& name,
                            const std::string& appurl, TovanAds* tovanAds);
  void OpenURL();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("AppName", AppName);
    v("VideoObject", VideoObject);
  }

 private:
  void BuildAd(const std::string& videoUrl, const std::string& name, const std::string& appurl);
  void OnVideoComplete(engine::VideoPlayer* source);
};

// The interstitial views on screen: the enabled ones not being destroyed, stills then videos, each
// oldest first. Kept as views are enabled and disabled, so asking every frame searches no scene.
std::vector<TovanAdData*> ShownInterstitials();

// ---- [SECTION] registration -----------------------------------------------------------------
// Registers the seven view types and the press actions the templates wire (ReplayVideo,
// CloseInterstitial, OpenURL). Once per process, before templates load.
void RegisterViewTypes();

}  // namespace Tovanworks::TovanAds
