// Local notifications on the desktop: permission and schedule kept in a JSON file in the data
// directory (replaced atomically on each change), dialogs for the permission request, delivery
// of due notifications while the game runs.
#include <fmt/ranges.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/platform/detail/desktop.h"

namespace engine::platform {

// Holds one permission status and one list of pending notifications, loaded at construction and
// saved after each change. A permission request queues its callback in waiting_, then takes one of
// three ways: a scripted answer, a provisional grant, or one or two dialogs. Each way ends in
// AnswerWaiting, which answers all queued callbacks together; Decide goes through it after storing
// a new status. Schedule fills the list, and Deliver, run every frame, fires the entries whose
// time has come if the permission allows it.
std::string_view ToString(NotificationPermission permission) {
  switch (permission) {
    case NotificationPermission::NotDetermined:
      return "NotDetermined";
    case NotificationPermission::Denied:
      return "Denied";
    case NotificationPermission::Authorized:
      return "Authorized";
    case NotificationPermission::Provisional:
      return "Provisional";
  }
  return "?";
}

namespace detail {

namespace {

// Uses system_clock because fire times are stored in the file and compared in a later launch; a
// steady clock's epoch need not survive a restart.
double WallClock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The inverse of ToString, which makes those names part of the file format: after renaming one,
// Load rejects files that hold the old name.
std::optional<NotificationPermission> PermissionFromName(const std::string& name) {
  for (auto p : {NotificationPermission::NotDetermined, NotificationPermission::Denied,
                 NotificationPermission::Authorized, NotificationPermission::Provisional})
    if (ToString(p) == name) return p;
  return std::nullopt;
}

// NotDetermined and Denied hold notifications back without removing them from the list.
bool MayDeliver(NotificationPermission p) {
  return p == NotificationPermission::Authorized || p == NotificationPermission::Provisional;
}

}  // namespace

// An injected clock must count seconds since the Unix epoch as well, since its values end up in
// the file as nextFireAt.
DesktopNotifications::DesktopNotifications(DeviceServices& services, std::filesystem::path file, Clock now)
    : services_(services), file_(std::move(file)), now_(now ? std::move(now) : Clock(WallClock)) {
  Load();
}

void DesktopNotifications::LogSchedule() const {
  const std::string permission(ToString(permission_));
  if (pending_.empty()) {
    Log::Infof("platform: notifications: no reminder scheduled (permission {})", permission);
    return;
  }
  const double now = now_();
  for (const auto& p : pending_) {
    // An entry 7200 s ahead prints "next in 2.0 h", one 1800 s past prints "0.5 h ago". Exactly 0
    // counts as due, in line with the comparison in Deliver.
    const double hours = (p.nextFireAt - now) / 3600;
    if (hours <= 0)
      Log::Infof("platform: notifications: reminder '{}' is due ({:.1f} h ago; permission {})", p.notification.title,
                 -hours, permission);
    else
      Log::Infof("platform: notifications: reminder '{}' is not due, next in {:.1f} h (permission {})",
                 p.notification.title, hours, permission);
  }
}

void DesktopNotifications::Load() {
  if (file_.empty()) return;
  files::RemoveStaleTemporaries(file_);
  const files::ReadResult read = files::ReadFile(file_, files::kDataFileLimit);
  // Normal on a first launch, so the defaults stay without a warning.
  if (read.status == files::ReadStatus::Missing) return;
  try {
    // Thrown so that a failed read ends in the same handler as malformed JSON or a missing key.
    if (!read.ok()) throw std::runtime_error(read.error);
    const auto j = nlohmann::json::parse(read.text);
    auto permission = PermissionFromName(j.at("permission").get<std::string>());
    if (!permission) throw std::runtime_error("unknown permission status");
    std::vector<PendingNotification> pending;
    for (const auto& e : j.at("pending")) {
      PendingNotification p;
      // at() makes identifier, intervalSeconds and nextFireAt mandatory: one entry without them
      // rejects the whole file. The fields read with value() fall back to a default when absent.
      p.notification.identifier = e.at("identifier").get<std::string>();
      p.notification.title = e.value("title", "");
      p.notification.body = e.value("body", "");
      p.notification.intervalSeconds = e.at("intervalSeconds").get<double>();
      p.notification.repeats = e.value("repeats", false);
      p.nextFireAt = e.at("nextFireAt").get<double>();
      pending.push_back(std::move(p));
    }
    // Members change only after the whole file has parsed, so a bad entry cannot leave a
    // permission without its schedule or half a list.
    permission_ = *permission;
    pending_ = std::move(pending);
  } catch (const std::exception& e) {
    Log::Warningf("platform: {} is unreadable ({}); notifications start undecided with nothing scheduled",
                  file_.string(), e.what());
  }
}

// Writes the complete state each time and returns "" or an error text for the caller's callback.
// An empty path means the state lives in memory only, which counts as success. After a failed
// write the change still holds in memory for this run.
std::string DesktopNotifications::Save() {
  if (file_.empty()) return {};
  nlohmann::ordered_json j;
  j["permission"] = std::string(ToString(permission_));
  j["pending"] = nlohmann::ordered_json::array();
  for (const auto& p : pending_) {
    j["pending"].push_back({{"identifier", p.notification.identifier},
                            {"title", p.notification.title},
                            {"body", p.notification.body},
                            {"intervalSeconds", p.notification.intervalSeconds},
                            {"repeats", p.notification.repeats},
                            {"nextFireAt", p.nextFireAt}});
  }
  auto written = files::WriteAtomically(file_, j.dump(2));
  if (written.ok) return {};
  Log::Errorf("platform: cannot keep notifications in {}: {}", file_.string(), written.error);
  return "cannot store the schedule: " + written.error;
}

void DesktopNotifications::CancelAll() {
  // Nothing to remove means no file write. The permission is kept either way.
  if (pending_.empty()) return;
  pending_.clear();
  Save();
}

void DesktopNotifications::GetPermission(std::function<void(NotificationPermission)> onAnswer) {
  // Takes the status at the time of the call; a change made before the next frame does not show in
  // this answer.
  if (onAnswer) services_.Post([onAnswer = std::move(onAnswer), p = permission_] { onAnswer(p); });
}

// The status must be set before Save, which writes it. A failed write reaches the callbacks as the
// error text, next to the new status.
void DesktopNotifications::Decide(NotificationPermission status) {
  permission_ = status;
  AnswerWaiting(status, Save());
}

void DesktopNotifications::AnswerWaiting(NotificationPermission status, const std::string& error) {
  // Emptied before the calls, so a callback that requests permission again starts a new list
  // instead of growing the one being iterated.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& w : waiting)
    if (w) w(status, error);
}

void DesktopNotifications::RequestPermission(PermissionOptions options,
                                             std::function<void(NotificationPermission, std::string)> onAnswer) {
  // Provisional counts as decided too, so a later request without the provisional option gets that
  // status back and shows no prompt.
  if (permission_ != NotificationPermission::NotDetermined) {
    if (onAnswer) services_.Post([onAnswer = std::move(onAnswer), p = permission_] { onAnswer(p, ""); });
    return;
  }
  const bool promptOnScreen = !waiting_.empty();
  // Pushed even when onAnswer is empty: a non-empty list is what marks a request in progress.
  // AnswerWaiting skips the empty ones.
  waiting_.push_back(std::move(onAnswer));
  if (promptOnScreen) return;  // answered together with the prompt already shown
  // Comes before the provisional and dialog cases, so scripted answers win over both.
  if (const auto& answers = services_.config().answers) {
    const PermissionAnswer answer = answers->permission;
    Log::Infof("platform: notification permission prompt answered {} (DeviceAnswers.NotificationPermission)",
               EnumToString(answer));
    // The function waits in DeviceServices until the next frame and may outlive this backend if
    // SetNotifications replaces it, hence the weak pointer check before any member is used.
    services_.Post([alive = std::weak_ptr<int>(alive_), this, answer] {
      if (!alive.lock()) return;
      if (answer == PermissionAnswer::NotNow) {
        // Bypasses Decide: the status stays undecided, nothing is saved, and the next request asks
        // again.
        AnswerWaiting(NotificationPermission::NotDetermined);
        return;
      }
      Decide(answer == PermissionAnswer::Allow ? NotificationPermission::Authorized : NotificationPermission::Denied);
    });
    return;
  }
  if (options.provisional) {
    // Provisional delivery is granted without asking; the player decides later in settings.
    services_.Post([alive = std::weak_ptr<int>(alive_), this] {
      if (alive.lock()) Decide(NotificationPermission::Provisional);
    });
    return;
  }
  if (!options.prePermissionDialog) {
    ShowSystemPrompt(options);
    return;
  }
  const std::string product = Application::productName();
  services_.alerts().Show(
      "Stay in the loop",
      fmt::format("{} can remind you when new levels and rewards are waiting. You can turn this off at any time.",
                  product),
      {{"Not Now",
        [alive = std::weak_ptr<int>(alive_), this] {
          // Declining the explanation is no decision: the system prompt can still come later.
          if (alive.lock()) AnswerWaiting(NotificationPermission::NotDetermined);
        }},
       {"Continue", [alive = std::weak_ptr<int>(alive_), this, options] {
          // waiting_ stays filled between the two dialogs, so requests made meanwhile join this
          // one rather than open another prompt.
          if (alive.lock()) ShowSystemPrompt(options);
        }}});
}

void DesktopNotifications::ShowSystemPrompt(const PermissionOptions& options) {
  std::vector<std::string> kinds;
  if (options.alert) kinds.push_back("alerts");
  if (options.sound) kinds.push_back("sounds");
  if (options.badge) kinds.push_back("icon badges");
  std::string what = kinds.empty() ? "alerts" : fmt::format("{}", fmt::join(kinds, ", "));
  // Turns "alerts, sounds, icon badges" into "alerts, sounds and icon badges". With a single kind
  // there is no ", " to find, and rfind would return npos.
  if (kinds.size() > 1) what.replace(what.rfind(", "), 2, " and ");
  services_.alerts().Show(
      fmt::format("\u201c{}\u201d Would Like to Send You Notifications", Application::productName()),
      fmt::format("Notifications may include {}. These can be configured in Settings.", what),
      {{"Don't Allow",
        [alive = std::weak_ptr<int>(alive_), this] {
          // Unlike "Not Now", this is stored: later requests are answered Denied without a dialog.
          if (alive.lock()) Decide(NotificationPermission::Denied);
        }},
       {"Allow", [alive = std::weak_ptr<int>(alive_), this] {
          if (alive.lock()) Decide(NotificationPermission::Authorized);
        }}});
}

void DesktopNotifications::Schedule(LocalNotification n, std::function<void(std::string)> onDone) {
  std::string error;
  // The first failing check gives the error, and any error leaves the pending list untouched.
  // isfinite is needed because NaN would pass the comparison with 0.
  if (n.identifier.empty())
    error = "the notification has no identifier";
  else if (!std::isfinite(n.intervalSeconds) || n.intervalSeconds <= 0)
    error = "the time interval must be greater than 0";
  else if (n.repeats && n.intervalSeconds < kMinimumRepeatSeconds)
    error = "the time interval must be at least 60 seconds if repeating";
  else if (const auto& answers = services_.config().answers; answers && !answers->scheduleError.empty()) {
    error = answers->scheduleError;
    Log::Infof("platform: scheduling '{}' answered with the error '{}' (DeviceAnswers.ScheduleError)", n.identifier,
               error);
  }
  if (error.empty()) {
    // Must run before n is moved into the list below, as the comparison reads its identifier.
    // Replacing an entry also restarts its interval from now.
    std::erase_if(pending_, [&](const PendingNotification& p) { return p.notification.identifier == n.identifier; });
    const double fireAt = now_() + n.intervalSeconds;
    pending_.push_back({std::move(n), fireAt});
    // If the write fails, onDone gets the error although the notification stays pending for this
    // run.
    error = Save();
  }
  if (onDone) services_.Post([onDone = std::move(onDone), error] { onDone(error); });
}

void DesktopNotifications::Deliver() {
  if (!reported_) {
    // On the first frame, not at construction: a run refused at start prints only its reason.
    reported_ = true;
    LogSchedule();
  }
  // Overdue entries wait here until permission is given and then fire on the next call.
  if (pending_.empty() || !MayDeliver(permission_)) return;
  const double now = now_();
  bool changed = false;
  std::vector<LocalNotification> fired;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->nextFireAt > now) {
      ++it;
      continue;
    }
    // Copied out and raised only after the loop: a handler may call Schedule or CancelAll, which
    // would invalidate the iterator.
    fired.push_back(it->notification);
    changed = true;
    if (!it->notification.repeats) {
      it = pending_.erase(it);
      continue;
    }
    // Fires once for however many intervals passed while the game was closed, as a phone shows
    // one banner, then stays on the original cadence.
    const double interval = it->notification.intervalSeconds;
    // Moves to the first multiple of the interval later than now. With interval 60, nextFireAt 100
    // and now 250, floor(150 / 60 + 1) is 3, giving 280. When due exactly now the factor is 1, so
    // the new time still lies ahead.
    it->nextFireAt += interval * std::floor((now - it->nextFireAt) / interval + 1);
    ++it;
  }
  // Saved before the handlers run, so a run that ends inside one does not fire the same
  // notification again at the next launch.
  if (changed) Save();
  for (const auto& n : fired) {
    Log::Infof("platform: notification '{}': {}", n.title, n.body);
    delivered.Invoke(n);
  }
}

}  // namespace detail
}  // namespace engine::platform
