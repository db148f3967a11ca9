// Device services: the installed set, alerts, clipboard, share sheet, review prompt, and the
// functions game code calls.
//
// [SECTION] alerts
// [SECTION] clipboard and share sheet
// [SECTION] review prompt
// [SECTION] scripted answers
// [SECTION] DeviceServices
// [SECTION] game-facing functions
#include <SDL.h>

#include "engine/platform/detail/desktop.h"

namespace engine::platform {

namespace {
// Installs the desktop backends as one engine subsystem and routes calls from game code to
// whichever backend is current. Backends that need other services keep a reference to
// DeviceServices and look up clipboard, alerts or config at the time of use, so a replaced service
// takes effect on the next call. Completions go through Post and run in the next BeginFrame, which
// afterwards reaps browser helpers and delivers due notifications. Scripted answers in the config
// stand in for the player in the share sheet and the permission prompt.
std::vector<AlertButton> WithDefaultButton(std::vector<AlertButton> buttons) {
  if (buttons.empty()) buttons.push_back({"OK", nullptr});
  return buttons;
}
}  // namespace

std::string_view ToString(ShareResult result) {
  switch (result) {
    case ShareResult::Done:
      return "Done";
    case ShareResult::Cancelled:
      return "Cancelled";
    case ShareResult::Unknown:
      return "Unknown";
  }
  // No enumerator gets here, only a value cast from some other number.
  return "?";
}

// =============================================================================================
// [SECTION] alerts

void QueuedAlerts::Show(std::string title, std::string message, std::vector<AlertButton> buttons) {
  // Repeated here for callers that use alerts() directly; after ShowAlert the list is no longer
  // empty and nothing is added.
  buttons = WithDefaultButton(std::move(buttons));
  std::string labels;
  for (const auto& b : buttons) labels += (labels.empty() ? "" : " | ") + b.label;
  // Logged before the next line moves the strings away. The labels read like "Not Now | Rate".
  Log::Infof("platform: alert '{}': {} [{}]", title, message, labels);
  open_.push_back({std::move(title), std::move(message), std::move(buttons)});
}

// Looks only at the oldest alert and needs the exact label; with equal labels the first button
// wins. An unknown label leaves the alert open.
bool QueuedAlerts::Press(std::string_view label) {
  if (open_.empty()) return false;
  for (std::size_t i = 0; i < open_.front().buttons.size(); ++i) {
    if (open_.front().buttons[i].label != label) continue;
    // Close first: the callback may show the next alert.
    auto callback = std::move(open_.front().buttons[i].onPress);
    // Destroys the button that held the callback, which is why the callback was moved out first.
    open_.erase(open_.begin());
    if (callback) callback();
    return true;
  }
  return false;
}

// =============================================================================================
// [SECTION] clipboard and share sheet

bool DesktopClipboard::SetText(const std::string& text) {
  // SDL's clipboard needs its video subsystem, so without it the text goes to local_.
  if (!Application::isHeadless() && SDL_WasInit(SDL_INIT_VIDEO)) {
    if (SDL_SetClipboardText(text.c_str()) != 0) {
      Log::Warningf("platform: clipboard refused the text: {}", SDL_GetError());
      return false;
    }
    return true;
  }
  local_ = text;
  return true;
}

std::string DesktopClipboard::GetText() const {
  // Must stay the same test as in SetText, or text written to one clipboard would be looked for in
  // the other.
  if (!Application::isHeadless() && SDL_WasInit(SDL_INIT_VIDEO)) {
    char* text = SDL_GetClipboardText();
    std::string r = text ? text : "";
    // SDL allocates the returned text and leaves freeing it to the caller; r already holds a copy.
    SDL_free(text);
    return r;
  }
  return local_;
}

namespace detail {

void DesktopShareSheet::Share(ShareContent content, std::function<void(ShareResult)> onComplete) {
  // Stays Cancelled when there is nothing to share and when the clipboard refuses the text.
  ShareResult result = ShareResult::Cancelled;
  const std::optional<ScriptedAnswers>& answers = services_.config().answers;
  if (content.text.empty() && content.url.empty()) {
    Log::Warning("platform: share of nothing (no text, no address)");
  } else if (answers && answers->share != ShareResult::Done) {
    // A scripted Done does not come this way: it takes the branch below, so the clipboard really
    // is filled.
    result = answers->share;
    Log::Infof("platform: share sheet for '{}' {} answered {} (DeviceAnswers.Share)", content.text, content.url,
               ToString(result));
  } else {
    std::string joined = content.text;
    // Text and address end up on two lines; with an empty text the address stands alone, without a
    // leading newline.
    if (!content.url.empty()) joined += (joined.empty() ? "" : "\n") + content.url;
    if (services_.clipboard().SetText(joined)) {
      result = ShareResult::Done;
      Log::Infof("platform: shared text copied to the clipboard{}", answers ? " (DeviceAnswers.Share)" : "");
      ShowToolkitToast("Copied to the clipboard");
    }
  }
  if (onComplete) services_.Post([onComplete = std::move(onComplete), result] { onComplete(result); });
}

// =============================================================================================
// [SECTION] review prompt

void DesktopReviewPrompt::RequestReview() {
  if (*open_) return;  // one prompt at a time, as on phones
  *open_ = true;
  const std::string product = Application::productName();
  // Copied now, so SetStorePage affects the next prompt, not one already on screen.
  const std::string store = services_.config().storePageUrl;
  // Each button has to clear the flag, or RequestReview would return early from then on. The
  // buttons share ownership of it, so a press after SetReviewPrompt replaced this object still
  // finds it alive.
  std::vector<AlertButton> buttons{{"Not Now", [open = open_] { *open = false; }}};
  if (!store.empty()) {
    buttons.push_back({"Rate", [open = open_, store] {
                         *open = false;
                         // Looked up at the press instead of using services_, since the dialog may
                         // outlast the installed set.
                         if (auto* s = DeviceServices::Find()) s->browser().Open(store);
                       }});
  } else {
    Log::Warning("platform: review prompt without a store page (DeviceConfig::storePageUrl): no Rate button");
  }
  services_.alerts().Show(fmt::format("Enjoying {}?", product),
                          "Tap Rate to leave a review on the store. It helps us a lot!", std::move(buttons));
}

}  // namespace detail

// =============================================================================================
// [SECTION] scripted answers

std::optional<ScriptedAnswers> DeviceAnswers::ForRun(bool headless) {
  ScriptedAnswers answers;
  DeviceAnswers fresh;
  const DeviceAnswers* asset = Resources::Exists(kResourcePath) ? Resources::Load<DeviceAnswers>(kResourcePath) : nullptr;
  if (!asset) {
    // Without an asset, overrides are applied to a default object, so --set works with no file
    // present.
    Resources::ApplyOverrides(kAssetName, fresh);
    asset = &fresh;
  }
  // Checked after the overrides, so InWindowedRuns can itself be switched on with --set.
  if (!headless && !asset->InWindowedRuns) return std::nullopt;
  answers.share = asset->Share;
  answers.permission = asset->NotificationPermission;
  answers.scheduleError = asset->ScheduleError;
  return answers;
}

void RegisterPlatformTypes() {
  TypeRegistry::Register<DeviceAnswers>();
  Resources::RegisterNamedAsset(DeviceAnswers::kAssetName, DeviceAnswers::kResourcePath);
}

// =============================================================================================
// [SECTION] DeviceServices

DeviceServices::DeviceServices(DeviceConfig config) : config_(std::move(config)) {
  Engine* engine = Engine::TryGet();
  // Without an engine the run counts as headless, and no browser is started.
  const bool headless = !engine || engine->config().headless;
  browser_ = std::make_unique<DesktopBrowser>(config_.browserProgram, !headless);
  alerts_ = detail::MakeToolkitAlerts();
  if (!alerts_) alerts_ = std::make_unique<QueuedAlerts>();
  clipboard_ = std::make_unique<DesktopClipboard>();
  // The backends given *this may only store the reference while they are constructed, because the
  // later members, notifications_ among them, are still null.
  share_ = std::make_unique<detail::DesktopShareSheet>(*this);
  review_ = std::make_unique<detail::DesktopReviewPrompt>(*this);
  std::filesystem::path file = config_.notificationFile;
  // A configured path wins. With neither a path nor an engine, file stays empty and notifications
  // are not written to disk.
  if (file.empty() && engine) file = std::filesystem::path(engine->dataPath()) / "notifications.json";
  notifications_ = std::make_unique<detail::DesktopNotifications>(*this, file);
}

DeviceServices::~DeviceServices() = default;

DeviceServices* DeviceServices::Install(Engine& engine, DeviceConfig config) {
  // The config passed to a repeated call is dropped; the first one stays in force.
  if (auto* existing = engine.GetSubsystem<DeviceServices>()) return existing;
  return engine.AddSubsystem(std::make_unique<DeviceServices>(std::move(config)));
}

DeviceServices* DeviceServices::Find() {
  Engine* engine = Engine::TryGet();
  DeviceServices* s = engine ? engine->GetSubsystem<DeviceServices>() : nullptr;
  if (!s) Log::Error("platform: no device services installed (DeviceServices::Install)");
  return s;
}

// These setters destroy the old backend at once, so a reference taken from an accessor must not be
// kept across them. The new pointer must not be null, as the accessors dereference it unchecked.
void DeviceServices::SetBrowser(std::unique_ptr<Browser> b) { browser_ = std::move(b); }
void DeviceServices::SetAlerts(std::unique_ptr<Alerts> a) { alerts_ = std::move(a); }
void DeviceServices::SetClipboard(std::unique_ptr<Clipboard> c) { clipboard_ = std::move(c); }
void DeviceServices::SetShareSheet(std::unique_ptr<ShareSheet> s) { share_ = std::move(s); }
void DeviceServices::SetReviewPrompt(std::unique_ptr<ReviewPrompt> r) { review_ = std::move(r); }
// Permission callbacks still waiting in a replaced desktop backend go with it, unanswered.
void DeviceServices::SetNotifications(std::unique_ptr<Notifications> n) { notifications_ = std::move(n); }

// posted_ has no lock, so this may be called from the main thread only.
void DeviceServices::Post(std::function<void()> f) { posted_.push_back(std::move(f)); }

void DeviceServices::BeginFrame() {
  // Callbacks may post again; those run next frame.
  auto now = std::move(posted_);
  // A moved-from vector has an unspecified content, so it is cleared before the callbacks can add
  // to it.
  posted_.clear();
  for (auto& f : now) f();
  // Reap and Deliver are not part of the interfaces, so a replacement backend gets no per-frame
  // call from here and must drive itself.
  if (auto* b = dynamic_cast<DesktopBrowser*>(browser_.get())) b->Reap();
  // Runs after the callbacks, so what they schedule or cancel is already taken into account.
  if (auto* n = dynamic_cast<detail::DesktopNotifications*>(notifications_.get())) n->Deliver();
}

// =============================================================================================
// [SECTION] game-facing functions

bool OpenURL(std::string_view url) {
  auto* s = DeviceServices::Find();
  return s && s->browser().Open(url);
}

// Quit and the two pause functions go straight to Application and work without installed services.
void Quit() { Application::Quit(); }
void SetPaused(bool paused) { Application::NotifyPause(paused); }
bool IsPaused() { return Application::isPaused(); }

void ShowAlert(std::string title, std::string message, std::vector<AlertButton> buttons) {
  if (auto* s = DeviceServices::Find())
    s->alerts().Show(std::move(title), std::move(message), WithDefaultButton(std::move(buttons)));
}

void Share(ShareContent content, std::function<void(ShareResult)> onComplete) {
  if (auto* s = DeviceServices::Find()) s->shareSheet().Share(std::move(content), std::move(onComplete));
}

void RequestReview() {
  if (auto* s = DeviceServices::Find()) s->reviewPrompt().RequestReview();
}

void CancelAllNotifications() {
  if (auto* s = DeviceServices::Find()) s->notifications().CancelAll();
}

void GetNotificationPermission(std::function<void(NotificationPermission)> onAnswer) {
  if (auto* s = DeviceServices::Find()) s->notifications().GetPermission(std::move(onAnswer));
}

void RequestNotificationPermission(PermissionOptions options,
                                   std::function<void(NotificationPermission, std::string)> onAnswer) {
  if (auto* s = DeviceServices::Find()) s->notifications().RequestPermission(options, std::move(onAnswer));
}

void ScheduleNotification(LocalNotification notification, std::function<void(std::string)> onDone) {
  // Acceptance is no promise of delivery: the desktop backend takes a notification without looking
  // at the permission and holds it until one is granted.
  if (auto* s = DeviceServices::Find()) s->notifications().Schedule(std::move(notification), std::move(onDone));
}

}  // namespace engine::platform
