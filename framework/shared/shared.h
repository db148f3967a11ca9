#pragma once
// framework/shared: the enumerations every subsystem shares, the SharedUtils hub (process-wide
// copies of a few settings values, the two log families, the failure-answer test), the
// JsonHelper for the products server's array answers, and the Endpoints configuration asset.
//
// [SECTION] enumerations
// [SECTION] SharedUtils
// [SECTION] JsonHelper
// [SECTION] shared records and the Endpoints asset
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"

// =============================================================================================
// [SECTION] enumerations. Numbers are binding; names convert to and from text exactly.

namespace Tovanworks::Shared {

enum class Orientation : std::int32_t { Landscape = 0, Portrait = 1 };
enum class Brands : std::int32_t { Aldmoor = 0, Brisklane = 1, Cobalin = 2, Duskwel = 3, Emberlyn = 4, Fernholt = 5 };
enum class Platforms : std::int32_t { Google = 0, Apple = 1, Amazon = 2, UDP = 3 };
enum class ProjectCategory : std::int32_t {
  Action = 0,
  Adventure = 1,
  Arcade = 2,
  Board = 3,
  Card = 4,
  Casino = 5,
  Casual = 6,
  Education = 7,
  Music = 8,
  Puzzle = 9,
  Racing = 10,
  RolePlaying = 11,
  Simulation = 12,
  Sports = 13,
  Strategy = 14,
  Trivia = 15,
  Word = 16
};
enum class PlacementTypes : std::int32_t { Network = 0, CrossPromo = 1, Both = 2 };
enum class PlacementNames : std::int32_t {
  MainMenu = 0,
  LevelSelection = 1,
  PlayerSelection = 2,
  LoadingScreen = 3,
  PauseScreen = 4,
  LevelComplete = 5,
  LevelFailed = 6
};
// No member 0: a zero value is "no type".
enum class AdTypes : std::int32_t {
  ICON = 1,
  INTERSTITIAL = 2,
  NATIVE = 3,
  VIDEO = 4,
  BANNER = 5,
  REWARDED = 6,
  INTERSTITIALVIDEO = 7,
  NATIVEVIDEO = 8
};

}  // namespace Tovanworks::Shared

namespace Tovanworks::Kelvane::Generic {

// A scene is loaded by the member's name.
enum class Scenes : std::int32_t {
  SplashScreen = 0,
  MainMenu = 1,
  LoadingScreen = 2,
  PlayerSelection = 3,
  GamePlay = 4
};
enum class SoundType : std::int32_t {
  GameSplash = 0,
  MenusMusic = 1,
  GamePlayMusic = 2,
  LevelComplete = 3,
  LevelFailed = 4,
  ButtonPressed = 5,
  CountDown = 6,
  VirtualItemPurchased = 7
};
enum class ItemPurchaseTypes : std::int32_t { None = 0, LevelBased = 1, VirtualItem = 2 };
enum class CurrencyTypes : std::int32_t { Coins = 0, Gems = 1 };
enum class RewardMultipliers : std::int32_t { Level = 0, Score = 1 };

}  // namespace Tovanworks::Kelvane::Generic

namespace Tovanworks::Kelvane::Settings {

enum class CampaignType : std::int32_t {
  LocalCampaign = 0,
  BrandCampaign = 1,
  CategoryCampaign = 2,
  UniversalCampaign = 3
};
enum class Stage : std::int32_t { TESTING = 0, PRODUCTION = 1 };

}  // namespace Tovanworks::Kelvane::Settings

// clang-format off
ENGINE_ENUM_NAMES(Tovanworks::Shared::Orientation,
  {Tovanworks::Shared::Orientation::Landscape, "Landscape"}, {Tovanworks::Shared::Orientation::Portrait, "Portrait"})
ENGINE_ENUM_NAMES(Tovanworks::Shared::Brands,
  {Tovanworks::Shared::Brands::Aldmoor, "Aldmoor"}, {Tovanworks::Shared::Brands::Brisklane, "Brisklane"},
  {Tovanworks::Shared::Brands::Cobalin, "Cobalin"}, {Tovanworks::Shared::Brands::Duskwel, "Duskwel"},
  {Tovanworks::Shared::Brands::Emberlyn, "Emberlyn"}, {Tovanworks::Shared::Brands::Fernholt, "Fernholt"})
ENGINE_ENUM_NAMES(Tovanworks::Shared::Platforms,
  {Tovanworks::Shared::Platforms::Google, "Google"}, {Tovanworks::Shared::Platforms::Apple, "Apple"},
  {Tovanworks::Shared::Platforms::Amazon, "Amazon"}, {Tovanworks::Shared::Platforms::UDP, "UDP"})
ENGINE_ENUM_NAMES(Tovanworks::Shared::ProjectCategory,
  {Tovanworks::Shared::ProjectCategory::Action, "Action"}, {Tovanworks::Shared::ProjectCategory::Adventure, "Adventure"},
  {Tovanworks::Shared::ProjectCategory::Arcade, "Arcade"}, {Tovanworks::Shared::ProjectCategory::Board, "Board"},
  {Tovanworks::Shared::ProjectCategory::Card, "Card"}, {Tovanworks::Shared::ProjectCategory::Casino, "Casino"},
  {Tovanworks::Shared::ProjectCategory::Casual, "Casual"}, {Tovanworks::Shared::ProjectCategory::Education, "Education"},
  {Tovanworks::Shared::ProjectCategory::Music, "Music"}, {Tovanworks::Shared::ProjectCategory::Puzzle, "Puzzle"},
  {Tovanworks::Shared::ProjectCategory::Racing, "Racing"}, {Tovanworks::Shared::ProjectCategory::RolePlaying, "RolePlaying"},
  {Tovanworks::Shared::ProjectCategory::Simulation, "Simulation"}, {Tovanworks::Shared::ProjectCategory::Sports, "Sports"},
  {Tovanworks::Shared::ProjectCategory::Strategy, "Strategy"}, {Tovanworks::Shared::ProjectCategory::Trivia, "Trivia"},
  {Tovanworks::Shared::ProjectCategory::Word, "Word"})
ENGINE_ENUM_NAMES(Tovanworks::Shared::PlacementTypes,
  {Tovanworks::Shared::PlacementTypes::Network, "Network"}, {Tovanworks::Shared::PlacementTypes::CrossPromo, "CrossPromo"},
  {Tovanworks::Shared::PlacementTypes::Both, "Both"})
ENGINE_ENUM_NAMES(Tovanworks::Shared::PlacementNames,
  {Tovanworks::Shared::PlacementNames::MainMenu, "MainMenu"},
  {Tovanworks::Shared::PlacementNames::LevelSelection, "LevelSelection"},
  {Tovanworks::Shared::PlacementNames::PlayerSelection, "PlayerSelection"},
  {Tovanworks::Shared::PlacementNames::LoadingScreen, "LoadingScreen"},
  {Tovanworks::Shared::PlacementNames::PauseScreen, "PauseScreen"},
  {Tovanworks::Shared::PlacementNames::LevelComplete, "LevelComplete"},
  {Tovanworks::Shared::PlacementNames::LevelFailed, "LevelFailed"})
ENGINE_ENUM_NAMES(Tovanworks::Shared::AdTypes,
  {Tovanworks::Shared::AdTypes::ICON, "ICON"}, {Tovanworks::Shared::AdTypes::INTERSTITIAL, "INTERSTITIAL"},
  {Tovanworks::Shared::AdTypes::NATIVE, "NATIVE"}, {Tovanworks::Shared::AdTypes::VIDEO, "VIDEO"},
  {Tovanworks::Shared::AdTypes::BANNER, "BANNER"}, {Tovanworks::Shared::AdTypes::REWARDED, "REWARDED"},
  {Tovanworks::Shared::AdTypes::INTERSTITIALVIDEO, "INTERSTITIALVIDEO"},
  {Tovanworks::Shared::AdTypes::NATIVEVIDEO, "NATIVEVIDEO"})
ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Generic::Scenes,
  {Tovanworks::Kelvane::Generic::Scenes::SplashScreen, "SplashScreen"},
  {Tovanworks::Kelvane::Generic::Scenes::MainMenu, "MainMenu"},
  {Tovanworks::Kelvane::Generic::Scenes::LoadingScreen, "LoadingScreen"},
  {Tovanworks::Kelvane::Generic::Scenes::PlayerSelection, "PlayerSelection"},
  {Tovanworks::Kelvane::Generic::Scenes::GamePlay, "GamePlay"})
ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Generic::SoundType,
  {Tovanworks::Kelvane::Generic::SoundType::GameSplash, "GameSplash"},
  {Tovanworks::Kelvane::Generic::SoundType::MenusMusic, "MenusMusic"},
  {Tovanworks::Kelvane::Generic::SoundType::GamePlayMusic, "GamePlayMusic"},
  {Tovanworks::Kelvane::Generic::SoundType::LevelComplete, "LevelComplete"},
  {Tovanworks::Kelvane::Generic::SoundType::LevelFailed, "LevelFailed"},
  {Tovanworks::Kelvane::Generic::SoundType::ButtonPressed, "ButtonPressed"},
  {Tovanworks::Kelvane::Generic::SoundType::CountDown, "CountDown"},
  {Tovanworks::Kelvane::Generic::SoundType::VirtualItemPurchased, "VirtualItemPurchased"})
ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Generic::ItemPurchaseTypes,
  {Tovanworks::Kelvane::Generic::ItemPurchaseTypes::None, "None"},
  {Tovanworks::Kelvane::Generic::ItemPurchaseTypes::LevelBased, "LevelBased"},
  {Tovanworks::Kelvane::Generic::ItemPurchaseTypes::VirtualItem, "VirtualItem"})
ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Generic::CurrencyTypes,
  {Tovanworks::Kelvane::Generic::CurrencyTypes::Coins, "Coins"},
  {Tovanworks::Kelvane::Generic::CurrencyTypes::Gems, "Gems"})
ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Generic::RewardMultipliers,
  {Tovanworks::Kelvane::Generic::RewardMultipliers::Level, "Level"},
  {Tovanworks::Kelvane::Generic::RewardMultipliers::Score, "Score"})
ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Settings::CampaignType,
  {Tovanworks::Kelvane::Settings::CampaignType::LocalCampaign, "LocalCampaign"},
  {Tovanworks::Kelvane::Settings::CampaignType::BrandCampaign, "BrandCampaign"},
  {Tovanworks::Kelvane::Settings::CampaignType::CategoryCampaign, "CategoryCampaign"},
  {Tovanworks::Kelvane::Settings::CampaignType::UniversalCampaign, "UniversalCampaign"})
ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Settings::Stage,
  {Tovanworks::Kelvane::Settings::Stage::TESTING, "TESTING"},
  {Tovanworks::Kelvane::Settings::Stage::PRODUCTION, "PRODUCTION"})
// clang-format on

namespace Tovanworks::Shared {

// =============================================================================================
// [SECTION] SharedUtils

// A record without fields, read from the build-time project meta file.
struct ProjectMeta {
  template <class V>
  void Visit(V&) {}
};

// Process-wide copies of settings values and the log operations. The copies hold the initial
// values below until KVNSettings::OverrideSharedData first runs at start-up; in particular logging
// is off until then. Read them, do not write them outside the settings.
class SharedUtils {
 public:
  SharedUtils() = delete;

  static inline std::int32_t ProjectID = -1;
  static inline std::string Signature;
  static inline bool EnableLogs = false;
  static inline bool TestAds = false;
  static inline Brands Brand = Brands::Aldmoor;
  static inline Platforms Platform = Platforms::Google;
  static inline ProjectCategory Category = ProjectCategory::Action;
  static inline Orientation GameOrientation = Orientation::Landscape;

  static std::int32_t GetProjectId() { return ProjectID; }

  // The framework's log ("Kelvane: " + message) and the mediation and house-ad libraries' log
  // ("Monivex: " + message). All six write one informational line, and nothing while EnableLogs
  // is off; the name only says the caller's intent. Never pass a secret (keys, signatures).
  static void ShowMessage_KVN(std::string_view message);
  static void ShowWarning_KVN(std::string_view message);
  static void ShowError_KVN(std::string_view message);
  static void ShowMessage_NB(std::string_view message);
  static void ShowWarning_NB(std::string_view message);
  static void ShowError_NB(std::string_view message);

  // True when a products-server answer holds a failure word after lower-casing: "failed" (not
  // tested when `ignore` is set), "sorry", "invalid", "mismatch". Plain substring tests, so
  // "Invalidated" counts. HasError_NB always tests "failed".
  static bool HasError_KVN(std::string_view query, bool ignore);
  static bool HasError_NB(std::string_view query);

  // Build-time pair: <parent of the resources directory>/ProjectSettings/ProjectMeta.asset, and
  // that file read as a ProjectMeta when it exists (nothing otherwise, or when it is not JSON).
  static std::string GetSavePath();
  static std::optional<ProjectMeta> GetMeta();

  // Puts every static back to its initial value (a new run of the process; tests).
  static void ResetToInitialValues();
};

// =============================================================================================
// [SECTION] JsonHelper

// The products server answers arrays as {"Data": [record, ...]}. FromJson returns the records, or
// nothing when the text is not JSON, not an object, has no "Data" array, or an element is not an
// object of T's fields with the right types; `error` then says which. Unknown keys are ignored.
class JsonHelper {
 public:
  template <class T>
  struct Wrapper {
    std::vector<T> Data;
    template <class V>
    void Visit(V& v) {
      v("Data", Data);
    }
  };

  template <class T>
  static std::optional<std::vector<T>> FromJson(std::string_view json, std::string* error = nullptr) {
    auto fail = [&](std::string why) -> std::optional<std::vector<T>> {
      if (error) *error = std::move(why);
      return std::nullopt;
    };
    const engine::Json j = engine::Json::parse(json, nullptr, false);
    if (j.is_discarded()) return fail("not valid JSON");
    if (!j.is_object()) return fail("not a JSON object");
    auto data = j.find("Data");
    if (data == j.end()) return fail("no \"Data\" key");
    if (!data->is_array()) return fail("\"Data\" is not an array");
    Wrapper<T> wrapper;
    engine::ReadResult r = engine::FromJson(j, wrapper);
    if (!r.ok()) return fail(r.errors.front());
    for (const auto& e : *data)
      if (!e.is_object()) return fail("an element of \"Data\" is not an object");
    return std::move(wrapper.Data);
  }
};

// =============================================================================================
// [SECTION] shared records and the Endpoints asset

// A mediation key for one platform, as the products server sends it.
struct MediationData {
  std::string MediationKey;
  std::string Platform;  // a Platforms member name
  template <class V>
  void Visit(V& v) {
    v("MediationKey", MediationKey);
    v("Platform", Platform);
  }
};

// Server addresses (configuration, never compiled in): resources/config/Endpoints.json,
// overridable with --set Endpoints.Field=VALUE. A missing file gives empty addresses, which make
// every request fail with a log line rather than reach an unintended host.
class Endpoints : public engine::Asset {
  ENGINE_OBJECT(Endpoints)

 public:
  static constexpr const char* kResourcePath = "config/Endpoints";
  // The products server's root address, ending in "/".
  std::string ProductsServer;
  // The address the start-up connectivity probe GETs.
  std::string ConnectivityProbe;
  // Root address of the ad service's vendor-configuration host.
  std::string VendorConfig;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("ProductsServer", ProductsServer);
    v("ConnectivityProbe", ConnectivityProbe);
    v("VendorConfig", VendorConfig);
  }

  // The loaded asset (cached for the engine's life), or a fresh one with empty addresses.
  static Endpoints& Instance();

  // `base` and `path` joined by exactly one "/" ("http://h/" + "/kvn/x.php" -> "http://h/kvn/x.php").
  static std::string JoinUrl(std::string_view base, std::string_view path);
  // An address on the products server: JoinUrl(Instance().ProductsServer, path).
  static std::string ProductsServerUrl(std::string_view path);

 private:
  static inline engine::Ref<Endpoints> cached_;
};

// The settings-asset lookup shared by KVNSettings, NBSettings and Endpoints: the cached asset while
// alive; else the asset at `path`; else (missing, not JSON, or another type: one log line naming the
// file) a fresh T with the --set overrides of `name` applied, cached under `path` for the engine's
// life. Needs a running Engine.
engine::Object* LoadSettingsObject(std::string_view path, std::string_view name, const std::type_info& type,
                                   std::unique_ptr<engine::Object> (*makeFresh)());
template <class T>
T& LoadSettingsAsset(engine::Ref<T>& cache, std::string_view path, std::string_view name) {
  if (T* alive = cache.get()) return *alive;
  engine::Object* o =
      LoadSettingsObject(path, name, typeid(T), [] { return std::unique_ptr<engine::Object>(new T()); });
  cache = dynamic_cast<T*>(o);
  return *cache.get();
}

// Registers the shared types and the "Endpoints" named asset (once per process, before --set
// overrides are checked).
void RegisterSharedTypes();

}  // namespace Tovanworks::Shared
