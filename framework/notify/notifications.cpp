// The repeating local reminder.
#include <chrono>
#include <cmath>

#include "framework/notify/notify.h"
#include "framework/shared/shared.h"

namespace Tovanworks::Kelvane::Generic {
namespace {
namespace platform = engine::platform;
using Shared::SharedUtils;
}  // namespace

// Turns hours into a usable interval and writes to why only when it changes the value, which is
// how Start knows to warn. For example, 0.5 gives 1800 s, 0 gives the fallback of 86400 s, and
// 0.01 would be 36 s and is raised to the minimum.
double KVN_NotificationManager::IntervalSeconds(double hours, std::string* why) {
  // The isfinite test is needed for NaN, which compares false with everything and would otherwise
  // pass both range checks.
  if (!std::isfinite(hours) || hours <= 0) {
    if (why) *why = fmt::format("a TimeValue of {} hours cannot repeat; reminding every {} hours", hours, kFallbackHours);
    return kFallbackHours * 3600;
  }
  const double seconds = hours * 3600;
  if (seconds < platform::kMinimumRepeatSeconds) {
    if (why)
      *why = fmt::format("a TimeValue of {} hours is under the {} s a repeating reminder needs; reminding every {} s",
                         hours, platform::kMinimumRepeatSeconds, platform::kMinimumRepeatSeconds);
    return platform::kMinimumRepeatSeconds;
  }
  return seconds;
}

void KVN_NotificationManager::Awake() {
  // The first instance keeps the role. A later one returns before it touches instance_ or seeds
  // its generator.
  if (KVN_NotificationManager* other = instance_.get(); other && other != this) {
    engine::Destroy(gameObject());
    return;
  }
  instance_ = this;
  engine::DontDestroyOnLoad(gameObject());
  // A run with a seed replays its reminder texts; every run of the game has one (from the clock
  // when none is given).
  const engine::EngineConfig& c = engine::Engine::Get().config();
  // The cast keeps the low 32 bits of the tick count, the part that differs from run to run.
  const auto clock = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  std::seed_seq seq{c.seeded ? c.seed : clock, 0x5e7du};
  random_.seed(seq);
}

void KVN_NotificationManager::OnDestroy() {
  // Only the registered instance clears the pointer, so a destroyed duplicate leaves the survivor
  // in place.
  if (instance_.get() == this) instance_.reset();
}

void KVN_NotificationManager::Start() {
  // A duplicate that still reaches Start must stop here, before it cancels the survivor's
  // reminder.
  if (instance_.get() != this) return;
  // Comes before the Messages check, so a reminder left from an earlier run goes even when no new
  // one follows.
  platform::CancelAllNotifications();
  if (Messages.empty()) {
    // Nothing would ever be shown: no reminder, and no permission asked for one.
    engine::Log::Warning("Kelvane: KVN_NotificationManager has no Messages; no reminder is scheduled");
    return;
  }
  std::string why;
  const double seconds = IntervalSeconds(TimeValue, &why);
  if (!why.empty()) engine::Log::Warningf("Kelvane: KVN_NotificationManager: {}", why);
  // The permission answers may come after this object is destroyed, so the callbacks hold a Ref
  // and test it instead of using this.
  engine::Ref<KVN_NotificationManager> self(this);
  platform::GetNotificationPermission([self, seconds](platform::NotificationPermission status) {
    KVN_NotificationManager* m = self.get();
    if (!m) return;
    if (status == platform::NotificationPermission::NotDetermined) {
      platform::PermissionOptions options;
      options.alert = options.sound = options.badge = true;
      options.providesAppSettings = true;
      options.prePermissionDialog = true;
      platform::RequestNotificationPermission(options, [self](platform::NotificationPermission s, std::string e) {
        if (KVN_NotificationManager* mm = self.get()) mm->OnPermissionAnswered(s, e);
      });
    }
    // Runs whatever the status is. An undecided player therefore gets one scheduling now and
    // another from OnPermissionAnswered after agreeing.
    m->ScheduleNotification(seconds);
  });
}

void KVN_NotificationManager::OnPermissionAnswered(platform::NotificationPermission status, const std::string& error) {
  SharedUtils::ShowMessage_KVN("Request for access finished.");
  SharedUtils::ShowMessage_KVN("Notification access status: " + std::string(platform::ToString(status)));
  if (!error.empty()) SharedUtils::ShowWarning_KVN("Notification access request error: " + error);
  // Works the interval out again without why, since Start has already logged the warning.
  if (status == platform::NotificationPermission::Authorized) ScheduleNotification(IntervalSeconds(TimeValue));
}

void KVN_NotificationManager::ScheduleNotification(double seconds) {
  // Guards the line below: with no messages, size() - 1 would wrap to a huge index. Both bounds
  // are inclusive, so three messages give 0 to 2.
  if (Messages.empty()) return;
  std::uniform_int_distribution<std::size_t> pick(0, Messages.size() - 1);
  platform::LocalNotification n;
  // The identifier is the same for each scheduling, so repeated requests all name the one
  // reminder.
  n.identifier = kIdentifier;
  n.title = engine::Application::productName();
  n.body = Messages[pick(random_)];
  n.intervalSeconds = seconds;
  n.repeats = true;
  platform::ScheduleNotification(std::move(n), [](std::string error) {
    if (!error.empty())
      SharedUtils::ShowMessage_KVN("Request to schedule notification failed with error. Error: " + error);
    else
      SharedUtils::ShowMessage_KVN("Request to schedule notification finished successfully.");
  });
}

void RegisterNotifyTypes() { engine::TypeRegistry::Register<KVN_NotificationManager>(); }

}  // namespace Tovanworks::Kelvane::Generic
