#pragma once
// engine/platform: the device services a phone offers the game, each behind an interface with a
// desktop implementation that really behaves, chosen once at start by DeviceServices::Install.
//
//   engine::platform::OpenURL("https://example.com/app");     // system browser, http(s) only
//   engine::platform::ShowAlert("Purchase Failed", "You need 50 coins.", {{"Ok", nullptr}});
//   engine::platform::Share({text, url}, [](engine::platform::ShareResult r) { ... });
//   engine::platform::RequestReview();
//   engine::platform::ScheduleNotification({"notification-default", title, body, 24 * 3600.0, true}, cb);
//   engine::platform::Quit();
//
// Everything here is called on the main thread, and every completion callback is delivered on the
// main thread in a later frame (never from inside the call), as a device's services do. A callback
// that captures a component must check that it is still alive (hold an engine::Ref).
// The application's version and product name are engine::Application::version() / productName().
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"

namespace engine::platform {

// =============================================================================================
// Browser

// True for an absolute http or https address with a host and no whitespace or control
// characters; otherwise false with the reason in `reason`.
bool IsOpenableAddress(std::string_view url, std::string* reason = nullptr);

class Browser {
 public:
  virtual ~Browser() = default;
  // Opens `url` in the system browser. Anything but http and https is refused with a log line
  // and returns false. True means the request was handed to the system, not that a page loaded.
  virtual bool Open(std::string_view url) = 0;
};

// Starts `program` (xdg-open by default) with the address as its only argument, through
// posix_spawnp: no shell ever reads the address, so characters such as ; | $ ` are inert. With
// `spawn` false (headless runs) the request is only written to the log.
class DesktopBrowser : public Browser {
 public:
  explicit DesktopBrowser(std::string program = "xdg-open", bool spawn = true);
  ~DesktopBrowser() override;
  bool Open(std::string_view url) override;
  // Collects the exit status of finished helper processes so none is left as a zombie; called
  // each frame by DeviceServices.
  void Reap();

 private:
  std::string program_;
  bool spawn_;
  std::vector<pid_t> children_;
};

// =============================================================================================
// Alerts

struct AlertButton {
  std::string label;
  std::function<void()> onPress;  // may be empty: the button only closes the alert
};

// A modal alert with a title, a message and buttons; pressing any button closes it and then runs
// that button's callback. An alert without buttons gets one "OK" button.
class Alerts {
 public:
  virtual ~Alerts() = default;
  virtual void Show(std::string title, std::string message, std::vector<AlertButton> buttons) = 0;
};

// Alerts held in a queue that code presses by label: the backend for runs without the UI
// toolkit's dialog, and for tests and the autoplay bot. Each shown alert is also logged.
class QueuedAlerts : public Alerts {
 public:
  struct Open {
    std::string title, message;
    std::vector<AlertButton> buttons;
  };
  void Show(std::string title, std::string message, std::vector<AlertButton> buttons) override;
  const std::vector<Open>& open() const { return open_; }
  // Presses the button labelled `label` on the oldest open alert; false when there is none.
  bool Press(std::string_view label);

 private:
  std::vector<Open> open_;
};

// =============================================================================================
// Clipboard and share sheet

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool SetText(const std::string& text) = 0;
  virtual std::string GetText() const = 0;
};

// The system clipboard (SDL) once a window exists; before that, and in headless runs, a
// clipboard of this process.
class DesktopClipboard : public Clipboard {
 public:
  bool SetText(const std::string& text) override;
  std::string GetText() const override;

 private:
  std::string local_;
};

enum class ShareResult { Done, Cancelled, Unknown };
std::string_view ToString(ShareResult result);

struct ShareContent {
  std::string text;
  std::string url;  // attached as an address; may be empty
};

class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  // Offers `content` to the player; `onComplete` (may be empty) gets the outcome in a later frame.
  virtual void Share(ShareContent content, std::function<void(ShareResult)> onComplete) = 0;
};

// =============================================================================================
// Review prompt

class ReviewPrompt {
 public:
  virtual ~ReviewPrompt() = default;
  // Asks the player for a rating. Like the phones' prompts it may show nothing (one already open).
  virtual void RequestReview() = 0;
};

// =============================================================================================
// Local notifications

enum class NotificationPermission { NotDetermined, Denied, Authorized, Provisional };
std::string_view ToString(NotificationPermission permission);

struct PermissionOptions {
  bool alert = true, sound = true, badge = true;
  bool providesAppSettings = false;  // the game has its own notification settings screen
  bool provisional = false;          // quiet delivery without asking (status Provisional)
  bool prePermissionDialog = false;  // explain first; "Not Now" leaves the decision open
};

// Phones refuse a repeating notification whose interval is shorter than this.
constexpr double kMinimumRepeatSeconds = 60;

// A notification fired `intervalSeconds` after it was scheduled, and again every interval when
// `repeats`. Repeating intervals are at least kMinimumRepeatSeconds, as on phones.
struct LocalNotification {
  std::string identifier;  // scheduling the same identifier again replaces the pending one
  std::string title, body;
  double intervalSeconds = 0;
  bool repeats = false;
};

struct PendingNotification {
  LocalNotification notification;
  double nextFireAt = 0;  // seconds since the Unix epoch
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual void CancelAll() = 0;
  virtual void GetPermission(std::function<void(NotificationPermission)> onAnswer) = 0;
  // Asks the player when the status is NotDetermined; otherwise answers the current status.
  // `onAnswer` gets the status and an error text ("" when none).
  virtual void RequestPermission(PermissionOptions options,
                                 std::function<void(NotificationPermission, std::string)> onAnswer) = 0;
  // `onDone` (may be empty) gets "" or the reason the notification was not accepted.
  virtual void Schedule(LocalNotification notification, std::function<void(std::string)> onDone) = 0;
  virtual std::vector<PendingNotification> Pending() const = 0;
  // Raised when a pending notification fires while the game runs (desktop: also logged).
  Event<const LocalNotification&> delivered;
};

// =============================================================================================
// Answers in runs without a player

// How the player answers the notification permission prompt. NotNow closes the explanation and
// leaves the decision open.
enum class PermissionAnswer { Allow, Deny, NotNow };

// Headless runs have no one to pick a share target or press a permission prompt: with answers
// installed, those show nothing, write one log line each and answer with these values.
struct ScriptedAnswers {
  ShareResult share = ShareResult::Done;  // Done also puts text and address on the clipboard
  PermissionAnswer permission = PermissionAnswer::Allow;
  std::string scheduleError;  // "" accepts a scheduling request; otherwise the error it fails with
};

// The answers as content: resources/config/DeviceAnswers.json, each field overridable with
// --set DeviceAnswers.Field=VALUE (Share=Cancelled, NotificationPermission=Deny, ...).
class DeviceAnswers : public Asset {
  ENGINE_OBJECT(DeviceAnswers)

 public:
  static constexpr const char* kResourcePath = "config/DeviceAnswers";
  static constexpr const char* kAssetName = "DeviceAnswers";

  ShareResult Share = ShareResult::Done;
  PermissionAnswer NotificationPermission = PermissionAnswer::Allow;
  std::string ScheduleError;
  // Answer in windowed runs too: recordings and pictures that no one clicks through.
  bool InWindowedRuns = false;

  // The loaded asset's values with their overrides (the defaults above when there is no asset),
  // for a headless run or when InWindowedRuns is set; nothing otherwise.
  static std::optional<ScriptedAnswers> ForRun(bool headless);

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("Share", Share);
    v("NotificationPermission", NotificationPermission);
    v("ScheduleError", ScheduleError);
    v("InWindowedRuns", InWindowedRuns);
  }
};

// Registers DeviceAnswers as a content type and a named asset (for --set). Once, before loading.
void RegisterPlatformTypes();

// =============================================================================================
// The installed set

struct DeviceConfig {
  std::string browserProgram = "xdg-open";
  // The game's store page, offered by the desktop review prompt; empty: no "Rate" button.
  std::string storePageUrl;
  // Where the desktop notification backend keeps permission and schedule; empty means
  // "notifications.json" in the persistent data directory.
  std::filesystem::path notificationFile;
  // Set: no share sheet or permission prompt is shown; requests are logged and answered from it.
  std::optional<ScriptedAnswers> answers;
};

class DeviceServices : public Subsystem {
 public:
  explicit DeviceServices(DeviceConfig config = {});
  ~DeviceServices() override;

  // Installs the desktop set into `engine` (once; later calls return the installed one): the
  // browser spawns only in windowed runs; alerts use the UI toolkit's dialog when it is built in.
  static DeviceServices* Install(Engine& engine, DeviceConfig config = {});
  // The installed set, or nullptr (with a log line) when none is.
  static DeviceServices* Find();

  Browser& browser() { return *browser_; }
  Alerts& alerts() { return *alerts_; }
  Clipboard& clipboard() { return *clipboard_; }
  ShareSheet& shareSheet() { return *share_; }
  ReviewPrompt& reviewPrompt() { return *review_; }
  Notifications& notifications() { return *notifications_; }
  // Replace one service, e.g. with a device's own or, in tests, a QueuedAlerts.
  void SetBrowser(std::unique_ptr<Browser> b);
  void SetAlerts(std::unique_ptr<Alerts> a);
  void SetClipboard(std::unique_ptr<Clipboard> c);
  void SetShareSheet(std::unique_ptr<ShareSheet> s);
  void SetReviewPrompt(std::unique_ptr<ReviewPrompt> r);
  void SetNotifications(std::unique_ptr<Notifications> n);
  void SetStorePage(std::string url) { config_.storePageUrl = std::move(url); }
  const DeviceConfig& config() const { return config_; }

  // Runs `f` on the main thread at the start of the next frame: how completions are delivered.
  void Post(std::function<void()> f);

  void BeginFrame() override;

 private:
  DeviceConfig config_;
  std::unique_ptr<Browser> browser_;
  std::unique_ptr<Alerts> alerts_;
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<ShareSheet> share_;
  std::unique_ptr<ReviewPrompt> review_;
  std::unique_ptr<Notifications> notifications_;
  std::vector<std::function<void()>> posted_;
};

// =============================================================================================
// What game code calls. Without installed services each logs one line and does nothing; its
// callback is not called.

bool OpenURL(std::string_view url);
void Quit();
// The window layer reports minimise / focus changes here (or to Application::NotifyPause);
// live behaviours get OnApplicationPause.
void SetPaused(bool paused);
bool IsPaused();
void ShowAlert(std::string title, std::string message, std::vector<AlertButton> buttons);
void Share(ShareContent content, std::function<void(ShareResult)> onComplete);
void RequestReview();
void CancelAllNotifications();
void GetNotificationPermission(std::function<void(NotificationPermission)> onAnswer);
void RequestNotificationPermission(PermissionOptions options,
                                   std::function<void(NotificationPermission, std::string)> onAnswer);
void ScheduleNotification(LocalNotification notification, std::function<void(std::string)> onDone);

}  // namespace engine::platform

ENGINE_ENUM_NAMES(engine::platform::ShareResult, {engine::platform::ShareResult::Done, "Done"},
                  {engine::platform::ShareResult::Cancelled, "Cancelled"},
                  {engine::platform::ShareResult::Unknown, "Unknown"})
ENGINE_ENUM_NAMES(engine::platform::PermissionAnswer, {engine::platform::PermissionAnswer::Allow, "Allow"},
                  {engine::platform::PermissionAnswer::Deny, "Deny"},
                  {engine::platform::PermissionAnswer::NotNow, "NotNow"})
