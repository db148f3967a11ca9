/*
 * Runs the settings checks and prints a verdict for each, or switches the build stage and saves
 * the resulting flags to the asset's JSON. Both functions work on the shared NBSettings instance.
 * A stage change reaches that instance first, and the file is then updated from its flags.
 */
#include "mediation/release_check.h"

#include <filesystem>
#include <fstream>

#include "engine/core/core.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::Nimbrel {

bool CheckSettings(std::ostream& out) {
  NBSettings& s = NBSettings::Instance();
  std::string why;
  const bool signature = NBSettings::ValidateSignature(s.UserSignature, why);
  out << "ValidateSignature: " << (signature ? "ok" : why) << '\n';
  const bool brand = NBSettings::ValidateBrand(s.Brand, why);
  out << "ValidateBrand: " << (brand ? "ok (" + s.BundleIdentifier + ")" : why) << '\n';
  const bool ids = NBSettings::CanGetIDs();
  out << "CanGetIDs: " << (ids ? "true" : "false") << '\n';
  out << "CanSyncMediationKey: "
      << (NBSettings::CanSyncMediationKey() ? "true" : "false (no key in the asset; ids are fetched at start-up)") << '\n';
  return signature && brand && ids;
}

bool WriteBuildStage(const std::string& stage, std::ostream& out) {
  if (stage != "testing" && stage != "production") {
    out << "--build-stage expects testing or production, got '" << stage << "'\n";
    return false;
  }
  NBSettings& s = NBSettings::Instance();
  NBSettings::SetBuildTimeParameters(s.UserSignature, s.Brand, s.Platform, stage);
  const auto file = engine::Resources::Locate(NBSettings::kResourcePath);
  if (!file) {
    out << "no NBSettings asset under " << engine::Resources::root().string() << '\n';
    return false;
  }
  auto text = engine::Resources::ReadText(NBSettings::kResourcePath);
  // Exceptions are off, so absent or malformed text yields a discarded value, which the object
  // test below turns into a false return.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text ? *text : "", nullptr, false);
  if (!j.is_object()) {
    out << file->string() << " is not a JSON object\n";
    return false;
  }
  // Signature, brand and platform were passed in from the instance itself, so these flags are all
  // that the stage can have changed.
  j["Logs"] = s.Logs;
  j["Validation"] = s.Validation;
  j["TestMode"] = s.TestMode;
  // Through a temporary file, so a failed write leaves the asset as it was.
  const auto tmp = std::filesystem::path(file->string() + ".tmp");
  {
    // The inner block closes the stream, so the text is flushed before the rename.
    std::ofstream o(tmp, std::ios::trunc);
    o << j.dump(2) << '\n';
    if (!o) {
      out << "cannot write " << tmp.string() << '\n';
      return false;
    }
  }
  std::error_code ec;
  // The error_code overload reports a failed rename through `ec` instead of throwing.
  std::filesystem::rename(tmp, *file, ec);
  if (ec) {
    out << "cannot replace " << file->string() << ": " << ec.message() << '\n';
    return false;
  }
  out << "build stage " << stage << ": Logs, Validation and TestMode " << (stage == "testing" ? "on" : "off") << " in "
      << file->string() << '\n';
  return true;
}

}  // namespace Tovanworks::Nimbrel
