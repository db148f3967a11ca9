// TovanAds: which project each format promotes, and putting an ad on screen.
//
// The per-format project lists are shuffled once at start-up; afterwards only video and native
// video move on (one shared position). A show checks its gate and its files, decodes the cached
// images into the public textures, fills the format's view and requests the format again.
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "houseads/tovan_ads.h"
#include "houseads/views/views.h"
#include "mediation/nimbrel.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::TovanAds {

using Nimbrel::NBSettings;
using Shared::SharedUtils;

// ---- TovanUtils ----------------------------------------------------------------------------------

int TovanUtils::SeededIndex(std::uint64_t& state, int lo, int hi) {
  // splitmix64: a small generator whose sequence depends only on the seed.
  state += 0x9E3779B97F4A7C15ull;
  // The shifts carry high bits down and the multiplications spread low bits up, so the low bits
  // that the remainder below depends on are well mixed.
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // hi is exclusive and must be greater than lo, or the remainder divides by zero; the integer
  // Range checks this for its callers. With lo 0, hi 10 and z 37 the result is 7.
  return lo + static_cast<int>(z % static_cast<std::uint64_t>(hi - lo));
}

namespace {
// Meaningful only once houseSeeded is true, so draws reach it through State, which seeds it when
// needed.
std::uint64_t houseSeedState = 0;
bool houseSeeded = false;  // seeded yet
}  // namespace

// Seeds on the first draw unless InitState has already run. The reference lets each draw advance
// the one shared state.
std::uint64_t& TovanUtils::State() {
  if (!houseSeeded) SeedFromRun();
  return houseSeedState;
}

void TovanUtils::SeedFromRun() {
  // From the run's seed when it has one, else from the clock.
  const engine::Engine* current = engine::Engine::TryGet();
  // Works without a running engine: the conditional yields a temporary config, and binding it to
  // the reference keeps it alive until the function returns.
  const auto& config = current ? current->config() : engine::EngineConfig{};
  // A separate flag tells whether a seed was given, so a seed of 0 counts as a real one. A seeded
  // run repeats its sequence of draws, while the clock makes other runs differ.
  InitState(config.seeded ? config.seed
                          : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Setting the flag keeps State from seeding over this value. Calling it again restarts the
// sequence, and the same seed gives the same sequence.
void TovanUtils::InitState(std::uint64_t seed) {
  houseSeeded = true;
  houseSeedState = seed ^ 0x7A0A5ull;
}

// hi is exclusive. An empty or reversed range returns lo without taking a draw, which also keeps
// SeededIndex from dividing by zero.
int TovanUtils::Range(int lo, int hi) { return hi <= lo ? lo : SeededIndex(State(), lo, hi); }

float TovanUtils::Range(float lo, float hi) {
  // The step runs from 0 to 2^24 - 1 and is divided by that maximum, so both ends can come up,
  // unlike in the integer Range. A float holds whole numbers of this size exactly.
  const int step = SeededIndex(State(), 0, 1 << 24);
  return lo + (hi - lo) * (static_cast<float>(step) / static_cast<float>((1 << 24) - 1));
}

float TovanUtils::GetAppRatingFill() { return Range(0.85f, 0.95f); }

// A new random number from 1000 to 99999 on each call, so the text runs from "(1.0K)" to "(99.9K)"
// and can differ between two calls.
std::string TovanUtils::GetAppRatingValue() { return FormatRating(Range(1000, 100000)); }

std::string TovanUtils::FormatRating(int n) {
  double v = n / 1000.0;
  // For 12378, v is 12.378; times ten and cut to a whole number it is 123, which gives "(12.3K)".
  // Letting the format round instead would give 12.4.
  v = static_cast<int>(v * 10) / 10.0;  // one decimal, truncated
  return fmt::format("({:.1f}K)", v);
}

// ---- rotation ------------------------------------------------------------------------------------

void TovanAds::ShuffleAdCounters() {
  // r is 0 to 9, and each list gets its own offset, so formats listing the same projects do not
  // all use the same seed. With r at 4, icons use 5 and native uses 10.
  const int r = TovanUtils::Range(0, 10);
  TovanUtils::Shuffle(*IconAds, r + 1);
  TovanUtils::Shuffle(*BannerAds, r + 2);
  TovanUtils::Shuffle(*InterstitialAds, r + 3);
  TovanUtils::Shuffle(*InterstitialVideoAds, r + 4);
  TovanUtils::Shuffle(*VideoAds, r + 5);
  TovanUtils::Shuffle(*NativeAds, r + 6);
  // Must follow the shuffle of VideoAds: both formats read their list at currentVideo, so the two
  // lists have to be in the same order.
  NativeVideoAds = VideoAds;
}

void TovanAds::SetNextAdCounter(AdTypes adType) {
  if (adType == AdTypes::VIDEO || adType == AdTypes::NATIVEVIDEO) {
    // With three videos, position 2 goes to 3 and wraps to 0. An empty list also ends at 0. The
    // order is not reshuffled here, unlike below.
    if (++currentVideo >= static_cast<int>(VideoAds->size())) currentVideo = 0;
    return;
  }
  // The other formats are not moved by any show; when asked to, they walk their list and
  // reshuffle it with the next shared seed at its end.
  auto f = FormatOf(adType);
  if (!f) return;
  std::vector<int>& list = **f->list;
  // The position moves first, and reaching the end starts the list over in a new order. seedValue
  // is shared by the formats, so one format's wrap changes the seed the next one gets.
  if (++*f->position >= static_cast<int>(list.size())) {
    ++seedValue;
    TovanUtils::Shuffle(list, seedValue);
    *f->position = 0;
  }
}

std::string TovanAds::GetPromoText(int adIndex) {
  // adIndex is a position in adData, as stored in the format lists, and not a project id. One out
  // of range gives an empty line.
  if (adIndex < 0 || adIndex >= static_cast<int>(adData.size())) return {};
  const auto& lines = adData[static_cast<std::size_t>(adIndex)].promoMessage;
  // A project without promo messages shows no promo line.
  if (!lines || lines->empty()) return {};
  // Picks a line at random on each call. Range leaves out its upper end, so the size itself can
  // serve as the limit.
  return (*lines)[static_cast<std::size_t>(TovanUtils::Range(0, static_cast<int>(lines->size())))];
}

// ---- views ---------------------------------------------------------------------------------------

namespace {
// The order is a contract: the positions 0 to 6 are repeated as numbers in DecodeTemplateImages
// and in the view calls of the shows. The leading slash joins each name to templateBase_.
const char* const kTemplateNames[] = {"/IconAd",   "/BannerAd",      "/InterstitialAd", "/InterstitialVideoAd",
                                      "/NativeAd", "/NativeVideoAd", "/VideoAd"};
constexpr int kTemplateCount = static_cast<int>(std::size(kTemplateNames));
}  // namespace

// Loads nothing itself: it fixes the folder for the present orientation and forgets earlier
// lookups, so that Template loads each prefab on first use. After a change of orientation, prefabs
// come from the new folder once this has run again.
void TovanAds::LoadTemplates() {
  templateBase_ = "Tovanworks/Nimbrel/TovanAds/Prefabs/" +
                  std::string(engine::EnumToString(SharedUtils::GameOrientation));
  templates_.assign(kTemplateCount, nullptr);
  templateLooked_.assign(kTemplateCount, false);
}

engine::GameObject* TovanAds::Template(int index) {
  // Before LoadTemplates has run, templates_ is empty and each index gives null, which the shows
  // treat as having no view.
  if (index < 0 || index >= static_cast<int>(templates_.size())) return nullptr;
  const auto i = static_cast<std::size_t>(index);
  if (!templateLooked_[i]) {
    // Marked before the lookup, so a prefab that is not there is searched for once and then stays
    // null until LoadTemplates runs again.
    templateLooked_[i] = true;
    const std::string path = templateBase_ + kTemplateNames[i];
    if (engine::Resources::Exists(path)) templates_[i] = engine::Resources::Load<engine::GameObject>(path);
  }
  return templates_[i].get();
}

void TovanAds::DecodeTemplateImages(AdTypes adType) {
  // In the order of LoadTemplates.
  int index = -1;
  switch (adType) {
    case AdTypes::ICON: index = 0; break;
    case AdTypes::BANNER: index = 1; break;
    case AdTypes::INTERSTITIAL: index = 2; break;
    case AdTypes::INTERSTITIALVIDEO: index = 3; break;
    case AdTypes::NATIVE: index = 4; break;
    case AdTypes::NATIVEVIDEO: index = 5; break;
    case AdTypes::VIDEO: index = 6; break;
    default: return;
  }
  // Also loads the prefab if it has not been used yet, so the first show is spared that as well as
  // the upload.
  engine::GameObject* view = Template(index);
  if (!view) return;
  // Uploaded too, a frame or more ahead: a panel's 512x512 takes a millisecond to send.
  for (const engine::ui::Graphic* g : view->GetComponentsInChildren<engine::ui::Graphic>(true))
    if (const engine::Texture* t = g->mainTexture()) t->UploadAhead();
}

namespace {
template <class View>
bool Alive(const engine::Ref<View>& view) {
  // An object marked for destruction can still exist for a while. Reusing it would put the new ad
  // in a view that is about to vanish.
  return view && view->gameObject() && !view->gameObject()->IsPendingDestroy();
}
}  // namespace

template <class View>
View* TovanAds::NewView(engine::Ref<View>& live, int templateIndex) {
  // Makes a fresh instance on each call and points live at it. An earlier instance is not
  // destroyed here; DestroyViews finds such leftovers by type.
  engine::GameObject* original = Template(templateIndex);
  if (!original) return nullptr;
  engine::GameObject* made = engine::Instantiate(original);
  View* view = made ? made->GetComponent<View>() : nullptr;
  live = view;
  return view;
}

template <class View>
View* TovanAds::ReuseView(engine::Ref<View>& live, int templateIndex) {
  // Refills the view already on screen when there is one, so repeated shows of these formats do
  // not pile up instances. A new one is made only when the old one is gone or going.
  if (Alive(live)) return live.get();
  return NewView(live, templateIndex);
}

template <class View>
void TovanAds::DestroyViews(bool releaseVideo) {
  // Searches by type rather than through the stored reference, because NewView may have replaced a
  // reference whose older view still exists.
  for (View* view : engine::FindObjectsOfType<View>()) {
    // Checked at compile time: view types without a player member skip this block, which lets one
    // template serve all formats.
    if constexpr (requires { view->player; }) {
      if (releaseVideo && view->player) view->player->ReleaseTargetTexture();
    }
    // Destroys the whole object and not just the view component. The stored references are left as
    // they are, since Alive turns them down at the next show.
    engine::Destroy(view->gameObject());
  }
}

namespace {
// The string serves as a plain byte buffer, so image data with zero bytes is fine. A missing or
// empty file gives null without an attempt to decode it.
std::unique_ptr<engine::Texture> ReadImage(const std::string& path) {
  const std::optional<std::string> bytes = engine::files::ReadText(path);
  if (!bytes || bytes->empty()) return nullptr;
  return engine::Texture::FromImageBytes(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(), path);
}
}  // namespace

bool TovanAds::DecodeInto(std::unique_ptr<engine::Texture>& field, const std::string& path) {
  // A prepared image is taken out whatever happens next, so it serves one show at most. On failure
  // the method returns false with field unchanged, which is why the shows reset their textures
  // first.
  if (auto it = prepared_.find(path); it != prepared_.end()) {
    PreparedStill still = std::move(it->second);
    prepared_.erase(it);
    // With an error code, a file that has gone missing does not throw; the comparison fails and
    // the file is read in the normal way below.
    std::error_code ec;
    // One rewritten since it was read is read again; one that was no image is dropped without
    // being read (and its error logged) a second time.
    if (std::filesystem::last_write_time(path, ec) == still.written && !ec) {
      if (!still.texture) {
        DropMedia(path);
        return false;
      }
      field = std::move(still.texture);
      return true;
    }
  }
  // Reached when nothing was prepared or the file has changed since. Reading and decoding then
  // happen during the show itself, which PrepareStills is there to avoid.
  auto texture = ReadImage(path);
  if (!texture) {
    DropMedia(path);
    return false;
  }
  field = std::move(texture);
  return true;
}

// ---- shows ---------------------------------------------------------------------------------------

namespace {
// A counter outside the list gives an empty string, which the shows take as having no media. With
// two links, counter 1 gives the second and counter 2 gives "".
std::string LinkAt(const std::vector<std::string>& links, int counter) {
  return counter >= 0 && counter < static_cast<int>(links.size()) ? links[static_cast<std::size_t>(counter)]
                                                                   : std::string();
}
}  // namespace

std::vector<std::string> TovanAds::NextStills(AdTypes adType) {
  AdData* e = CurrentEntry(adType);
  // Lists the images the next show of this format will decode, so it must match the shows: one
  // missing here is still shown, but is read only at that moment. The video format decodes no
  // stills.
  if (!e || adType == AdTypes::VIDEO) return {};
  std::vector<std::string> links = {e->iconFileLink};
  if (adType == AdTypes::INTERSTITIAL || adType == AdTypes::INTERSTITIALVIDEO || adType == AdTypes::NATIVE)
    links.push_back(LinkAt(e->interstitialFileLink, e->interstitialFileCounter));
  std::vector<std::string> paths;
  for (const std::string& link : links)
    if (!link.empty()) paths.push_back(CachePath(link));
  return paths;
}

void TovanAds::PrepareStills(AdTypes adType) {
  // Images read ahead for a show that the rotation has moved past are let go.
  std::set<std::string> next;
  // Gathers the images of the ready formats, not just of adType, because formats can share a file.
  // Otherwise preparing a banner could discard an image that the interstitial is still going to
  // use.
  for (AdTypes type : {AdTypes::ICON, AdTypes::BANNER, AdTypes::INTERSTITIAL, AdTypes::INTERSTITIALVIDEO,
                       AdTypes::NATIVE, AdTypes::NATIVEVIDEO})
    if (*FormatOf(type)->ready)
      for (std::string& path : NextStills(type)) next.insert(std::move(path));
  // Images of a format not yet marked ready are missing from next, so they are dropped here and,
  // if they belong to adType, read again below.
  std::erase_if(prepared_, [&](const auto& still) { return !next.count(still.first); });
  for (const std::string& path : NextStills(adType)) {
    std::error_code ec;
    // The time is taken before the file is read. If the file is rewritten in between, the stored
    // time is the older one and DecodeInto reads the file again instead of using a stale image.
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec || !CachedFileExists(path)) continue;
    // Holds for entries without a texture too, so a file that is no image is not decoded again
    // until it changes.
    if (auto it = prepared_.find(path); it != prepared_.end() && it->second.written == written) continue;
    // One that is no image is noted as such (its error logged now), for the show to drop.
    auto texture = ReadImage(path);
    if (texture) texture->UploadAhead();
    prepared_[path] = {std::move(texture), written};
  }
}

void TovanAds::ShowIconAd() {
  if (!NBSettings::EnableIconAd() || !isIconAdReady) {
    SharedUtils::ShowWarning_NB("Icon Ad either not enabled or not ready!");
    return;
  }
  AdData* e = CurrentEntry(AdTypes::ICON);
  if (!e || e->iconFileLink.empty()) return;
  const std::string iconPath = CachePath(e->iconFileLink);
  if (!CachedFileExists(iconPath)) return;
  // DecodeInto leaves the field alone when it fails, so without this reset icon would still hold
  // the previous image.
  icon.reset();
  // The unusable file has already been dropped by DecodeInto, so the format is requested again
  // instead of being shown.
  if (!DecodeInto(icon, iconPath)) return RequestIconAd();
  TovanAdsIcon* view = ReuseView(iconView_, 0);
  if (!view) return;
  // A copy, so that the strings handed to the view do not depend on adData staying unchanged while
  // CreateAd runs.
  const AdData entry = *e;
  view->CreateAd(this, entry.name, entry.downloadLink);
  // Requests the format again without moving currentIcon, so the next icon show stays with the
  // same project.
  RequestIconAd();
}

void TovanAds::ShowBannerAd() {
  if (!NBSettings::EnableBannerAd() || !isBannerAdReady) {
    SharedUtils::ShowWarning_NB("Banner Ad either not enabled or not ready!");
    return;
  }
  bannerIcon.reset();
  AdData* e = CurrentEntry(AdTypes::BANNER);
  if (!e || e->iconFileLink.empty()) return;
  const std::string iconPath = CachePath(e->iconFileLink);
  if (!CachedFileExists(iconPath)) return;
  if (!DecodeInto(bannerIcon, iconPath)) return RequestBanneAd();
  TovanAdsBanner* view = ReuseView(bannerView_, 1);
  if (!view) return;
  const AdData entry = *e;
  // BannerAds holds positions in adData. With BannerAds {2, 0} and currentBanner 1, p is 0 and the
  // promo line comes from the first project.
  const int p = (*BannerAds)[static_cast<std::size_t>(currentBanner)];
  view->CreateAd(bannerIcon.get(), entry.name, GetPromoText(p), entry.downloadLink);
  RequestBanneAd();
}

bool TovanAds::ShowInterstitialAd() { return ShowInterstitialKind(false); }
bool TovanAds::ShowInterstitialVideoAd() { return ShowInterstitialKind(true); }

bool TovanAds::ShowInterstitialKind(bool video) {
  // Both interstitial kinds pass this gate first, so a show held back by it leaves the textures
  // and the rotation as they were.
  if (!Nimbrel::Nimbrel::CanShowAd()) {
    SharedUtils::ShowMessage_NB("Cannot show interstitial before 30 seconds !");
    return false;
  }
  if (video ? (!NBSettings::EnableIntersitialVideoAd() || !isInterstitialVideoAdReady)
            : (!NBSettings::EnableInterstitialAd() || !isInterstitialAdReady)) {
    SharedUtils::ShowWarning_NB(video ? "Interstitial Video Ad either not enabled or not ready!"
                                      : "Interstitial Ad either not enabled or not ready!");
    return false;
  }
  // The two kinds share these textures, so a show of either replaces the images of the other.
  interstitialIcon.reset();
  interstitialAdImage.reset();
  const AdTypes type = video ? AdTypes::INTERSTITIALVIDEO : AdTypes::INTERSTITIAL;
  AdData* e = CurrentEntry(type);
  if (!e) return false;
  const std::string iconLink = e->iconFileLink;
  const std::string imageLink = LinkAt(e->interstitialFileLink, e->interstitialFileCounter);
  const std::string videoLink = video ? LinkAt(e->interstitialVideoLink, e->interstitialVideoCounter) : "";
  // The video kind needs the icon and a still image as well as its video, so a project with only a
  // video is turned down.
  if (iconLink.empty() || imageLink.empty() || (video && videoLink.empty())) return false;
  const std::string iconPath = CachePath(iconLink), imagePath = CachePath(imageLink);
  const std::string videoPath = video ? CachePath(videoLink) : "";
  // All files are checked before the first decode, so a missing one costs no decoding work.
  if (!CachedFileExists(iconPath) || !CachedFileExists(imagePath) || (video && !CachedFileExists(videoPath)))
    return false;
  // If the second image fails, the first is already in place. Both are cleared so that an icon is
  // not left behind without its picture.
  if (!DecodeInto(interstitialIcon, iconPath) || !DecodeInto(interstitialAdImage, imagePath)) {
    interstitialIcon.reset();
    interstitialAdImage.reset();
    video ? RequestInterstitialVideoAd() : RequestInterstitialAd();
    return false;
  }
  const AdData entry = *e;
  const int p = (**FormatOf(type)->list)[static_cast<std::size_t>(*FormatOf(type)->position)];
  if (video) {
    // Each interstitial gets a new view, unlike the formats that refill theirs through ReuseView.
    TovanAdsInterstitialVideo* view = NewView(interstitialVideoView_, 3);
    if (!view) return false;
    view->CreateAd(entry.name, GetPromoText(p), entry.downloadLink, videoPath, this);
    RequestInterstitialVideoAd();
  } else {
    TovanAdsInterstitial* view = NewView(interstitialView_, 2);
    if (!view) return false;
    view->CreateAd(entry.name, GetPromoText(p), entry.downloadLink, this);
    RequestInterstitialAd();
  }
  return true;
}

bool TovanAds::ShowNativeAd() { return ShowNative(false, 0, 0); }
bool TovanAds::ShowNativeAdWithPosition(float PosX, float PosY) { return ShowNative(true, PosX, PosY); }

bool TovanAds::ShowNative(bool positioned, float PosX, float PosY) {
  if (!NBSettings::EnableNativeAd() || !isNativeAdReady) {
    // The positioned show answers for both positioned native formats, hence its text.
    SharedUtils::ShowWarning_NB(positioned ? "Native Video Ad either not enabled or not ready!"
                                           : "Native Ad either not enabled or not ready!");
    return false;
  }
  nativeAdImage.reset();
  // The native video show decodes into nativeIcon as well, so a show of either format replaces the
  // icon of the other.
  nativeIcon.reset();
  AdData* e = CurrentEntry(AdTypes::NATIVE);
  if (!e) return false;
  const std::string imageLink = LinkAt(e->interstitialFileLink, e->interstitialFileCounter);
  if (e->iconFileLink.empty() || imageLink.empty()) return false;
  const std::string iconPath = CachePath(e->iconFileLink), imagePath = CachePath(imageLink);
  if (!CachedFileExists(iconPath) || !CachedFileExists(imagePath)) return false;
  // A broken image ends the show with both textures cleared, and the new request lets the format
  // find other media.
  if (!DecodeInto(nativeIcon, iconPath) || !DecodeInto(nativeAdImage, imagePath)) {
    nativeIcon.reset();
    nativeAdImage.reset();
    RequestNativeAd();
    return false;
  }
  TovanAdsNative* view = ReuseView(nativeView_, 4);
  if (!view) return false;
  const AdData entry = *e;
  const int p = (*NativeAds)[static_cast<std::size_t>(currentNative)];
  if (positioned)
    view->CreateAdWithPosition(this, PosX, PosY, entry.name, GetPromoText(p), entry.downloadLink);
  else
    view->CreateAd(this, entry.name, GetPromoText(p), entry.downloadLink);
  RequestNativeAd();
  return true;
}

bool TovanAds::ShowNativeVideoAd() {
  if (!NBSettings::EnableNativeVideoAd() || !isNativeVideoAdReady) {
    SharedUtils::ShowWarning_NB("Native Video Ad either not enabled or not ready!");
    return false;
  }
  nativeIcon.reset();
  AdData* e = CurrentEntry(AdTypes::NATIVEVIDEO);
  if (!e || e->iconFileLink.empty()) return false;
  const std::string videoLink = LinkAt(e->videoFileLink, e->videoFileCounter);
  const std::string iconPath = CachePath(e->iconFileLink);
  const std::string videoPath = videoLink.empty() ? "" : CachePath(videoLink);
  if (!CachedFileExists(iconPath)) {
    // An icon already dropped is not downloaded again, or each show would fetch the same unusable
    // file.
    if (IsDropped(iconPath)) return false;
    // Fetch the icon and show once it is written.
    OnNativeIconLoaded.Add(this, &TovanAds::OnNativeIconDownloaded);
    // The return value is false although a show may follow, because nothing is on screen yet. The
    // link is joined directly to AD_BASE, which ends in a slash.
    StartRoutine(AdDownloadHandler(TovanURLs::AD_BASE + e->iconFileLink, iconPath, AdTypes::NATIVEVIDEO, 1, true));
    return false;
  }
  if (videoPath.empty() || !CachedFileExists(videoPath)) return false;
  if (!DecodeInto(nativeIcon, iconPath)) {
    RequestNativeVideoAd();
    return false;
  }
  TovanAdsNativeVideo* view = ReuseView(nativeVideoView_, 5);
  if (!view) return false;
  const AdData entry = *e;
  // Has to be read before SetNextAdCounter moves currentVideo, or the promo line would belong to
  // the next project.
  const int p = (*NativeVideoAds)[static_cast<std::size_t>(currentVideo)];
  view->CreateAd(this, entry.name, GetPromoText(p), videoPath, entry.downloadLink);
  // Moves on before the request, so that the request is made for the project shown next. The plain
  // video format moves along with it, as both use currentVideo.
  SetNextAdCounter(AdTypes::NATIVEVIDEO);
  RequestNativeVideoAd();
  return true;
}

void TovanAds::ShowVideoAd() { ShowVideo(false, 0, 0); }
void TovanAds::ShowVideoWithPosition(float PosX, float PosY) { ShowVideo(true, PosX, PosY); }

void TovanAds::ShowVideo(bool positioned, float PosX, float PosY) {
  // This method can itself be running as the handler of OnVideoAdReady. Removing it first makes a
  // waiting show happen once and keeps repeated early calls from adding it several times.
  OnVideoAdReady.Remove(this, &TovanAds::ShowVideoAd);
  if (!NBSettings::EnableVideoAd()) {
    SharedUtils::ShowWarning_NB(positioned ? "Video Ad not enabled !" : "Video Ad either not enabled or not ready!");
    return;
  }
  AdData* e = CurrentEntry(AdTypes::VIDEO);
  const std::string videoLink = e ? LinkAt(e->videoFileLink, e->videoFileCounter) : "";
  const std::string videoPath = videoLink.empty() ? "" : CachePath(videoLink);
  // A path that is not empty implies that e is not null, which makes the use of *e below valid.
  // IsDropped is asked here because a video does not pass through DecodeInto, where stills are
  // checked.
  if (isVideoAdReady && !videoPath.empty() && CachedFileExists(videoPath) && !IsDropped(videoPath)) {
    TovanAdsVideo* view = ReuseView(videoView_, 6);
    if (!view) return;
    const AdData entry = *e;
    if (positioned)
      view->CreateAdWithPosition(PosX, PosY, videoPath, entry.name, entry.downloadLink, this);
    else
      view->CreateAd(videoPath, entry.name, entry.downloadLink, this);
    // The order matters as in ShowNativeVideoAd: fill the view, move the shared position, then
    // request what comes next.
    SetNextAdCounter(AdTypes::VIDEO);
    RequestVideoAd();
    OnVideoAdReady.Remove(this, &TovanAds::ShowVideoAd);
    return;
  }
  // Shown, unpositioned, as soon as the video format becomes ready.
  OnVideoAdReady.Add(this, &TovanAds::ShowVideoAd);
  SharedUtils::ShowWarning_NB("Video Ad not ready yet!");
}

// Removes a format's views from the scene and lets go of the textures its shows decoded. The
// rotation and the ready flags stay as they are, so the format can be shown again.
void TovanAds::DestroyAd(AdTypes adType) {
  switch (adType) {
    case AdTypes::ICON:
      DestroyViews<TovanAdsIcon>(false);
      icon.reset();
      break;
    case AdTypes::BANNER:
      DestroyViews<TovanAdsBanner>(false);
      bannerIcon.reset();
      break;
    case AdTypes::INTERSTITIAL:
      DestroyViews<TovanAdsInterstitial>(false);
      interstitialIcon.reset();
      interstitialAdImage.reset();
      break;
    case AdTypes::INTERSTITIALVIDEO:
      DestroyViews<TovanAdsInterstitialVideo>(false);
      // The same two textures as in the case above, so destroying either interstitial kind clears
      // the images of both.
      interstitialIcon.reset();
      interstitialAdImage.reset();
      break;
    case AdTypes::NATIVE:
      DestroyViews<TovanAdsNative>(false);
      nativeIcon.reset();
      nativeAdImage.reset();
      break;
    case AdTypes::NATIVEVIDEO:
      // With true, DestroyViews has the player release its target texture before the object goes,
      // which only views with a player need.
      DestroyViews<TovanAdsNativeVideo>(true);
      nativeIcon.reset();
      nativeAdImage.reset();
      break;
    case AdTypes::VIDEO:
      // Cancels a show that is still waiting for the video to become ready; otherwise the ad would
      // appear after it was dismissed.
      OnVideoAdReady.Remove(this, &TovanAds::ShowVideoAd);
      DestroyViews<TovanAdsVideo>(true);
      break;
    default: break;
  }
}

}  // namespace Tovanworks::TovanAds
