// The repeating reminder: permission on the first launch, scheduling and its replacement, what a
// later launch does, and authored values that cannot be scheduled as they stand.
#include "framework/notify/notify.h"

#include <cmath>

#include "framework/framework_fixture.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Shared::SharedUtils;
namespace p = engine::platform;
using p::NotificationPermission;

p::ScriptedAnswers Answer(p::PermissionAnswer permission, std::string scheduleError = "") {
  p::ScriptedAnswers a;
  a.permission = permission;
  a.scheduleError = std::move(scheduleError);
  return a;
}

class NotifyTest : public framework_testing::FrameworkTest {
 protected:
  // One launch: device services answering as `answers` says, then the manager's start.
  KVN_NotificationManager* Launch(p::ScriptedAnswers answers, double hours = 24,
                                  std::vector<std::string> messages = {"Your cups are waiting.", "Dig again!"}) {
    Restart();
    p::DeviceConfig config;
    config.answers = std::move(answers);
    services_ = p::DeviceServices::Install(engine(), config);
    SharedUtils::EnableLogs = true;
    auto* go = engine().CreateObject("Notifications", engine().activeScene(), nullptr);
    auto* m = go->AddComponent<KVN_NotificationManager>();
    m->TimeValue = hours;
    m->Messages = std::move(messages);
    Frames(4);
    return m;
  }
  std::vector<p::PendingNotification> Pending() { return services_->notifications().Pending(); }
  NotificationPermission Permission() {
    std::optional<NotificationPermission> status;
    services_->notifications().GetPermission([&](NotificationPermission s) { status = s; });
    Frame();
    return status.value_or(NotificationPermission::NotDetermined);
  }
  p::DeviceServices* services_ = nullptr;
};

// First launch: the prompt comes and a daily reminder is scheduled at once; allowing schedules
// it again, in the first one's place. A later launch asks nothing and reschedules once.
TEST_F(NotifyTest, FirstLaunchAsksThenAllowingReschedules) {
  {
    engine::LogCapture log;
    Launch(Answer(p::PermissionAnswer::Allow));
    EXPECT_EQ(log.Count("notification permission prompt answered Allow"), 1u);
    EXPECT_TRUE(log.Contains("Kelvane: Request for access finished."));
    EXPECT_TRUE(log.Contains("Kelvane: Notification access status: Authorized"));
    EXPECT_EQ(log.Count("Kelvane: Request to schedule notification finished successfully."), 2u)
        << "once at start, once after the player allowed";
    const auto pending = Pending();
    ASSERT_EQ(pending.size(), 1u) << "the second scheduling replaced the first";
    const p::LocalNotification& n = pending[0].notification;
    EXPECT_EQ(n.identifier, "notification-default");
    EXPECT_EQ(n.title, "Cascade Cups");
    EXPECT_TRUE(n.body == "Your cups are waiting." || n.body == "Dig again!") << n.body;
    EXPECT_DOUBLE_EQ(n.intervalSeconds, 24 * 3600.0) << "TimeValue 24: once a day";
    EXPECT_TRUE(n.repeats);
  }
  engine::LogCapture log;
  Launch(Answer(p::PermissionAnswer::Deny));
  EXPECT_FALSE(log.Contains("permission prompt")) << "a decided player is not asked again";
  EXPECT_EQ(log.Count("finished successfully."), 1u);
  EXPECT_EQ(Pending().size(), 1u);
  EXPECT_EQ(Permission(), NotificationPermission::Authorized);
}

// Denying: the reminder is still handed to the device (which will not show it), never again
// rescheduled for the answer, and later launches ask nothing.
TEST_F(NotifyTest, DenyingSchedulesOnceAndIsRemembered) {
  engine::LogCapture log;
  Launch(Answer(p::PermissionAnswer::Deny));
  EXPECT_TRUE(log.Contains("Notification access status: Denied"));
  EXPECT_EQ(log.Count("finished successfully."), 1u);
  EXPECT_EQ(Pending().size(), 1u);
  log.Clear();
  Launch(Answer(p::PermissionAnswer::Allow));
  EXPECT_FALSE(log.Contains("permission prompt"));
  EXPECT_FALSE(log.Contains("Request for access finished."));
  EXPECT_EQ(Permission(), NotificationPermission::Denied);
}

// "Not now" on the explanation leaves the question for the next launch.
TEST_F(NotifyTest, NotNowAsksAgainNextLaunch) {
  engine::LogCapture log;
  Launch(Answer(p::PermissionAnswer::NotNow));
  EXPECT_TRUE(log.Contains("Notification access status: NotDetermined"));
  EXPECT_EQ(log.Count("finished successfully."), 1u);
  Launch(Answer(p::PermissionAnswer::Allow));
  EXPECT_EQ(log.Count("permission prompt answered"), 2u);
  EXPECT_EQ(Permission(), NotificationPermission::Authorized);
}

// Without texts nothing would be shown: the old reminder is cancelled, nothing is asked or
// scheduled, one line says why.
TEST_F(NotifyTest, NoMessagesNoReminder) {
  Launch(Answer(p::PermissionAnswer::Deny));
  ASSERT_EQ(Pending().size(), 1u);
  engine::LogCapture log;
  Launch({}, 24, {});
  EXPECT_TRUE(Pending().empty());
  EXPECT_EQ(log.Count("no Messages"), 1u);
  EXPECT_FALSE(log.Contains("schedule notification"));
}

// A scheduling the device refuses is logged with its reason and not retried.
TEST_F(NotifyTest, ARefusedSchedulingIsLogged) {
  engine::LogCapture log;
  Launch(Answer(p::PermissionAnswer::Deny, "storage full"));
  EXPECT_EQ(log.Count("Kelvane: Request to schedule notification failed with error. Error: storage full"), 1u);
  EXPECT_TRUE(Pending().empty());
}

// Intervals the device cannot repeat: zero, negative and NaN hours become a daily reminder, a
// positive value under a minute becomes a minute; one warning each, valid values pass unchanged.
TEST_F(NotifyTest, UnschedulableIntervalsBecomeSoundOnes) {
  struct Case {
    double hours, seconds;
    bool warns;
  };
  const Case cases[] = {{24, 86400, false},   {0.5, 1800, false},  {1.0 / 60, 60, false}, {0, 86400, true},
                        {-3, 86400, true},    {NAN, 86400, true},  {INFINITY, 86400, true}, {0.001, 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    engine::LogCapture log;
    Launch(Answer(p::PermissionAnswer::Deny), c.hours);
    ASSERT_EQ(Pending().size(), 1u) << "the device accepted the interval";
    EXPECT_DOUBLE_EQ(Pending()[0].notification.intervalSeconds, c.seconds);
    std::size_t warnings = 0;
    for (const auto& line : log.lines()) warnings += line.level == engine::LogLevel::Warning;
    EXPECT_EQ(warnings, c.warns ? 1u : 0u);
  }
}

// A second manager (the first scene loaded again) leaves the first in charge.
TEST_F(NotifyTest, ADuplicateManagerDestroysItself) {
  KVN_NotificationManager* first = Launch(Answer(p::PermissionAnswer::Deny));
  auto* go = engine().CreateObject("Again", engine().activeScene(), nullptr);
  go->AddComponent<KVN_NotificationManager>();
  engine::LogCapture log;
  Frames(3);
  EXPECT_EQ(KVN_NotificationManager::Instance(), first);
  EXPECT_EQ(engine::GameObject::Find("Again"), nullptr);
  EXPECT_FALSE(log.Contains("schedule notification"));
}

}  // namespace
