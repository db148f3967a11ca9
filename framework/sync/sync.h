#pragma once
// framework/sync: KVN_Initializer, the start-up object. It shares the settings, waits for a
// working connection (a GET of Endpoints.ConnectivityProbe, every 60 s of real time until one
// succeeds), then fetches the project record and the ad placements from the products server
// (Endpoints.ProductsServer) and overrides the settings in memory, and starts the ad mediation
// once the project record is applied. Every step logs through the framework log ("Kelvane: ").
//
// Wire formats (form-encoded POSTs, fields in this order):
//   kvn/fetchproject.php       ProjectId, Signature, Version, Platform  -> a KVNVariables object
//   kvn/fetchadplacements.php  ProjectId, Signature, Platform           -> {"Data": [AdPlacementsServer...]}
// An answer holding a failure word (SharedUtils::HasError_KVN; "failed" is not one for the
// placements), or one that is not of the shape above, changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "framework/settings/settings.h"

namespace Tovanworks::Kelvane::Settings {

// One placement rule as the server sends it: member names as text, and Use 0 for "no ads here".
struct AdPlacementsServer {
  std::string Placement;      // a PlacementNames member name, exactly ("LevelComplete")
  std::string PlacementType;  // a PlacementTypes member name, exactly ("Network", "CrossPromo", "Both")
  std::int32_t Use = 0;

  template <class V>
  void Visit(V& v) {
    v("Placement", Placement);
    v("PlacementType", PlacementType);
    v("Use", Use);
  }
};

}  // namespace Tovanworks::Kelvane::Settings

namespace Tovanworks::Kelvane::Generic {

class KVN_Initializer : public engine::Behaviour {
  ENGINE_OBJECT(KVN_Initializer)

 public:
  // The project record as the server sends it; keys are case-sensitive, and a missing key keeps
  // the default below.
  struct KVNVariables {
    bool TestAds = false;
    bool ShowAds = true;
    bool ShowCrossPromo = false;
    bool EnableLog = false;
    std::int32_t CampaignType = 0;      // a Settings::CampaignType value
    std::int32_t CampaignOverride = 0;  // a Settings::CampaignType value

    template <class V>
    void Visit(V& v) {
      v("TestAds", TestAds);
      v("ShowAds", ShowAds);
      v("ShowCrossPromo", ShowCrossPromo);
      v("EnableLog", EnableLog);
      v("CampaignType", CampaignType);
      v("CampaignOverride", CampaignOverride);
    }
  };

  // The live start-up object; a later one (the next scene's) destroys its own object.
  static inline KVN_Initializer* Instance = nullptr;

  // Seconds of real time between connectivity probes while offline.
  static constexpr float kRetrySeconds = 60;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // Reads a project-record answer; nothing (and `error` says why) when it is not a JSON object of
  // these keys with these types, or a campaign value names no CampaignType.
  static std::optional<KVNVariables> ParseProjectRecord(const std::string& answer, std::string* error = nullptr);
  // Turns the placements answer into rules, in order; nothing (and `error` says why) when it is not
  // {"Data": [...]} of AdPlacementsServer records, or when any record names no member exactly.
  static std::optional<std::vector<Settings::AdPlacements>> ParsePlacements(const std::string& answer,
                                                                            std::string* error = nullptr);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  engine::Routine CheckConnectivity();
  engine::Routine FetchProjectRecord();
  engine::Routine FetchAdPlacements();
};

// Registers KVN_Initializer (once per process, before loading).
void RegisterSyncTypes();

}  // namespace Tovanworks::Kelvane::Generic
