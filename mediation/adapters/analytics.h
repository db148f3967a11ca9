#pragma once
// mediation/adapters/analytics: the analytics adapters the facade forwards to. NB_GameAnalytics
// is the working one (progression events, house-ad display and click events); the others keep
// the same surface and do nothing.
#include <string>

#include "engine/core/core.h"
#include "engine/sdk/sdk.h"
#include "framework/shared/shared.h"

namespace Tovanworks::Nimbrel {

using Shared::AdTypes;

class NB_GameAnalytics : public engine::Behaviour {
  ENGINE_OBJECT(NB_GameAnalytics)

 public:
  static constexpr const char* kPrefabPath = "GameAnalytics/GameAnalytics";
  // The analytics SDK's scene object template.
  engine::Ref<engine::GameObject> GAPrefab;

  // Instantiates GAPrefab under this object and initialises the SDK.
  void InitializeAnalytics();
  void SceneLoadEvent(const std::string& LevelName);
  void SceneLoadEvent(const std::string& LevelName, std::int32_t LevelIndex);
  void LevelStartEvent(const std::string& LevelIndex);
  void LevelFailedEvent(const std::string& LevelIndex);
  void LevelWinEvent(const std::string& LevelIndex);
  void CrossPromoAdDisplayed(AdTypes adType, const std::string& ApplicationName);
  void CrossPromoAdClicked(AdTypes adType, const std::string& ApplicationName);

  // "tovanad" + the type's name in lower case; the analytics ad type, none for REWARDED.
  static std::string AdSdkName(AdTypes adType);
  static std::optional<engine::sdk::AdType> AnalyticsAdType(AdTypes adType);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("GAPrefab", GAPrefab);
  }

 private:
  void CrossPromoEvent(engine::sdk::AdAction action, AdTypes adType, const std::string& ApplicationName);
  // Would feed the ad SDK's impression revenue to analytics; nothing calls it.
  void StartILRD() {}
};

class NB_IronSourceAnalytics : public engine::Behaviour {
  ENGINE_OBJECT(NB_IronSourceAnalytics)

 public:
  void InitializeAnalytics();
  void SceneLoadEvent(const std::string&) {}
  void SceneLoadEvent(const std::string&, std::int32_t) {}
  void LevelStartEvent(const std::string&) {}
  void LevelFailedEvent(const std::string&) {}
  void LevelWinEvent(const std::string&) {}
  void CrossPromoAdDisplayed(AdTypes, const std::string&) {}
  void CrossPromoAdClicked(AdTypes, const std::string&) {}
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

class NB_Firebase : public engine::Behaviour {
  ENGINE_OBJECT(NB_Firebase)

 public:
  bool isInitialized = false;  // never set
  void SceneLoadEvent(const std::string&) {}
  void SceneLoadEvent(const std::string&, std::int32_t) {}
  void LevelStartEvent(const std::string&) {}
  void LevelFailedEvent(const std::string&) {}
  void LevelWinEvent(const std::string&) {}
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("isInitialized", isInitialized);
  }
};

class NB_Facebook : public engine::Behaviour {
  ENGINE_OBJECT(NB_Facebook)
 public:
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

class NB_TenjinAttribution : public engine::Behaviour {
  ENGINE_OBJECT(NB_TenjinAttribution)
 public:
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

// The analytics SDK's scene object: the prefab's component; it has no behaviour of its own here.
class GameAnalyticsObject : public engine::Behaviour {
  ENGINE_OBJECT(GameAnalyticsObject)
 public:
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

}  // namespace Tovanworks::Nimbrel
