// The seven house-ad views: fills, timers, video callbacks, store page and reports.
//
// [SECTION] shared steps   [SECTION] icon   [SECTION] banner   [SECTION] interstitials on screen
// [SECTION] interstitial   [SECTION] interstitial video   [SECTION] native   [SECTION] native video
// [SECTION] video   [SECTION] registration
#include "houseads/views/views.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/platform/platform.h"
#include "houseads/tovan_ads.h"
#include "mediation/nimbrel.h"

namespace Tovanworks::TovanAds {

// ---- [SECTION] shared steps -------------------------------------------------------------------
namespace {

// Fills the house-ad views with one promoted project's texts, textures and links, then handles
// their timers, video events and button presses. The manager calls a view's CreateAd, which stores
// the link and name, wires the buttons and reports the display; a press on the download button
// later opens the stored link and reports a click. Textures belong to the manager, so views reach
// it through a reference that may have gone empty. The full-screen views hold back their close
// button, and closing goes back through the manager so that views and textures go together. Icon
// and video views ask the manager for another show when their time or clip ends. RegisterViewTypes
// makes the classes and their button actions known to the engine.
void ShowText(const engine::Ref<engine::ui::Text>& text, const std::string& value) {
  if (text) text->SetText(value);
}

// The part of a texture that covers a rectangle of another shape without stretching it: the
// middle, cut at the sides or at top and bottom. A texture of no size yet (a render texture
// before its first frame) is shown whole.
engine::ui::Rect CoverRect(const engine::Texture* texture, const engine::ui::RectTransform* rect) {
  // Rectangles here are in texture coordinates, 0 to 1 on both axes, so this one means the full
  // picture.
  engine::ui::Rect whole{0, 0, 1, 1};
  if (!texture || !rect || texture->width() <= 0 || texture->height() <= 0) return whole;
  const engine::ui::Rect r = rect->rect();
  // Written as a negated comparison so that a NaN size is turned away along with zero and negative
  // ones; both sizes are used in divisions below.
  if (!(r.width > 0) || !(r.height > 0)) return whole;
  const float textureAspect = static_cast<float>(texture->width()) / static_cast<float>(texture->height());
  const float rectAspect = r.width / r.height;
  // The texture is wider than the rectangle, so the full height stays and the sides are cut. A
  // 1920x1080 texture in a square gives share = 1 / 1.778 = 0.5625 and x = (1 - 0.5625) / 2 =
  // 0.21875, which shows the middle 56% of the width.
  if (textureAspect > rectAspect) {
    const float share = rectAspect / textureAspect;
    return {(1 - share) / 2, 0, share, 1};
  }
  // The texture is taller than the rectangle or has the same shape, so the full width stays. A
  // square texture in a 2:1 rectangle gives share = 0.5 and y = 0.25, the middle half of the
  // height. Equal shapes give share = 1, the whole picture.
  const float share = textureAspect / rectAspect;
  return {0, (1 - share) / 2, 1, share};
}

// Puts a texture on an image and crops it to the image's shape. The crop is worked out from the
// sizes at this moment, so a later change of either size needs another call. A null texture is
// assigned too, which takes the previous picture off the image, and gets the whole rectangle.
void ShowTexture(const engine::Ref<engine::ui::RawImage>& image, engine::Texture* texture) {
  if (!image) return;
  image->texture = texture;
  image->uvRect = CoverRect(texture, image->rectTransform());
}

void SetFill(const engine::Ref<engine::ui::Image>& image, float amount) {
  if (image) image->SetFillAmount(amount);
}

// A fresh rating pair at every fill.
void SetAppRating(const engine::Ref<engine::ui::Image>& fill, const engine::Ref<engine::ui::Text>& value) {
  // The star fill and the number beside it come from two separate draws, so neither is derived
  // from the other.
  SetFill(fill, TovanUtils::GetAppRatingFill());
  ShowText(value, TovanUtils::GetAppRatingValue());
}

// One wiring per button however often the view is refilled: the listeners added in code are
// replaced, those of the template stay. The view may be gone when a press comes (the button
// outlives it only if the template puts it elsewhere), hence the Ref.
template <class View>
void Wire(engine::ui::Button* button, View* view, void (View::*method)()) {
  if (!button) return;
  button->onClick.RemoveAllListeners();
  button->onClick.AddListener([ref = engine::Ref<View>(view), method] {
    if (View* v = ref.get()) (v->*method)();
  });
}

// Tells the facade that a project was shown. Without a facade instance the report is dropped and
// the view still works.
void ReportDisplay(AdTypes code, const std::string& appName) {
  if (auto* facade = Nimbrel::Nimbrel::Instance) facade->CrossPromoAdDisplayed(code, appName);
}

// Opens the link first and without regard to the facade, so a press still leads to the store page
// when there is nobody to report the click to.
void OpenStorePage(AdTypes code, const std::string& appURL, const std::string& appName) {
  engine::platform::OpenURL(appURL);
  if (auto* facade = Nimbrel::Nimbrel::Instance) facade->CrossPromoAdClicked(code, appName);
}

// Restarts the facade's ad timer. Both full-screen views call it when they are closed, before the
// view is destroyed.
void ResetInterstitialPause() {
  if (auto* facade = Nimbrel::Nimbrel::Instance) facade->ResetAdTimer();
}

void SetActive(engine::GameObject* object, bool active) {
  if (object) object->SetActive(active);
}

void ShowButton(const engine::Ref<engine::ui::Button>& button, bool shown) {
  if (button) SetActive(button->gameObject(), shown);
}

// Closes the format through the manager, which destroys every view of it and frees its
// textures; a view filled without a manager (tools, tests) destroys only itself.
void DestroyFormat(engine::Behaviour* view, TovanAds* tovanAds, AdTypes code) {
  if (tovanAds)
    tovanAds->DestroyAd(code);
  else
    engine::Destroy(view->gameObject());
}

// Sets the rotation along with the position, so whatever rotation the template gave the rectangle
// is replaced. A null rectangle is left alone, which is what happens when a view's transform is
// not a RectTransform.
void PlaceAt(engine::ui::RectTransform* rect, float x, float y) {
  if (rect) rect->SetPositionAndRotation(engine::Vector3(x, y, 0), engine::Quaternion(1, 0, 0, 0));
}

// Whole seconds, halves away from zero: the countdown's "0" pattern.
std::string WholeSeconds(double seconds) { return fmt::format("{}", std::lround(seconds)); }

}  // namespace

// ---- [SECTION] icon ---------------------------------------------------------------------------
void TovanAdsIcon::CreateAd(TovanAds* tovanAds, const std::string& name, const std::string& url) {
  _tovanAds = tovanAds;
  appURL = url;
  appName = name;
  ShowTexture(Components.Icon, tovanAds ? tovanAds->icon.get() : nullptr);
  ShowText(Components.Name, name);
  SetAppRating(Components.RateStarsFill, Components.RateStarsValue);
  Wire(Components.DownloadBtn.get(), this, &TovanAdsIcon::OpenURL);
  // The fill may come from the running timer itself (ShowIconAd refills this view): stopping it
  // here is safe, it ends when it returns from that call.
  StopRoutine(timer_);
  // The handle is kept so that the next fill can stop this wait. Two waits running together would
  // make the icon change twice per period.
  timer_ = StartRoutine(IconTimer());
  ReportDisplay(AdTypes::ICON, appName);
}

// Waits once and then asks the manager for another icon. The repetition comes from the manager
// refilling the view, whose CreateAd starts a new wait; if the manager is gone or does not refill,
// the rotation stops here.
engine::Routine TovanAdsIcon::IconTimer() {
  co_await engine::WaitForSeconds(IconTime);  // game time: stands still while the game is paused
  if (TovanAds* t = _tovanAds.get()) t->ShowIconAd();
}

void TovanAdsIcon::OpenURL() { OpenStorePage(AdTypes::ICON, appURL, appName); }

// ---- [SECTION] banner -------------------------------------------------------------------------
void TovanAdsBanner::CreateAd(engine::Texture* adIcon, const std::string& name, const std::string& promo,
                              const std::string& url) {
  appURL = url;
  appName = name;
  ShowTexture(Components.Icon, adIcon);
  ShowText(Components.Name, name);
  ShowText(Components.PromoText, promo);
  Wire(Components.DownloadBtn.get(), this, &TovanAdsBanner::OpenURL);
  SetAppRating(Components.RateStarsFill, Components.RateStarsValue);
  ReportDisplay(AdTypes::BANNER, appName);
}

void TovanAdsBanner::OpenURL() { OpenStorePage(AdTypes::BANNER, appURL, appName); }

// Destroys just this banner's object: unlike the full-screen views, it neither goes through the
// manager's DestroyAd nor restarts the facade's ad timer.
void TovanAdsBanner::CloseInterstitial() { engine::Destroy(gameObject()); }

// ---- [SECTION] interstitials on screen ---------------------------------------------------------
namespace {
// List of the still interstitials now enabled, kept by OnEnable and OnDisable. It holds raw
// pointers, so a view has to pass through OnDisable before its memory goes. As a function-local
// static it is built on first use and does not depend on the initialization order of other
// globals.
std::vector<TovanAdsInterstitial*>& EnabledStills() {
  static std::vector<TovanAdsInterstitial*> views;
  return views;
}
std::vector<TovanAdsInterstitialVideo*>& EnabledVideos() {
  static std::vector<TovanAdsInterstitialVideo*> views;
  return views;
}
template <class View>
void Forget(std::vector<View*>& views, View* view) {
  // std::remove moves the kept pointers to the front and erase cuts off the rest, so every entry
  // for this view goes, and a view that is not listed changes nothing.
  views.erase(std::remove(views.begin(), views.end(), view), views.end());
}
template <class View>
void AppendShown(const std::vector<View*>& views, std::vector<TovanAdData*>& out) {
  // A view already marked for destruction can still be in the list until it is disabled, so it is
  // skipped; otherwise an ad that has just been closed would count as on screen.
  for (View* v : views)
    if (!v->gameObject()->IsPendingDestroy()) out.push_back(&v->Components);
}
}  // namespace

// Collects the component sets of the full-screen ads on screen, stills first and then videos. The
// pointers lead into the views themselves, so use them at once and do not keep them beyond the
// life of the views.
std::vector<TovanAdData*> ShownInterstitials() {
  std::vector<TovanAdData*> out;
  AppendShown(EnabledStills(), out);
  AppendShown(EnabledVideos(), out);
  return out;
}

void TovanAdsInterstitial::OnEnable() { EnabledStills().push_back(this); }
void TovanAdsInterstitial::OnDisable() { Forget(EnabledStills(), this); }
void TovanAdsInterstitialVideo::OnEnable() { EnabledVideos().push_back(this); }
void TovanAdsInterstitialVideo::OnDisable() { Forget(EnabledVideos(), this); }

// ---- [SECTION] interstitial -------------------------------------------------------------------
void TovanAdsInterstitial::CreateAd(const std::string& name, const std::string& promo, const std::string& url,
                                    TovanAds* tovanAds) {
  appName = name;
  _tovanAds = tovanAds;
  appURL = url;
  ShowTexture(Components.Icon, tovanAds ? tovanAds->interstitialIcon.get() : nullptr);
  // The same image serves as background and as foreground. ShowTexture crops it separately for
  // each, because the two rectangles may differ in shape.
  engine::Texture* image = tovanAds ? tovanAds->interstitialAdImage.get() : nullptr;
  ShowTexture(Components.AdBG, image);
  ShowTexture(Components.AdImage, image);
  ShowText(Components.Name, name);
  ShowText(Components.PromoText, promo);
  // The button stays visible but does not react until StartTimer releases it.
  if (Components.CloseBtn) Components.CloseBtn->interactable = false;
  Timer = 0;
  // Has to be set before StartTimer is started, since its loop tests this flag before the first
  // wait.
  adStarted = true;
  SetAppRating(Components.RateStarsFill, Components.RateStarsValue);
  Wire(Components.DownloadBtn.get(), this, &TovanAdsInterstitial::OpenURL);
  Wire(Components.CloseBtn.get(), this, &TovanAdsInterstitial::CloseInterstitial);
  StopAllRoutines();  // a second fill of the same view starts the ring again, with one timer
  StartRoutine(StartTimer());
  ReportDisplay(AdTypes::INTERSTITIAL, appName);
}

// Fills the ring around the close button one step per second and releases the button on the fifth
// tick. Clearing adStarted there ends the loop, so the routine finishes by itself and a new fill
// has to start another.
engine::Routine TovanAdsInterstitial::StartTimer() {
  while (adStarted) {
    co_await engine::WaitForSecondsRealtime(1);  // real time: a paused game does not hold it back
    Timer += 1;
    SetFill(Components.CloseFill, Timer / 5);
    if (Timer >= 5) {
      SetFill(Components.CloseFill, 1);
      if (Components.CloseBtn) Components.CloseBtn->interactable = true;
      adStarted = false;
    }
  }
}

void TovanAdsInterstitial::OpenURL() { OpenStorePage(AdTypes::INTERSTITIAL, appURL, appName); }

// Restarts the ad timer and then closes the format. The destroying call comes last because nothing
// of this view should be used after it.
void TovanAdsInterstitial::CloseInterstitial() {
  ResetInterstitialPause();
  DestroyFormat(this, _tovanAds.get(), AdTypes::INTERSTITIAL);
}

// ---- [SECTION] interstitial video ---------------------------------------------------------------
void TovanAdsInterstitialVideo::Awake() { player = GetComponent<engine::VideoPlayer>(); }

// Covers the ways a view can go without CloseInterstitial, such as the manager destroying it.
// After a normal close the release is asked for a second time here.
void TovanAdsInterstitialVideo::OnDestroy() {
  if (player) player->ReleaseTargetTexture();
}

// Fills the view and begins preparing the video, but does not play it. Until OnVideoLoaded or
// OnVideoFailed answers, the loader covers the ad and the close button is hidden.
void TovanAdsInterstitialVideo::CreateAd(const std::string& name, const std::string& promo, const std::string& url,
                                         const std::string& videoURL, TovanAds* tovanAds) {
  _tovanAds = tovanAds;
  // Keeps the texture found on the ad image, which ReplayVideo puts back after OnVideoEnded or
  // OnVideoFailed has replaced it with the still picture.
  if (Components.AdImage) InterstitialVideoTex = Components.AdImage->texture;
  SetActive(LoaderPanel.get(), true);
  SetActive(ReplayButton.get(), false);
  appURL = url;
  appName = name;
  ShowTexture(Components.Icon, tovanAds ? tovanAds->interstitialIcon.get() : nullptr);
  // Marks that the countdown to the close button has not begun; OnVideoLoaded sets it to 0 when it
  // starts the timer.
  CloseTimer = -1;
  if (player) {
    player->url = videoURL;
    player->Prepare();
    // Remove first: a second fill of the same view keeps one subscription of each.
    player->prepareCompleted.Remove(this, &TovanAdsInterstitialVideo::OnVideoLoaded);
    player->prepareCompleted.Add(this, &TovanAdsInterstitialVideo::OnVideoLoaded);
    player->errorReceived.Remove(this, &TovanAdsInterstitialVideo::OnVideoFailed);
    player->errorReceived.Add(this, &TovanAdsInterstitialVideo::OnVideoFailed);
  }
  ShowText(Components.Name, name);
  ShowText(Components.PromoText, promo);
  ShowButton(Components.CloseBtn, false);
  if (Components.CloseBtn) Components.CloseBtn->interactable = false;
  SetAppRating(Components.RateStarsFill, Components.RateStarsValue);
  Wire(Components.DownloadBtn.get(), this, &TovanAdsInterstitialVideo::OpenURL);
  Wire(Components.CloseBtn.get(), this, &TovanAdsInterstitialVideo::CloseInterstitial);
  ReportDisplay(AdTypes::INTERSTITIALVIDEO, appName);
}

// Runs when the player has finished preparing: takes the loader away, starts playback and begins
// the countdown. It removes its own subscription, and the next CreateAd adds it again.
void TovanAdsInterstitialVideo::OnVideoLoaded(engine::VideoPlayer* source) {
  SetActive(LoaderPanel.get(), false);
  source->Play();
  SetActive(ReplayButton.get(), false);
  source->loopPointReached.Remove(this, &TovanAdsInterstitialVideo::OnVideoEnded);
  source->loopPointReached.Add(this, &TovanAdsInterstitialVideo::OnVideoEnded);
  CloseTimer = 0;
  // Both values start at the full length. videoMaxTimer then stays fixed as the base of the ring's
  // share, while videoTimer shrinks as the video plays.
  videoTimer = videoMaxTimer = source->length();
  source->prepareCompleted.Remove(this, &TovanAdsInterstitialVideo::OnVideoLoaded);
  adStarted = true;
  // A timer left from an earlier fill would add its own ticks to CloseTimer and bring the close
  // button forward.
  StopRoutine(timer_);
  timer_ = StartRoutine(StartTimer());
}

// Runs two counts from one tick per second of real time. CloseTimer counts the ticks, while
// videoTimer is read from the player's position, so a video that stalls holds the displayed
// countdown still but not the one for the close button.
engine::Routine TovanAdsInterstitialVideo::StartTimer() {
  while (adStarted) {
    co_await engine::WaitForSecondsRealtime(1);
    CloseTimer += 1;
    if (CloseTimer >= 5 && Components.CloseBtn) {
      ShowButton(Components.CloseBtn, true);
      Components.CloseBtn->interactable = true;
    }
    if (videoTimer > 0) {
      // With a 30 second video at position 12.4, 17.6 seconds remain: the ring is filled to 17.6 /
      // 30, about 0.59, and the text shows "18". Without a player the remaining time becomes 0.
      videoTimer = videoMaxTimer - (player ? player->time() : videoMaxTimer);
      if (videoMaxTimer > 0) SetFill(Components.CloseFill, static_cast<float>(videoTimer / videoMaxTimer));
      ShowText(VideoTimer, WholeSeconds(videoTimer));
    } else {
      videoTimer = 0;
      adStarted = false;
    }
  }
}

// Swaps the finished video for the still image and offers the replay button. The subscription is
// dropped here, and ReplayVideo adds it again for the next run.
void TovanAdsInterstitialVideo::OnVideoEnded(engine::VideoPlayer* source) {
  source->loopPointReached.Remove(this, &TovanAdsInterstitialVideo::OnVideoEnded);
  if (VideoTimer) SetActive(VideoTimer->gameObject(), false);
  engine::Texture* still = _tovanAds ? _tovanAds->interstitialAdImage.get() : nullptr;
  ShowTexture(Components.AdBG, still);
  ShowTexture(Components.AdImage, still);
  SetActive(ReplayButton.get(), true);
}

// A file the player cannot open or decode (truncated, no video stream) would leave the loader
// up with no way out of a full-screen ad: the still image takes the video's place and the close
// button is offered at once.
void TovanAdsInterstitialVideo::OnVideoFailed(engine::VideoPlayer* source, const std::string&) {
  source->prepareCompleted.Remove(this, &TovanAdsInterstitialVideo::OnVideoLoaded);
  source->errorReceived.Remove(this, &TovanAdsInterstitialVideo::OnVideoFailed);
  // Clearing the flag and stopping the routine both keep an earlier countdown from writing over
  // the full ring and the released close button set below.
  adStarted = false;
  StopRoutine(timer_);
  SetActive(LoaderPanel.get(), false);
  if (VideoTimer) SetActive(VideoTimer->gameObject(), false);
  engine::Texture* still = _tovanAds ? _tovanAds->interstitialAdImage.get() : nullptr;
  ShowTexture(Components.AdBG, still);
  ShowTexture(Components.AdImage, still);
  SetFill(Components.CloseFill, 1);
  ShowButton(Components.CloseBtn, true);
  if (Components.CloseBtn) Components.CloseBtn->interactable = true;
}

// Plays the clip again from the replay button and undoes what OnVideoEnded changed: the countdown
// text returns, and the video's texture takes the still image's place. The close button is not
// hidden again, so one already offered stays usable although CloseTimer restarts at 0.
void TovanAdsInterstitialVideo::ReplayVideo() {
  if (!player) return;
  player->Play();
  CloseTimer = 0;
  videoTimer = videoMaxTimer = player->length();
  SetActive(ReplayButton.get(), false);
  if (VideoTimer) SetActive(VideoTimer->gameObject(), true);
  ShowTexture(Components.AdBG, InterstitialVideoTex.get());
  ShowTexture(Components.AdImage, InterstitialVideoTex.get());
  // The previous countdown may have cleared this flag; without setting it again, the new
  // StartTimer would leave its loop at once.
  adStarted = true;
  StopRoutine(timer_);  // the last tick of the previous countdown may still be waiting
  timer_ = StartRoutine(StartTimer());
  // Removing before adding keeps one subscription even if the previous run's was never taken away,
  // so OnVideoEnded runs once per end.
  player->loopPointReached.Remove(this, &TovanAdsInterstitialVideo::OnVideoEnded);
  player->loopPointReached.Add(this, &TovanAdsInterstitialVideo::OnVideoEnded);
}

void TovanAdsInterstitialVideo::OpenURL() { OpenStorePage(AdTypes::INTERSTITIALVIDEO, appURL, appName); }

void TovanAdsInterstitialVideo::CloseInterstitial() {
  ResetInterstitialPause();
  // The target texture is released while the player still exists; the call after it may destroy
  // this view.
  if (player) player->ReleaseTargetTexture();
  DestroyFormat(this, _tovanAds.get(), AdTypes::INTERSTITIALVIDEO);
}

// ---- [SECTION] native -------------------------------------------------------------------------
void TovanAdsNative::CreateAd(TovanAds* tovanAds, const std::string& name, const std::string& promo,
                              const std::string& url) {
  // The manager has to be stored before BuildAd, which takes the icon and the ad image from it.
  _tovanAds = tovanAds;
  BuildAd(name, promo, url);
}

void TovanAdsNative::CreateAdWithPosition(TovanAds* tovanAds, float PosX, float PosY, const std::string& name,
                                          const std::string& promo, const std::string& url) {
  _tovanAds = tovanAds;
  BuildAd(name, promo, url);
  // When the template names no rectangle to move, the view's own transform is used. The cast gives
  // null for a plain transform, and PlaceAt then leaves the view where it is.
  if (!NativeObject) NativeObject = dynamic_cast<engine::ui::RectTransform*>(transform());
  PlaceAt(NativeObject.get(), PosX, PosY);
}

// The fill shared by both ways of showing a native ad; only the placing differs. If the manager is
// gone, the pictures are cleared while texts and button still work.
void TovanAdsNative::BuildAd(const std::string& name, const std::string& promo, const std::string& url) {
  appURL = url;
  appName = name;
  TovanAds* t = _tovanAds.get();
  ShowTexture(Components.Icon, t ? t->nativeIcon.get() : nullptr);
  ShowTexture(Components.AdImage, t ? t->nativeAdImage.get() : nullptr);
  ShowText(Components.Name, name);
  ShowText(Components.PromoText, promo);
  SetAppRating(Components.RateStarsFill, Components.RateStarsValue);
  Wire(Components.DownloadBtn.get(), this, &TovanAdsNative::OpenURL);
  ReportDisplay(AdTypes::NATIVE, appName);
}

void TovanAdsNative::OpenURL() { OpenStorePage(AdTypes::NATIVE, appURL, appName); }

// ---- [SECTION] native video -------------------------------------------------------------------
void TovanAdsNativeVideo::Awake() { player = GetComponent<engine::VideoPlayer>(); }

void TovanAdsNativeVideo::OnDestroy() {
  if (player) player->ReleaseTargetTexture();
}

void TovanAdsNativeVideo::CreateAd(TovanAds* tovanAds, const std::string& name, const std::string& promo,
                                   const std::string& videoURL, const std::string& url) {
  _tovanAds = tovanAds;
  BuildAd(name, promo, url, videoURL);
}

void TovanAdsNativeVideo::CreateAdWithPosition(TovanAds* tovanAds, float PosX, float PosY, const std::string& name,
                                               const std::string& promo, const std::string& videoURL,
                                               const std::string& url) {
  _tovanAds = tovanAds;
  BuildAd(name, promo, url, videoURL);
  if (!NativeObject) NativeObject = dynamic_cast<engine::ui::RectTransform*>(transform());
  PlaceAt(NativeObject.get(), PosX, PosY);
}

// Shared by the plain and the positioned show. The loader stays up until OnVideoLoaded, because
// the video is prepared first and played only then.
void TovanAdsNativeVideo::BuildAd(const std::string& name, const std::string& promo, const std::string& url,
                                  const std::string& videoURL) {
  SetActive(LoaderPanel.get(), true);
  appURL = url;
  appName = name;
  TovanAds* t = _tovanAds.get();
  ShowTexture(Components.Icon, t ? t->nativeIcon.get() : nullptr);
  ShowText(Components.Name, name);
  ShowText(Components.PromoText, promo);
  if (player) {
    player->url = videoURL;
    player->Prepare();
    // Removing first leaves one subscription when the same view is filled again before its video
    // was ready, so playback starts once per preparation.
    player->prepareCompleted.Remove(this, &TovanAdsNativeVideo::OnVideoLoaded);
    player->prepareCompleted.Add(this, &TovanAdsNativeVideo::OnVideoLoaded);
  }
  SetAppRating(Components.RateStarsFill, Components.RateStarsValue);
  Wire(Components.DownloadBtn.get(), this, &TovanAdsNativeVideo::OpenURL);
  // The native code, not the native-video one: analytics counts both as native ads.
  ReportDisplay(AdTypes::NATIVE, appName);
}

// Starts playback once the player is ready and takes the loader away. It unsubscribes itself, so
// another preparation reaches it only after BuildAd has subscribed it again.
void TovanAdsNativeVideo::OnVideoLoaded(engine::VideoPlayer* source) {
  SetActive(LoaderPanel.get(), false);
  source->Play();
  source->loopPointReached.Remove(this, &TovanAdsNativeVideo::OnVideoEnded);
  source->loopPointReached.Add(this, &TovanAdsNativeVideo::OnVideoEnded);
  source->prepareCompleted.Remove(this, &TovanAdsNativeVideo::OnVideoLoaded);
}

void TovanAdsNativeVideo::OnVideoEnded(engine::VideoPlayer* source) {
  source->loopPointReached.Remove(this, &TovanAdsNativeVideo::OnVideoEnded);
}

void TovanAdsNativeVideo::OpenURL() { OpenStorePage(AdTypes::NATIVE, appURL, appName); }

// ---- [SECTION] video --------------------------------------------------------------------------
void TovanAdsVideo::Awake() { player = GetComponent<engine::VideoPlayer>(); }

// Subscribes for as long as the view is enabled, paired with OnDisable, rather than once per fill.
// It relies on Awake having set the player; without one there is no completion to wait for.
void TovanAdsVideo::OnEnable() {
  if (player) player->loopPointReached.Add(this, &TovanAdsVideo::OnVideoComplete);
}

void TovanAdsVideo::OnDisable() {
  if (player) player->loopPointReached.Remove(this, &TovanAdsVideo::OnVideoComplete);
}

void TovanAdsVideo::OnDestroy() {
  if (player) player->ReleaseTargetTexture();
}

void TovanAdsVideo::CreateAd(const std::string& videoUrl, const std::string& name, const std::string& appurl,
                             TovanAds* tovanAds) {
  _tovanAds = tovanAds;
  // OnVideoComplete reads this to repeat the same kind of show, so each entry point has to set it,
  // also on a view that was last used the other way.
  withPosition = false;
  BuildAd(videoUrl, name, appurl);
}

void TovanAdsVideo::CreateAdWithPosition(float PosX, float PosY, const std::string& videoUrl, const std::string& name,
                                         const std::string& appurl, TovanAds* tovanAds) {
  _tovanAds = tovanAds;
  withPosition = true;
  BuildAd(videoUrl, name, appurl);
  // Kept because OnVideoComplete passes the position on to the next show, so a placed video stays
  // in its place from clip to clip.
  Pos = engine::Vector2(PosX, PosY);
  if (!VideoObject) VideoObject = dynamic_cast<engine::ui::RectTransform*>(transform());
  PlaceAt(VideoObject.get(), PosX, PosY);
}

void TovanAdsVideo::BuildAd(const std::string& videoUrl, const std::string& name, const std::string& appurl) {
  appURL = appurl;
  appName = name;
  ShowText(AppName, name);
  if (player) {
    player->url = videoUrl;
    player->Play();  // no preparing step: Play prepares by itself
  }
  // The button is searched for under the view's object instead of being named by a component
  // field. If the template has none, Wire does nothing and the video cannot be pressed.
  Wire(gameObject()->GetComponentInChildren<engine::ui::Button>(true), this, &TovanAdsVideo::OpenURL);
  ReportDisplay(AdTypes::VIDEO, appName);
}

// Asks the manager for another show at the end of a clip, at the stored position if this one was
// placed. If the manager is gone, nothing follows.
void TovanAdsVideo::OnVideoComplete(engine::VideoPlayer*) {
  TovanAds* t = _tovanAds.get();
  if (!t) return;
  if (withPosition)
    t->ShowVideoWithPosition(Pos.x, Pos.y);
  else
    t->ShowVideoAd();
}

void TovanAdsVideo::OpenURL() { OpenStorePage(AdTypes::VIDEO, appURL, appName); }

// ---- [SECTION] registration -------------------------------------------------------------------
void RegisterViewTypes() {
  // Makes repeated calls harmless, so each type and action is registered once. It is a plain flag,
  // which fits the rule that house ads run on the main thread.
  static bool done = false;
  if (done) return;
  done = true;
  engine::TypeRegistry::Register<TovanAdsIcon>();
  engine::TypeRegistry::Register<TovanAdsBanner>();
  engine::TypeRegistry::Register<TovanAdsInterstitial>();
  engine::TypeRegistry::Register<TovanAdsInterstitialVideo>();
  engine::TypeRegistry::Register<TovanAdsNative>();
  engine::TypeRegistry::Register<TovanAdsNativeVideo>();
  engine::TypeRegistry::Register<TovanAdsVideo>();
  // The strings are separate from the C++ names, so renaming a method here does not rename its
  // action. Several views share one action name, and the class in the method pointer tells the
  // registrations apart.
  engine::ui::RegisterAction("ReplayVideo", &TovanAdsInterstitialVideo::ReplayVideo);
  engine::ui::RegisterAction("CloseInterstitial", &TovanAdsBanner::CloseInterstitial);
  engine::ui::RegisterAction("CloseInterstitial", &TovanAdsInterstitial::CloseInterstitial);
  engine::ui::RegisterAction("CloseInterstitial", &TovanAdsInterstitialVideo::CloseInterstitial);
  engine::ui::RegisterAction("OpenURL", &TovanAdsIcon::OpenURL);
  engine::ui::RegisterAction("OpenURL", &TovanAdsBanner::OpenURL);
  engine::ui::RegisterAction("OpenURL", &TovanAdsInterstitial::OpenURL);
  engine::ui::RegisterAction("OpenURL", &TovanAdsInterstitialVideo::OpenURL);
  engine::ui::RegisterAction("OpenURL", &TovanAdsNative::OpenURL);
  engine::ui::RegisterAction("OpenURL", &TovanAdsNativeVideo::OpenURL);
  engine::ui::RegisterAction("OpenURL", &TovanAdsVideo::OpenURL);
}

}  // namespace Tovanworks::TovanAds
