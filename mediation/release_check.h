#pragma once
// The publisher's checks before a release, on the shipped settings assets: the run-time has no
// editor, so `cascade --check-settings` and `cascade --build-stage testing|production` do its
// work. Both need a running Engine on the resources to check.
#include <ostream>
#include <string>

namespace Tovanworks::Nimbrel {

// Runs ValidateSignature, ValidateBrand, CanGetIDs and CanSyncMediationKey on NBSettings, one
// line each to `out`. True when the signature, the brand and the ids check pass (a missing
// mediation key is reported, not a failure: the game then fetches the ids at start-up).
bool CheckSettings(std::ostream& out);

// SetBuildTimeParameters with the asset's own signature, brand and platform, then writes the
// changed flags into the asset file (resources/Tovanworks/Nimbrel/NBSettings.json), keeping its
// other keys and their order. False with the reason for an unknown stage or an unwritable file.
bool WriteBuildStage(const std::string& stage, std::ostream& out);

}  // namespace Tovanworks::Nimbrel
