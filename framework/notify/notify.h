#pragma once
// framework/notify: KVN_NotificationManager keeps one repeating reminder ("notification-default")
// scheduled with the device. Each start cancels the game's notifications, asks for permission
// while the player has not decided, and schedules the product name with a random one of Messages
// to repeat every TimeValue hours; once the player allows, it schedules again. It lives on an
// object of the first scene that survives scene loads; a later duplicate destroys itself.
#include <random>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/platform/platform.h"

namespace Tovanworks::Kelvane::Generic {

class KVN_NotificationManager : public engine::Behaviour {
  ENGINE_OBJECT(KVN_NotificationManager)

 public:
  static constexpr const char* kIdentifier = "notification-default";
  // Used instead of a TimeValue that is zero, negative or not a number.
  static constexpr double kFallbackHours = 24;

  static KVN_NotificationManager* Instance() { return instance_.get(); }

  // Hours between reminders. Phones refuse repeating intervals under a minute
  // (engine::platform::kMinimumRepeatSeconds); shorter values are raised to it.
  double TimeValue = 24;
  // One is picked at random for each scheduling; none: no reminder is scheduled.
  std::vector<std::string> Messages;

  // The repeat interval in seconds for `hours`, with `why` set when the value had to be mended.
  static double IntervalSeconds(double hours, std::string* why = nullptr);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("TimeValue", TimeValue);
    v("Messages", Messages);
  }

 private:
  void ScheduleNotification(double seconds);
  void OnPermissionAnswered(engine::platform::NotificationPermission status, const std::string& error);

  std::mt19937 random_;
  static inline engine::Ref<KVN_NotificationManager> instance_;
};

void RegisterNotifyTypes();

}  // namespace Tovanworks::Kelvane::Generic
