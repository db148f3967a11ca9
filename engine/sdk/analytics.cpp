// The analytics SDK layer: its settings object, the event surface and the desktop backend.
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>

#include "engine/sdk/sdk.h"

namespace engine::sdk {

// ---------------------------------------------------------------------------------------------
// Settings object

void AnalyticsSettings::AddPlatform(AnalyticsPlatform platform) {
  // The three lists are parallel: index i in each describes the same slot, so a new platform
  // brings an empty string for both of its keys.
  platforms.push_back(platform);
  gameKeys.emplace_back();
  secretKeys.emplace_back();
}

void AnalyticsSettings::RemovePlatform(std::size_t index) {
  if (index >= platforms.size()) {
    Log::Warningf("analytics: no platform slot {} to remove", index);
    return;
  }
  // Later slots move down by one, so an index taken before the call may name another platform
  // after it. The key lists can be shorter than the platform list, which is why each is erased
  // only when it reaches this slot.
  const auto at = static_cast<std::ptrdiff_t>(index);
  platforms.erase(platforms.begin() + at);
  if (index < gameKeys.size()) gameKeys.erase(gameKeys.begin() + at);
  if (index < secretKeys.size()) secretKeys.erase(secretKeys.begin() + at);
}

// Works from the back so that no remaining slot shifts and the index passed is valid on every
// pass.
void AnalyticsSettings::RemoveAllPlatforms() {
  while (!platforms.empty()) RemovePlatform(platforms.size() - 1);
}

void AnalyticsSettings::UpdateGameKey(std::size_t index, std::string key) {
  if (index >= platforms.size()) {
    Log::Warningf("analytics: no platform slot {} for a game key", index);
    return;
  }
  // Brings the key list to one entry per platform before writing. With three platforms and one
  // key, updating slot 2 leaves slot 1 as an empty string instead of writing past the end.
  gameKeys.resize(platforms.size());
  gameKeys[index] = std::move(key);
}

void AnalyticsSettings::UpdateSecretKey(std::size_t index, std::string key) {
  if (index >= platforms.size()) {
    Log::Warningf("analytics: no platform slot {} for a secret key", index);
    return;
  }
  secretKeys.resize(platforms.size());
  secretKeys[index] = std::move(key);
}

// Returns the first match, or -1 when there is none. AddPlatform accepts duplicates, so the keys
// of a platform's second slot are not found this way while the first remains.
int AnalyticsSettings::SlotOf(AnalyticsPlatform platform) const {
  for (std::size_t i = 0; i < platforms.size(); ++i)
    if (platforms[i] == platform) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Event surface

void AnalyticsSdk::Initialize() {
  if (initialized_) return;
  // Set before the hook runs, so an event sent from inside OnInitialize passes Ready, and a nested
  // Initialize returns at once instead of recursing.
  initialized_ = true;
  OnInitialize();
}

// The gate in front of each event hook: an early event is logged and lost, not queued for later.
// `what` only names the kind of event in the warning.
bool AnalyticsSdk::Ready(const char* what) {
  if (initialized_) return true;
  Log::Warningf("analytics: {} event before Initialize was dropped", what);
  return false;
}

void AnalyticsSdk::AddProgressionEvent(ProgressionStatus status, std::string_view progression01) {
  if (Ready("progression")) OnProgression(status, {std::string(progression01)});
}

void AnalyticsSdk::AddProgressionEvent(ProgressionStatus status, std::string_view progression01,
                                       std::string_view progression02) {
  // Both views are copied into strings, outer level first, so the hook's list doesn't depend on
  // the caller's buffers.
  if (Ready("progression")) OnProgression(status, {std::string(progression01), std::string(progression02)});
}

void AnalyticsSdk::AddDesignEvent(std::string_view eventName, float value) {
  if (Ready("design")) OnDesign(eventName, value);
}

void AnalyticsSdk::AddAdEvent(AdAction action, AdType type, std::string_view adSdkName, std::string_view adPlacement) {
  if (Ready("ad")) OnAd(action, type, adSdkName, adPlacement);
}

std::string_view ToString(AnalyticsPlatform p) {
  switch (p) {
    case AnalyticsPlatform::Android:
      return "Android";
    case AnalyticsPlatform::IPhonePlayer:
      return "IPhonePlayer";
  }
  // Reached only by a value outside the cases above. Without a default label, the compiler can
  // warn when a new enumerator has no case.
  return "Unknown";
}
std::string_view ToString(ProgressionStatus s) {
  switch (s) {
    case ProgressionStatus::Start:
      return "Start";
    case ProgressionStatus::Complete:
      return "Complete";
    case ProgressionStatus::Fail:
      return "Fail";
  }
  return "Undefined";
}
std::string_view ToString(AdAction a) {
  switch (a) {
    case AdAction::Show:
      return "Show";
    case AdAction::Clicked:
      return "Clicked";
  }
  return "Undefined";
}
std::string_view ToString(AdType t) {
  switch (t) {
    case AdType::Video:
      return "Video";
    case AdType::Interstitial:
      return "Interstitial";
    case AdType::OfferWall:
      return "OfferWall";
    case AdType::Banner:
      return "Banner";
  }
  return "Undefined";
}

// ---------------------------------------------------------------------------------------------
// Desktop backend

namespace {

std::string UtcNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Milliseconds within the current second: 1,500 ms after the epoch gives 500 here and second 1
  // below. Both parts come from the same `now`, so they describe one instant.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

// A float as the double that prints in its shortest float form (0.1f is recorded as 0.1).
double ShortestDouble(float value) {
  // JSON has no NaN or infinity, so these are recorded as 0.
  if (!std::isfinite(value)) return 0;
  std::array<char, 32> buf{};
  // Goes through text because widening 0.1f directly gives about 0.10000000149. to_chars writes
  // the shortest digits that read back as the same float, "0.1", and these are parsed as a double.
  // 32 characters hold any float in that form.
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  double out = 0;
  std::from_chars(buf.data(), end, out);
  return out;
}

}  // namespace

DesktopAnalytics::DesktopAnalytics(AnalyticsPlatform runtime) : runtime_(runtime) {}

std::string DesktopAnalytics::FilePath() {
  return (std::filesystem::path(Application::persistentDataPath()) / "analytics.jsonl").string();
}

void DesktopAnalytics::OnInitialize() {
  // A seeded (headless, reproducible) run gets a session id derived from its seed; others a
  // random one, as a phone would.
  const EngineConfig& config = Engine::Get().config();
  // The same seed gives the same session id on every run. Two 64-bit draws, each padded to 16 hex
  // digits, make an id of 32 digits.
  std::mt19937_64 gen(config.seeded ? 0x9e3779b97f4a7c15ull ^ config.seed : std::random_device{}());
  sessionId_ = fmt::format("{:016x}{:016x}", gen(), gen());
  writeFailed_ = false;

  const int slot = settings().SlotOf(runtime_);
  // The slot is -1 when this platform is not configured, so the sign is tested before the cast to
  // an unsigned index. The size test covers a key list shorter than the platform list.
  const std::string gameKey =
      slot >= 0 && static_cast<std::size_t>(slot) < settings().gameKeys.size() ? settings().gameKeys[slot] : "";
  const bool hasSecret = slot >= 0 && static_cast<std::size_t>(slot) < settings().secretKeys.size() &&
                         !settings().secretKeys[slot].empty();
  if (gameKey.empty()) Log::Warningf("analytics: no game key for {}; events are kept locally only", ToString(runtime_));
  nlohmann::ordered_json line;
  line["event"] = "initialize";
  line["platform"] = ToString(runtime_);
  line["gameKey"] = gameKey;
  // Records only whether a secret key is set; the key itself stays out of the file.
  line["secretKeySet"] = hasSecret;
  line["build"] = settings().usePlayerSettingsBuildNumber ? Application::version() : "";
  Append(std::move(line));
}

void DesktopAnalytics::OnProgression(ProgressionStatus status, const std::vector<std::string>& progression) {
  nlohmann::ordered_json line;
  line["event"] = "progression";
  line["status"] = ToString(status);
  line["progression"] = progression;
  Append(std::move(line));
}

void DesktopAnalytics::OnDesign(std::string_view eventName, float value) {
  nlohmann::ordered_json line;
  line["event"] = "design";
  line["name"] = eventName;
  // A plain float would be widened to double by the JSON library and show its extra digits.
  line["value"] = ShortestDouble(value);
  Append(std::move(line));
}

void DesktopAnalytics::OnAd(AdAction action, AdType type, std::string_view adSdkName, std::string_view adPlacement) {
  nlohmann::ordered_json line;
  line["event"] = "ad";
  line["action"] = ToString(action);
  line["adType"] = ToString(type);
  line["adSdkName"] = adSdkName;
  line["adPlacement"] = adPlacement;
  Append(std::move(line));
}

// Completes an event's line and appends it to the file. It uses the session id made in
// OnInitialize, which the Ready gate guarantees has started before any event arrives.
void DesktopAnalytics::Append(nlohmann::ordered_json fields) {
  nlohmann::ordered_json line;
  line["time"] = UtcNow();
  line["realtime"] = Time::realtimeSinceStartupAsDouble();
  line["session"] = sessionId_;
  // The common fields come first, then the event's own in the order they were added. An event
  // field named "time", "realtime" or "session" would replace the common value.
  for (auto& [k, v] : fields.items()) line[k] = v;
  // Text from callers may hold invalid UTF-8; replace it rather than fail the whole line.
  const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // Opened and closed for each event, so no handle is held between them. The dump has no
  // indentation and escapes line breaks inside strings, so each event takes exactly one line.
  std::ofstream out(FilePath(), std::ios::app | std::ios::binary);
  if (out) out << text << '\n';
  // Only the first failure is logged, until OnInitialize clears the flag; later events still try
  // to write.
  if (!out && !writeFailed_) {
    writeFailed_ = true;
    Log::Errorf("analytics: cannot append to {}", FilePath());
  }
}

// ---------------------------------------------------------------------------------------------
// The engine's instance

AnalyticsSdk& Analytics() {
  Engine& engine = Engine::Get();
  // The first call with no SDK installed creates the desktop one, so InstallAnalytics must run
  // before anything calls this.
  if (auto* sdk = engine.GetSubsystem<AnalyticsSdk>()) return *sdk;
  return *engine.AddSubsystem(std::make_unique<DesktopAnalytics>());
}

AnalyticsSdk& InstallAnalytics(Engine& engine, std::unique_ptr<AnalyticsSdk> sdk) {
  if (engine.GetSubsystem<AnalyticsSdk>()) {
    Log::Error("analytics: an SDK is already installed; keeping the first");
    // The SDK passed in is destroyed on return, so callers must go on with the returned reference,
    // not a pointer to the one they gave.
    return *engine.GetSubsystem<AnalyticsSdk>();
  }
  return *engine.AddSubsystem(std::move(sdk));
}

}  // namespace engine::sdk
