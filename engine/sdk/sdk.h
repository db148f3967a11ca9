#pragma once
// engine/sdk: the vendor SDKs the system calls, each an interface with the operations the system
// uses and a desktop implementation that really behaves.
//
// [SECTION] analytics SDK: settings object, events, the process's SDK instance
// [SECTION] mediation SDK: banner sizes and positions
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"

namespace engine::sdk {

// =============================================================================================
// [SECTION] analytics SDK

// Platform slots of the analytics settings object; each slot has its own game and secret key.
enum class AnalyticsPlatform { Android, IPhonePlayer };

// The analytics SDK's settings object (the SDK reads its keys from here at Initialize).
// Keys are per slot: slot i belongs to platforms[i]. Secret keys are never logged or recorded.
struct AnalyticsSettings {
  std::vector<AnalyticsPlatform> platforms;
  std::vector<std::string> gameKeys;
  std::vector<std::string> secretKeys;
  // Report the build number from the player settings instead of a hand-set one.
  bool usePlayerSettingsBuildNumber = false;

  // Appends a slot with empty keys.
  void AddPlatform(AnalyticsPlatform platform);
  // Removes slot `index` and its keys; an index out of range is logged and ignored.
  void RemovePlatform(std::size_t index);
  void RemoveAllPlatforms();
  // Sets a slot's key; an index without a slot is logged and ignored.
  void UpdateGameKey(std::size_t index, std::string key);
  void UpdateSecretKey(std::size_t index, std::string key);
  // The slot of `platform`, or -1.
  int SlotOf(AnalyticsPlatform platform) const;
};

enum class ProgressionStatus { Start, Complete, Fail };
enum class AdAction { Show, Clicked };
enum class AdType { Video, Interstitial, OfferWall, Banner };

// The analytics SDK as the system calls it. Events sent before Initialize are dropped with a
// warning, as the vendor SDK does. All calls come on the main thread.
class AnalyticsSdk : public Subsystem {
 public:
  AnalyticsSettings& settings() { return settings_; }
  bool isInitialized() const { return initialized_; }

  // Starts a session with the keys of the runtime platform's slot. A second call does nothing.
  void Initialize();
  // One or two progression strings ("GamePlay", "3").
  void AddProgressionEvent(ProgressionStatus status, std::string_view progression01);
  void AddProgressionEvent(ProgressionStatus status, std::string_view progression01, std::string_view progression02);
  // A named design event with a value (seconds, counts).
  void AddDesignEvent(std::string_view eventName, float value);
  // An ad shown or clicked: the ad format, the SDK that served it ("tovanadicon") and the placement.
  void AddAdEvent(AdAction action, AdType type, std::string_view adSdkName, std::string_view adPlacement);

 protected:
  // What a backend does with each call once initialised.
  virtual void OnInitialize() = 0;
  virtual void OnProgression(ProgressionStatus status, const std::vector<std::string>& progression) = 0;
  virtual void OnDesign(std::string_view eventName, float value) = 0;
  virtual void OnAd(AdAction action, AdType type, std::string_view adSdkName, std::string_view adPlacement) = 0;

 private:
  bool Ready(const char* what);

  AnalyticsSettings settings_;
  bool initialized_ = false;
};

// The desktop analytics backend: every call after Initialize is appended as one JSON line to
// "analytics.jsonl" in the persistent data directory, with the wall-clock time (UTC, ISO 8601),
// the engine's real time and the session id, so tests and people can see what was sent. The
// secret key never reaches the file. A file that cannot be written is logged once per session.
class DesktopAnalytics : public AnalyticsSdk {
 public:
  // `runtime`: whose slot's keys Initialize uses; the desktop stands in for an Android phone.
  explicit DesktopAnalytics(AnalyticsPlatform runtime = AnalyticsPlatform::Android);
  // Where the lines go: <persistent data directory>/analytics.jsonl.
  static std::string FilePath();
  const std::string& sessionId() const { return sessionId_; }

 protected:
  void OnInitialize() override;
  void OnProgression(ProgressionStatus status, const std::vector<std::string>& progression) override;
  void OnDesign(std::string_view eventName, float value) override;
  void OnAd(AdAction action, AdType type, std::string_view adSdkName, std::string_view adPlacement) override;

 private:
  void Append(nlohmann::ordered_json line);

  AnalyticsPlatform runtime_;
  std::string sessionId_;
  bool writeFailed_ = false;
};

// The analytics SDK of the running engine: the one installed with InstallAnalytics, else a
// DesktopAnalytics installed on first use. Lives as long as the engine; needs a running Engine.
AnalyticsSdk& Analytics();
// Installs `sdk` (a real collector, or a test double of the interface) as the engine's analytics SDK.
// Call once at start, before anything sends events; a second call is logged and keeps the first.
AnalyticsSdk& InstallAnalytics(Engine& engine, std::unique_ptr<AnalyticsSdk> sdk);

std::string_view ToString(AnalyticsPlatform p);
std::string_view ToString(ProgressionStatus s);
std::string_view ToString(AdAction a);
std::string_view ToString(AdType t);

// =============================================================================================
// [SECTION] mediation SDK: banner sizes and positions

enum class BannerPosition { TOP = 1, BOTTOM = 2 };

// A banner size of the mediation SDK: a predefined description ("BANNER", "LARGE", "RECTANGLE",
// "SMART") with its size in density-independent pixels. SMART fits the screen width; when
// marked adaptive its height follows the screen.
struct BannerSize {
  std::string description;
  int width = 0;   // dp; 0 for SMART (the screen's width)
  int height = 0;  // dp
  bool adaptive = false;

  // The SDK's predefined sizes. Smart() is the one shared, mutable object the SDK keeps, so
  // marking it adaptive affects every later use of it.
  static const BannerSize& Banner();
  static const BannerSize& Large();
  static const BannerSize& Rectangle();
  static BannerSize& Smart();
  void SetAdaptive(bool value) { adaptive = value; }
  bool operator==(const BannerSize&) const = default;
};

}  // namespace engine::sdk

ENGINE_ENUM_NAMES(engine::sdk::BannerPosition, {engine::sdk::BannerPosition::TOP, "TOP"},
                  {engine::sdk::BannerPosition::BOTTOM, "BOTTOM"})
