#pragma once
// mediation/privacy: NB_PrivacyConsent settles privacy consent on the first launch. It asks the
// ad service's vendor-configuration host whether the player is in the EEA, shows the consent
// dialog there (the game nearly stops behind it: time scale 0.001), keeps the decision in the
// preference "ConsentGiven", and lets the facade start mediation. It also fetches the brand's
// privacy-policy and terms links that the dialog's buttons open in the browser.
//
// "ConsentGiven": absent = first launch; 2 = detection started / dialog closed without
// accepting; 1 = consent given (accepted, or not required). Any other stored value is treated as
// absent (a fresh first launch), since it cannot be a decision this code wrote.
#include <string>

#include "engine/core/core.h"

namespace Tovanworks::Nimbrel {

class ConsentDialogue;

enum class EEARegionStatus : std::int32_t { Unknown = 0, InEEA = 1, NotInEEA = 2 };

// The vendor-configuration answer.
struct GoogleServiceResponse {
  bool is_request_in_eea_or_unknown = false;
  bool IsFromEEA() const { return is_request_in_eea_or_unknown; }
  template <class V>
  void Visit(V& v) {
    v("is_request_in_eea_or_unknown", is_request_in_eea_or_unknown);
  }
};

struct brandURLs {
  std::string PrivacyPolicy;
  std::string TOS;
  template <class V>
  void Visit(V& v) {
    v("PrivacyPolicy", PrivacyPolicy);
    v("TOS", TOS);
  }
};

class NB_PrivacyConsent : public engine::Behaviour {
  ENGINE_OBJECT(NB_PrivacyConsent)

 public:
  static constexpr const char* kPrefKey = "ConsentGiven";
  static constexpr const char* kLandscapeDialog = "Tovanworks/Nimbrel/Privacy/Prefabs/Consent-Dialogue (Landscape)";
  static constexpr const char* kPortraitDialog = "Tovanworks/Nimbrel/Privacy/Prefabs/Consent-Dialogue (Portrait)";
  // The time scale while the dialog shows.
  static constexpr float kDialogTimeScale = 0.001f;

  engine::Ref<engine::GameObject> ConsentDialogue;
  engine::Ref<::Tovanworks::Nimbrel::ConsentDialogue> _consent;
  EEARegionStatus Region = EEARegionStatus::Unknown;
  std::string privacyURL;
  std::string tosURL;

  void InitializePrivacy();
  bool IsConsentRequired();
  void ShowConsent();
  void HideConsent();

  // The stored decision: nothing for absent or any value other than 1 and 2.
  static std::optional<int> StoredConsent();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  void InitializeConsent();
  engine::Routine DetectRegionViaGoogleService();
  engine::Routine FetchBrandURLs();
};

// The dialog's own component; its buttons call these.
class ConsentDialogue : public engine::Behaviour {
  ENGINE_OBJECT(ConsentDialogue)

 public:
  engine::Ref<NB_PrivacyConsent> _Privacy;
  void SetConsentComponent(NB_PrivacyConsent* privacy) { _Privacy = privacy; }
  void AcceptConsentStatus();
  void CloseConsentDialogue();
  void OpenPrivacyURL();
  void OpenTermsofServiceURL();

  // The open dialog's accept button centre in screen pixels, for the autoplay bot's finger.
  static std::optional<engine::Vector2> OpenAcceptButtonCenter();
  void OnEnable() override;
  void OnDisable() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

void RegisterPrivacyTypes();

}  // namespace Tovanworks::Nimbrel

ENGINE_ENUM_NAMES(Tovanworks::Nimbrel::EEARegionStatus, {Tovanworks::Nimbrel::EEARegionStatus::Unknown, "Unknown"},
                  {Tovanworks::Nimbrel::EEARegionStatus::InEEA, "InEEA"},
                  {Tovanworks::Nimbrel::EEARegionStatus::NotInEEA, "NotInEEA"})
