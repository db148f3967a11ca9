#pragma once
// mediation/settings: NBSettings, the mediation library's settings asset
// (resources/Tovanworks/Nimbrel/NBSettings.json, resource path "Tovanworks/Nimbrel/NBSettings"):
// per-platform SDK keys and ad unit ids, the banner, the interstitial pacing timer, the house-ad
// format switches and three flags. Server values live in memory until the process ends.
// Keys and secret keys are never logged.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/sdk/sdk.h"
#include "framework/shared/shared.h"

namespace Tovanworks::Nimbrel {

using Shared::Brands;
using Shared::Platforms;

enum class BannerSizes : std::int32_t { LARGE = 1, RECTANGLE = 2, BANNER = 3, SMART = 4 };

}  // namespace Tovanworks::Nimbrel

ENGINE_ENUM_NAMES(Tovanworks::Nimbrel::BannerSizes, {Tovanworks::Nimbrel::BannerSizes::LARGE, "LARGE"},
                  {Tovanworks::Nimbrel::BannerSizes::RECTANGLE, "RECTANGLE"},
                  {Tovanworks::Nimbrel::BannerSizes::BANNER, "BANNER"},
                  {Tovanworks::Nimbrel::BannerSizes::SMART, "SMART"})

namespace Tovanworks::Nimbrel {

using Shared::Brands;
using Shared::Platforms;

struct AdMobAdUnits {
  std::string BannerId;
  std::string InterstitialId;
  std::string RewardedVideoId;
  std::string AppOpenId;
  std::string NativeId;
  template <class V>
  void Visit(V& v) {
    v("BannerId", BannerId);
    v("InterstitialId", InterstitialId);
    v("RewardedVideoId", RewardedVideoId);
    v("AppOpenId", AppOpenId);
    v("NativeId", NativeId);
  }
};

// The raw ids the server sends for one platform. FBAppId, FPGameId and FPAPIKey are kept unused.
struct AdIds {
  std::string ISKey, AdmobAppId, FBAppId, GAGameKey, GASecretKey, FPGameId, FPAPIKey, AdmobBannerid,
      AdmobInterstitialid, AdmobRewardedid, AdmobAppOpenid, AdmobNativeid;

  AdIds() = default;
  AdIds(std::string isKey, std::string admobAppId, std::string fbAppId, std::string gaGameKey, std::string gaSecretKey,
        std::string fpGameId, std::string fpApiKey, std::string admobBannerid, std::string admobInterstitialid,
        std::string admobRewardedid, std::string admobAppOpenid, std::string admobNativeid);

  template <class V>
  void Visit(V& v) {
    v("ISKey", ISKey);
    v("AdmobAppId", AdmobAppId);
    v("FBAppId", FBAppId);
    v("GAGameKey", GAGameKey);
    v("GASecretKey", GASecretKey);
    v("FPGameId", FPGameId);
    v("FPAPIKey", FPAPIKey);
    v("AdmobBannerid", AdmobBannerid);
    v("AdmobInterstitialid", AdmobInterstitialid);
    v("AdmobRewardedid", AdmobRewardedid);
    v("AdmobAppOpenid", AdmobAppOpenid);
    v("AdmobNativeid", AdmobNativeid);
  }
  // The field named exactly `network` ("ISKey", "AdmobBannerid", ...), or nullptr.
  std::string* FieldNamed(std::string_view network);
};

// Banner and timer record from the server.
struct BannerData {
  std::string Platform;             // "Google", "Apple" or "Amazon"
  std::int32_t BannerSize = 0;      // a BannerSizes value
  std::int32_t BannerPosition = 0;  // TOP 1, BOTTOM 2
  float AdTimer = 0;                // seconds
  template <class V>
  void Visit(V& v) {
    v("Platform", Platform);
    v("BannerSize", BannerSize);
    v("BannerPosition", BannerPosition);
    v("AdTimer", AdTimer);
  }
};

// One id from the server: the AdIds field `Network` of platform `Platform` is `AdKey`.
struct AdIdData {
  std::string Platform;  // "Google", "Apple", "Amazon" or "UDP"
  std::string Network;
  std::string AdKey;
  template <class V>
  void Visit(V& v) {
    v("Platform", Platform);
    v("Network", Network);
    v("AdKey", AdKey);
  }
};

class NBSettings : public engine::Asset {
  ENGINE_OBJECT(NBSettings)

 public:
  static constexpr const char* kResourcePath = "Tovanworks/Nimbrel/NBSettings";
  static constexpr const char* NBSettingsAssetName = "NBSettings";

  struct AdMobIDs {
    std::string AppID;
    // Always present and updated in place, so a holder of it sees new ids.
    AdMobAdUnits AdUnits;
    AdMobIDs() = default;
    explicit AdMobIDs(std::string appId) : AppID(std::move(appId)) {}
    template <class V>
    void Visit(V& v) {
      v("AppID", AppID);
      v("AdUnits", AdUnits);
    }
  };
  struct GameAnalyticsIDs {
    std::string GameKey;
    std::string SecretKey;  // secret: never logged
    GameAnalyticsIDs() = default;
    GameAnalyticsIDs(std::string gameKey, std::string secretKey)
        : GameKey(std::move(gameKey)), SecretKey(std::move(secretKey)) {}
    template <class V>
    void Visit(V& v) {
      v("GameKey", GameKey);
      v("SecretKey", SecretKey);
    }
  };

  // The loaded settings while alive; else the asset; else (one log line naming the file) fresh ones.
  static NBSettings& Instance();

  bool EnablePlugin = false;
  std::string UserSignature;  // secret: never logged
  std::string BundleIdentifier;
  Brands Brand = Brands::Aldmoor;
  Platforms Platform = Platforms::Google;
  bool EnableTimer = true;
  float TimerValue = 20;  // seconds between interstitials
  std::string MEDKEY_Google, MEDKEY_Amazon, MEDKEY_Apple;
  AdMobIDs AdmobIDs_Google, AdmobIDs_Amazon, AdmobIDs_Apple;
  GameAnalyticsIDs GameAnalyticsIDs_Google, GameAnalyticsIDs_Amazon, GameAnalyticsIDs_Apple;
  AdIds Google_IDs, Amazon_IDs, Apple_IDs;
  BannerData banner_Google, banner_Apple, banner_Amazon;
  std::string error;
  std::vector<std::string> SKAdNetworkIDs;
  BannerSizes BannerSize = BannerSizes::SMART;
  engine::sdk::BannerPosition BannerPosition = engine::sdk::BannerPosition::BOTTOM;
  bool enableIconAd = false;
  bool enableBannerAd = false;
  bool enableInterstitialAd = false;
  bool enableIntersitialVideoAd = false;
  bool enableVideoAd = true;
  bool enableNativeAd = false;
  bool enableNativeVideoAd = true;
  bool Logs = false;
  bool Validation = false;
  bool TestMode = false;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("EnablePlugin", EnablePlugin);
    v("UserSignature", UserSignature);
    v("BundleIdentifier", BundleIdentifier);
    v("Brand", Brand);
    v("Platform", Platform);
    v("EnableTimer", EnableTimer);
    v("TimerValue", TimerValue);
    v("MEDKEY_Google", MEDKEY_Google);
    v("MEDKEY_Amazon", MEDKEY_Amazon);
    v("MEDKEY_Apple", MEDKEY_Apple);
    v("AdmobIDs_Google", AdmobIDs_Google);
    v("AdmobIDs_Amazon", AdmobIDs_Amazon);
    v("AdmobIDs_Apple", AdmobIDs_Apple);
    v("GameAnalyticsIDs_Google", GameAnalyticsIDs_Google);
    v("GameAnalyticsIDs_Amazon", GameAnalyticsIDs_Amazon);
    v("GameAnalyticsIDs_Apple", GameAnalyticsIDs_Apple);
    v("Google_IDs", Google_IDs);
    v("Amazon_IDs", Amazon_IDs);
    v("Apple_IDs", Apple_IDs);
    v("banner_Google", banner_Google);
    v("banner_Apple", banner_Apple);
    v("banner_Amazon", banner_Amazon);
    v("error", error);
    v("SKAdNetworkIDs", SKAdNetworkIDs);
    v("BannerSize", BannerSize);
    v("BannerPosition", BannerPosition);
    v("enableIconAd", enableIconAd);
    v("enableBannerAd", enableBannerAd);
    v("enableInterstitialAd", enableInterstitialAd);
    v("enableIntersitialVideoAd", enableIntersitialVideoAd);
    v("enableVideoAd", enableVideoAd);
    v("enableNativeAd", enableNativeAd);
    v("enableNativeVideoAd", enableNativeVideoAd);
    v("Logs", Logs);
    v("Validation", Validation);
    v("TestMode", TestMode);
  }

  // Plain getters of Instance().
  static std::string GetSignature();
  static Platforms GetPlatform();
  static Brands GetBrand();
  static bool GetLogs();
  static bool GetValidation();
  static bool GetTestMode();
  static float GetAdTimer();
  static bool IsAdTimerEnabled();
  static engine::sdk::BannerPosition GetBannerPosition();
  static std::string GetMediationKey_Google();
  static std::string GetMediationKey_Apple();
  static bool EnableIconAd();
  static bool EnableBannerAd();
  static bool EnableInterstitialAd();
  static bool EnableIntersitialVideoAd();
  static bool EnableVideoAd();
  static bool EnableNativeAd();
  static bool EnableNativeVideoAd();
  // The framework's advertisements switch (KVNSettings).
  static bool IsAdvertisementsEnabled();

  // Selected by Platform: Amazon builds use the Google key and AdMob ids; UDP uses the Google key
  // and has no AdMob ids; any other value has none.
  static std::string GetMediationKey();
  static std::string GetAdmobAppID();
  // The unit record inside the settings (it lives as long as the settings), or nullptr.
  static AdMobAdUnits* GetAdmobAdUnits();
  // Marks the SDK's SMART size adaptive, then maps BannerSize (anything else than 1..4 is SMART).
  static engine::sdk::BannerSize GetBannerSize();

  static void SetBrand(Brands brand);
  static void SetPlatform(Platforms platform);
  static void SetLogs(bool logs);
  static void SetTestMode(bool test);
  // Switches the timer on; sets TimerValue only when `platform` is the settings' platform.
  static void SetAdTimer(float timer, Platforms platform);

  // Rebuilds the per-platform banner records and id sets from the server's arrays, then runs
  // SetMediationIDs (which ends with SetBannerValues). An absent array applies nothing.
  static void SetMediationDataFromServer(const std::optional<std::vector<BannerData>>& bannerData,
                                         const std::optional<std::vector<AdIdData>>& adIdData);
  // Derives keys, AdMob ids and analytics keys from the id sets, writes the analytics keys into
  // the analytics SDK's settings object, then runs SetBannerValues.
  static void SetMediationIDs();
  static void SetBannerValues();
  static void OverrideMediationKeys(const std::vector<Shared::MediationData>& data);

  // Release checks (the publisher's `cascade --check-settings`), on the loaded instance.
  // A signature of 35 to 55 characters; false with the message otherwise.
  static bool ValidateSignature(const std::string& signature, std::string& errorMessage);
  // The bundle identifier contains the brand's name in lower case (the first brand also accepts
  // "grovelark", the second "pebbleriot").
  static bool ValidateBrand(Brands brand, std::string& errorMessage);
  static bool CanGetIDs();
  static bool CanSyncMediationKey();
  // Stores signature, brand and platform; "testing" sets Logs, Validation and TestMode,
  // "production" clears them; any other stage changes no flag.
  static void SetBuildTimeParameters(const std::string& signature, Brands brand, Platforms platform,
                                     const std::string& buildStage);

 private:
  static inline engine::Ref<NBSettings> cached_;
};

// Registers NBSettings and its "NBSettings" named asset.
void RegisterMediationSettingsTypes();

}  // namespace Tovanworks::Nimbrel
