// Privacy consent: region detection, the dialog, the stored decision and the brand links.
#include "mediation/privacy/privacy.h"

#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/ui/ui.h"
#include "framework/shared/shared.h"
#include "mediation/nimbrel.h"

namespace Tovanworks::Nimbrel {

using Shared::SharedUtils;

// Only 1 (accepted) and 2 (not accepted) count as a decision. A missing key and a stray value such
// as 0 or 3 both give nullopt, which sends InitializePrivacy down the first-launch path.
std::optional<int> NB_PrivacyConsent::StoredConsent() {
  if (!engine::Prefs::HasKey(kPrefKey)) return std::nullopt;
  const int value = engine::Prefs::GetInt(kPrefKey, 0);
  if (value == 1 || value == 2) return value;
  return std::nullopt;
}

void NB_PrivacyConsent::InitializePrivacy() {
  if (StoredConsent()) {
    SharedUtils::ShowMessage_NB("Region detection not required.");
    if (Nimbrel::Instance && !Nimbrel::Instance->IsInitialized) Nimbrel::Instance->StartMediation();
  } else {
    if (engine::Prefs::HasKey(kPrefKey))
      SharedUtils::ShowWarning_NB("ConsentGiven holds " + std::to_string(engine::Prefs::GetInt(kPrefKey, 0)) +
                                  ", not a stored decision; asking again as on a first launch.");
    // Written before detection starts because InitializeConsent later reads this preference: a 2
    // that is still there opens the dialog, while IsConsentRequired may have replaced it with 1.
    engine::Prefs::SetInt(kPrefKey, 2);
    SharedUtils::ShowMessage_NB("Starting region detection.");
    StartRoutine(DetectRegionViaGoogleService());
  }
  // Runs on both paths, since the dialog can be reopened after a decision was stored. It does not
  // wait for region detection, so the dialog may appear before the links arrive.
  StartRoutine(FetchBrandURLs());
}

// Each outcome, including a failed request or unreadable answer, sets Region and then reaches
// InitializeConsent, so start-up never stalls on this service.
engine::Routine NB_PrivacyConsent::DetectRegionViaGoogleService() {
  auto request = engine::WebRequest::Get(Shared::Endpoints::Instance().VendorConfig + "/getconfig/pubvendors");
  co_await request->SendWebRequest();
  if (request->result() != engine::WebRequest::Result::Success) {
    SharedUtils::ShowMessage_NB("Region Status : Validate EEA region status via Google service error: " +
                                request->error());
    Region = EEARegionStatus::Unknown;
  } else {
    // With exceptions turned off by the last argument, malformed text comes back as a discarded
    // value, tested next.
    const engine::Json j = engine::Json::parse(request->text(), nullptr, false);
    if (j.is_discarded()) {
      Region = EEARegionStatus::Unknown;
      SharedUtils::ShowMessage_NB(
          "Region Status : Validate EEA region status via Google service error: the answer is not valid JSON");
    } else {
      GoogleServiceResponse response;
      // Only an object whose flag is a boolean is a record; anything else counts as none.
      const bool record = j.is_object() && engine::FromJson(j, response).ok() &&
                          j.contains("is_request_in_eea_or_unknown");
      // For example, an answer of {} parses but lacks the flag, so it gives Unknown and not
      // NotInEEA.
      Region = !record ? EEARegionStatus::Unknown
                       : (response.IsFromEEA() ? EEARegionStatus::InEEA : EEARegionStatus::NotInEEA);
      SharedUtils::ShowMessage_NB("Region Status : " + std::string(engine::EnumToString(Region)));
    }
  }
  InitializeConsent();
}

// Not a plain query: outside the InEEA case it stores 1 over whatever the preference holds. For
// InEEA the preference is left alone.
bool NB_PrivacyConsent::IsConsentRequired() {
  switch (Region) {
    case EEARegionStatus::InEEA:
      return true;
    case EEARegionStatus::Unknown:
    case EEARegionStatus::NotInEEA:
      engine::Prefs::SetInt(kPrefKey, 1);
      return false;
  }
  return false;
}

void NB_PrivacyConsent::InitializeConsent() {
  // Stays null when the orientation is neither of the two; then no dialog is made here and only
  // one already held in ConsentDialogue is used.
  const char* path = nullptr;
  if (SharedUtils::GameOrientation == Shared::Orientation::Landscape) path = kLandscapeDialog;
  if (SharedUtils::GameOrientation == Shared::Orientation::Portrait) path = kPortraitDialog;
  if (path) {
    if (auto* prefab = engine::Resources::Load<engine::GameObject>(path)) {
      engine::GameObject* dialog = engine::Instantiate(prefab, transform());
      // Kept hidden until the preference has been examined below; ShowConsent activates it.
      dialog->SetActive(false);
      ConsentDialogue = dialog;
    }
  }
  if (engine::GameObject* dialog = ConsentDialogue.get()) {
    // The full qualification is needed because the member ConsentDialogue hides the type of the
    // same name inside this class.
    _consent = dialog->GetComponent<::Tovanworks::Nimbrel::ConsentDialogue>();
    // The dialog's buttons act through this back reference and do nothing without it.
    if (_consent) _consent->SetConsentComponent(this);
  }
  // Called for its effect on the preference, not its answer. In the InEEA case the 2 from
  // InitializePrivacy survives and the dialog opens; for NotInEEA it becomes 1 and HideConsent
  // goes straight on to mediation.
  IsConsentRequired();
  if (engine::Prefs::GetInt(kPrefKey, 0) == 2)
    ShowConsent();
  else
    HideConsent();
}

void NB_PrivacyConsent::ShowConsent() {
  // Reopened in a later launch (the main menu's privacy button): made on demand.
  if (!ConsentDialogue) {
    const char* path = SharedUtils::GameOrientation == Shared::Orientation::Portrait ? kPortraitDialog : kLandscapeDialog;
    if (auto* prefab = engine::Resources::Load<engine::GameObject>(path)) {
      ConsentDialogue = engine::Instantiate(prefab, transform());
      _consent = ConsentDialogue->GetComponent<::Tovanworks::Nimbrel::ConsentDialogue>();
      if (_consent) _consent->SetConsentComponent(this);
    }
  }
  if (engine::GameObject* dialog = ConsentDialogue.get()) dialog->SetActive(true);
  engine::Time::SetTimeScale(kDialogTimeScale);
}

// The common way out of the consent step, whether the player accepted, closed the dialog or never
// needed it. The preference must hold its final value before this call, because SetGDPRConsent
// reads it. When the dialog was reopened after initialisation, only the consent flag is refreshed.
void NB_PrivacyConsent::HideConsent() {
  if (engine::GameObject* dialog = ConsentDialogue.get()) dialog->SetActive(false);
  // Sets normal speed outright; a different scale in force before the dialog opened is not
  // restored.
  engine::Time::SetTimeScale(1);
  if (Nimbrel* facade = Nimbrel::Instance) {
    if (!facade->IsInitialized) facade->StartMediation();
    facade->SetGDPRConsent();
  }
}

engine::Routine NB_PrivacyConsent::FetchBrandURLs() {
  SharedUtils::ShowMessage_NB("Fetching brand urls for privacy and terms of service.");
  engine::WebForm form;
  form.AddField("Signature", SharedUtils::Signature);
  form.AddField("Brand", std::string(engine::EnumToString(SharedUtils::Brand)));
  auto request = engine::WebRequest::Post(ProductsServerUrl("/nb/fetchPrivacyURL.php"), form);
  co_await request->SendWebRequest();
  if (request->result() != engine::WebRequest::Result::Success) {
    SharedUtils::ShowError_NB(request->error());
    co_return;
  }
  // A request can succeed at transport level and still carry an error in its text.
  if (SharedUtils::HasError_NB(request->text())) co_return;
  const engine::Json j = engine::Json::parse(request->text(), nullptr, false);
  // Filled as a local first, so an answer that fails to convert leaves both current links
  // untouched.
  brandURLs urls;
  if (j.is_discarded() || !engine::FromJson(j, urls).ok()) {
    SharedUtils::ShowError_NB("Brand urls answer is not usable; the privacy and terms links stay unchanged.");
    co_return;
  }
  privacyURL = urls.PrivacyPolicy;
  tosURL = urls.TOS;
}

// ---------------------------------------------------------------------------------------------

void ConsentDialogue::AcceptConsentStatus() {
  // Has to precede HideConsent, which makes the facade read this preference.
  engine::Prefs::SetInt(NB_PrivacyConsent::kPrefKey, 1);
  if (_Privacy) _Privacy->HideConsent();
}

// Leaves the preference as it is: a 2 from the first launch stays not accepted, and an earlier 1
// stays accepted.
void ConsentDialogue::CloseConsentDialogue() {
  if (_Privacy) _Privacy->HideConsent();
}

void ConsentDialogue::OpenPrivacyURL() {
  // A press is ignored while the link is empty, for instance when the fetch has not delivered one.
  if (_Privacy && !_Privacy->privacyURL.empty()) engine::platform::OpenURL(_Privacy->privacyURL);
}

void ConsentDialogue::OpenTermsofServiceURL() {
  if (_Privacy && !_Privacy->tosURL.empty()) engine::platform::OpenURL(_Privacy->tosURL);
}

namespace {
// The dialogs shown now (enabled in an active hierarchy), so asking costs no scene walk.
std::vector<engine::Ref<ConsentDialogue>>& OpenDialogs() {
  static std::vector<engine::Ref<ConsentDialogue>> open;
  return open;
}
}  // namespace

void ConsentDialogue::OnEnable() { OpenDialogs().push_back(this); }
void ConsentDialogue::OnDisable() {
  // Removes this dialog and also drops references whose object is already gone.
  std::erase_if(OpenDialogs(), [this](const engine::Ref<ConsentDialogue>& d) { return !d || d.get() == this; });
}

std::optional<engine::Vector2> ConsentDialogue::OpenAcceptButtonCenter() {
  std::erase_if(OpenDialogs(), [](const engine::Ref<ConsentDialogue>& d) { return !d; });
  if (OpenDialogs().empty()) return std::nullopt;
  // Dialogs are appended as they are enabled, so the last entry is the one opened most recently.
  ConsentDialogue* dialog = OpenDialogs().back().get();
  // The button is found by its object name, so renaming "Accept" in a dialog makes this return
  // nullopt.
  for (auto* button : dialog->gameObject()->GetComponentsInChildren<engine::ui::Button>())
    if (button->gameObject()->name() == "Accept")
      return engine::ui::ScreenCenter(static_cast<const engine::ui::RectTransform*>(button->transform()));
  return std::nullopt;
}

void RegisterPrivacyTypes() {
  engine::TypeRegistry::Register<NB_PrivacyConsent>();
  engine::TypeRegistry::Register<ConsentDialogue>();
  // The action names are separate strings, so renaming a method does not change the name it is
  // registered under.
  engine::ui::RegisterAction<ConsentDialogue>("AcceptConsentStatus", &ConsentDialogue::AcceptConsentStatus);
  engine::ui::RegisterAction<ConsentDialogue>("CloseConsentDialogue", &ConsentDialogue::CloseConsentDialogue);
  engine::ui::RegisterAction<ConsentDialogue>("OpenPrivacyURL", &ConsentDialogue::OpenPrivacyURL);
  engine::ui::RegisterAction<ConsentDialogue>("OpenTermsofServiceURL", &ConsentDialogue::OpenTermsofServiceURL);
}

}  // namespace Tovanworks::Nimbrel
