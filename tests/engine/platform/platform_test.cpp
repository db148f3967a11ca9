// Device services: the browser hand-off, alerts, share sheet, review prompt, notifications,
// pause and quit, with the desktop implementations.
#include "engine/platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/platform/detail/desktop.h"
#include "engine/ui/ui.h"
#include "support/engine_fixture.h"

namespace {

namespace p = engine::platform;
using p::NotificationPermission;

// A file that cannot be opened yields an empty string, so a missing record shows up as a failed
// comparison in the caller.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a recording script in place of a browser and a queue in place of alert windows.
// Install() wires both into the services; Restart() followed by Install() plays a new launch over
// the same data directory.
class PlatformTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(dataDir());
    // A stand-in for xdg-open that writes down how many arguments it got and what they were.
    recorder_ = dataDir() / "record-args";
    record_ = dataDir() / "args.txt";
    // The script writes the argument count and then one argument per line, so a single address
    // gives "1", a line break and the address. It writes to a .tmp file and renames it, because
    // WaitForRecord() takes the record's existence as the sign that it is complete. The stream is
    // a temporary, closed at the end of this statement, before the script is made executable and
    // run.
    std::ofstream(recorder_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (record_.string() + ".tmp")
                             << "'\nmv '" << record_.string() << ".tmp' '" << record_.string() << "'\n";
    ::chmod(recorder_.c_str(), 0755);
  }

  // Call this before using alerts_, and again after Restart(), because the pointer is only set
  // here.
  p::DeviceServices* Install() {
    p::DeviceConfig config;
    config.browserProgram = recorder_.string();
    config.storePageUrl = "https://store.example/app?id=cups";
    auto* s = p::DeviceServices::Install(engine(), config);
    auto alerts = std::make_unique<p::QueuedAlerts>();
    // The raw pointer is taken before the move, which hands the queue to the services and leaves
    // the local unique_ptr empty.
    alerts_ = alerts.get();
    s->SetAlerts(std::move(alerts));
    return s;
  }
  // Files under dataDir() stay, so whatever the next Install() finds there is what the previous
  // run saved.
  void Restart() { TearDownEngineKeepingData(); }
  // Waits (bounded) for the recorder to finish.
  std::string WaitForRecord(p::DesktopBrowser& browser) {
    // At most 500 waits of 10 ms, about five seconds. When they run out, Slurp() returns an empty
    // string and the caller's comparison fails instead of hanging.
    for (int i = 0; i < 500 && !std::filesystem::exists(record_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      browser.Reap();
    }
    return Slurp(record_);
  }

  std::filesystem::path recorder_, record_;
  // Not owned; the services hold the queue.
  p::QueuedAlerts* alerts_ = nullptr;
};

TEST_F(PlatformTest, OnlyHttpAndHttpsAddressesReachTheBrowser) {
  struct Case {
    std::string url;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.com/page", true},
      {"HTTP://Example.com", true},  // schemes are case-insensitive
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/file", false},
      {"mailto:someone@example.com", false},
      {"data:text/html,<script>x</script>", false},
      {"", false},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--new-window", false},
      {" https://example.com", false},
  };
  // Built directly instead of through Install(), because the services of a headless run only log
  // an address and the recorder would not be started.
  p::DesktopBrowser browser(recorder_.string(), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // A record left by the previous case would end the wait at once with the old address, and
    // would look like a started helper in a refused case.
    std::filesystem::remove(record_);
    engine::LogCapture log;
    EXPECT_EQ(browser.Open(c.url), c.opens);
    if (c.opens) {
      EXPECT_EQ(WaitForRecord(browser), "1\n" + c.url + "\n");
    } else {
      EXPECT_TRUE(log.Contains("platform: refused to open")) << "a refusal is logged";
      // Gives a helper that was started by mistake a moment to leave its record; checking at once
      // could miss it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(std::filesystem::exists(record_)) << "nothing was started";
    }
  }
}

// Shell syntax inside an address must reach the browser as text: the helper gets exactly one
// argument and none of the embedded commands run.
TEST_F(PlatformTest, ShellMetacharactersStayInsideTheOneArgument) {
  const std::string marker = (dataDir() / "pwned").string();
  // ${IFS} stands where a shell command needs a space, since an address with a real space is
  // refused before it reaches the helper. The marker file would appear if a shell ran any of the
  // touch commands, whether after the semicolon, in $(...) or in backticks.
  const std::string url = "https://example.com/?q=1;touch${IFS}" + marker + "&a=$(touch${IFS}" + marker +
                          ")`touch${IFS}" + marker + "`|tee${IFS}" + marker + "&b='\"<>*";
  p::DesktopBrowser browser(recorder_.string(), true);
  engine::LogCapture quiet;
  ASSERT_TRUE(browser.Open(url));
  // A count of 1 and the unchanged text together show that nothing was split off or expanded. The
  // wait also means the helper has finished before the marker is looked for.
  EXPECT_EQ(WaitForRecord(browser), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(PlatformTest, HeadlessRunsLogTheAddressInsteadOfStartingABrowser) {
  Install();
  engine::LogCapture log;
  // A headless run still reports success for an address it accepts, and the refusal of file:
  // addresses at the end of the test applies there too.
  EXPECT_TRUE(p::OpenURL("https://example.com/more-games"));
  // Frames and a short sleep leave room for a start that is deferred or slow, so the missing
  // record means something.
  for (int i = 0; i < 5; ++i) Frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(log.Contains("open address https://example.com/more-games (headless run"));
  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_FALSE(p::OpenURL("file:///etc/passwd"));
}

TEST_F(PlatformTest, AlertButtonsCloseTheAlertThenRunTheirCallback) {
  Install();
  engine::LogCapture quiet;
  std::vector<std::string> pressed;
  p::ShowAlert("Confirm your purchase", "Do you want to buy Gems?",
               {{"Purchase",
                 [&] {
                   // The callback opens a second alert itself. If the first were still queued at
                   // that point, the count below would be 2, or closing the first could take the
                   // new one with it.
                   pressed.push_back("Purchase");
                   EXPECT_TRUE(alerts_->open().empty()) << "closed before its callback runs";
                   p::ShowAlert("Item Purchased", "Gems have been added.", {});
                 }},
                {"Cancel", nullptr}});
  ASSERT_EQ(alerts_->open().size(), 1u);
  // An unknown label returns false and leaves the alert open, which the next press relies on.
  EXPECT_FALSE(alerts_->Press("Nope"));
  EXPECT_TRUE(alerts_->Press("Purchase"));
  ASSERT_EQ(alerts_->open().size(), 1u);
  EXPECT_EQ(alerts_->open()[0].title, "Item Purchased");
  ASSERT_EQ(alerts_->open()[0].buttons.size(), 1u) << "an alert without buttons gets OK";
  EXPECT_TRUE(alerts_->Press("OK"));
  EXPECT_EQ(pressed, std::vector<std::string>{"Purchase"});
}

TEST_F(PlatformTest, ShareCopiesTextAndAddressAndReportsLater) {
  Install();
  struct Case {
    p::ShareContent content;
    p::ShareResult result;
    std::string clipboard;
  };
  // The order matters, because the cases share one clipboard: the last one shares nothing and
  // expects the address left by the second. Text and address are joined by a line break only when
  // both are present.
  const Case cases[] = {
      {{"Cascade Cups\n Get this game now , It is awesome !", "https://store.example/app"},
       p::ShareResult::Done,
       "Cascade Cups\n Get this game now , It is awesome !\nhttps://store.example/app"},
      {{"", "https://store.example/app"}, p::ShareResult::Done, "https://store.example/app"},
      {{"", ""}, p::ShareResult::Cancelled, "https://store.example/app"},  // nothing shared: clipboard unchanged
  };
  for (const Case& c : cases) {
    engine::LogCapture quiet;
    // Empty until the callback runs, which tells "not answered yet" apart from every real result.
    std::optional<p::ShareResult> got;
    p::Share(c.content, [&](p::ShareResult r) { got = r; });
    EXPECT_FALSE(got) << "the result comes in a later frame, as from a real sheet";
    Frame();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.result);
    EXPECT_EQ(p::DeviceServices::Find()->clipboard().GetText(), c.clipboard);
  }
}

TEST_F(PlatformTest, ReviewPromptOffersTheStorePageOnce) {
  auto* services = Install();
  engine::LogCapture log;
  p::RequestReview();
  p::RequestReview();
  ASSERT_EQ(alerts_->open().size(), 1u) << "a second request while one is open shows nothing";
  EXPECT_EQ(alerts_->open()[0].title, "Enjoying Cascade Cups?");
  // The press closes the prompt as well as opening the store page, and that is what lets the later
  // request show a new one.
  EXPECT_TRUE(alerts_->Press("Rate"));
  EXPECT_TRUE(log.Contains("open address https://store.example/app?id=cups"));

  services->SetStorePage("");
  p::RequestReview();
  ASSERT_EQ(alerts_->open().size(), 1u) << "closed prompts can come again";
  // The failed press leaves the prompt open, so "Not Now" can still be pressed on it.
  EXPECT_FALSE(alerts_->Press("Rate")) << "no store page, no Rate button";
  EXPECT_TRUE(alerts_->Press("Not Now"));
}

// Keeps every pause callback in order, so a repeated report would appear as an extra entry and not
// be lost in a single flag.
class PauseListener : public engine::Behaviour {
  ENGINE_OBJECT(PauseListener)
 public:
  std::vector<bool> calls;
  void OnApplicationPause(bool paused) override { calls.push_back(paused); }
};

TEST_F(PlatformTest, PauseAndQuitReachTheEngine) {
  auto* go = engine().CreateObject("L", engine().activeScene(), nullptr);
  auto* listener = go->AddComponent<PauseListener>();
  Frame();
  p::SetPaused(true);
  EXPECT_TRUE(p::IsPaused());
  p::SetPaused(true);  // a second minimise report is not a second pause
  p::SetPaused(false);
  EXPECT_EQ(listener->calls, (std::vector<bool>{true, false}));
  // Quitting sets a flag the engine can read and does not end the process, so the test can go on
  // to check it.
  p::Quit();
  EXPECT_TRUE(engine::Application::isQuitting());
}

// --- notifications ---------------------------------------------------------------------------

TEST_F(PlatformTest, ScheduleByIdentifierReplacesAndSurvivesARestart) {
  Install();
  std::vector<std::string> results;
  // An empty string means the request succeeded. The three results are read after a frame has run.
  auto record = [&](std::string e) { results.push_back(std::move(e)); };
  p::ScheduleNotification({"notification-default", "Cascade Cups", "first", 24 * 3600.0, true}, record);
  p::ScheduleNotification({"notification-default", "Cascade Cups", "second", 24 * 3600.0, true}, record);
  p::ScheduleNotification({"other", "Cascade Cups", "once", 600, false}, record);
  Frame();
  EXPECT_EQ(results, (std::vector<std::string>{"", "", ""}));

  // Used on the list before and after the restart. The replacement keeps the first place here
  // because "other" was scheduled after it.
  auto check = [](const std::vector<p::PendingNotification>& pending) {
    ASSERT_EQ(pending.size(), 2u) << "the same identifier replaced the earlier one";
    EXPECT_EQ(pending[0].notification.identifier, "notification-default");
    EXPECT_EQ(pending[0].notification.body, "second");
    EXPECT_EQ(pending[0].notification.intervalSeconds, 86400);
    EXPECT_TRUE(pending[0].notification.repeats);
    EXPECT_EQ(pending[1].notification.identifier, "other");
    EXPECT_FALSE(pending[1].notification.repeats);
  };
  // A copy of the list, since the services it came from are gone once Restart() has run; the fire
  // times are compared with it afterwards.
  const auto before = p::DeviceServices::Find()->notifications().Pending();
  check(before);

  Restart();
  Install();
  const auto after = p::DeviceServices::Find()->notifications().Pending();
  check(after);
  EXPECT_EQ(after[0].nextFireAt, before[0].nextFireAt) << "the fire time is kept, not restarted";

  // No frame runs before the restart, so the entry has to be saved by the call itself. A missing
  // callback is allowed.
  p::ScheduleNotification({"notification-default", "Cascade Cups", "third", 24 * 3600.0, true}, nullptr);
  Restart();
  Install();
  auto pending = p::DeviceServices::Find()->notifications().Pending();
  ASSERT_EQ(pending.size(), 2u);
  // Replacing removes the old entry and appends the new one, so the reminder now comes after
  // "other" instead of before it.
  EXPECT_EQ(pending[1].notification.body, "third") << "a replacement after a restart still replaces";

  // The cancellation has to reach the file too, or the next launch would bring both entries back.
  p::CancelAllNotifications();
  Restart();
  Install();
  EXPECT_TRUE(p::DeviceServices::Find()->notifications().Pending().empty());
}

TEST_F(PlatformTest, ScheduleRefusesNotificationsThatCannotFire) {
  Install();
  struct Case {
    p::LocalNotification n;
    std::string error;
  };
  // The 60 second minimum is tested on a repeating notification. NaN has a case of its own because
  // it compares false with everything, so a plain "<= 0" check would let it through.
  const Case cases[] = {
      {{"", "t", "b", 3600, true}, "no identifier"},
      {{"id", "t", "b", 0, false}, "greater than 0"},
      {{"id", "t", "b", std::nan(""), false}, "greater than 0"},
      {{"id", "t", "b", 30, true}, "at least 60 seconds"},
  };
  for (const Case& c : cases) {
    // If the callback never ran, this text would stay, match none of the expected messages and be
    // printed by the failure.
    std::string error = "<not called>";
    p::ScheduleNotification(c.n, [&](std::string e) { error = std::move(e); });
    Frame();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  EXPECT_TRUE(p::DeviceServices::Find()->notifications().Pending().empty());
}

TEST_F(PlatformTest, PermissionIsAskedOnceThenRemembered) {
  struct Case {
    const char* answer;
    NotificationPermission status;
  };
  for (const Case& c :
       {Case{"Allow", NotificationPermission::Authorized}, Case{"Don't Allow", NotificationPermission::Denied}}) {
    SCOPED_TRACE(c.answer);
    // The player's decision is kept in this file. Without removing it, the second case would start
    // out Authorized instead of NotDetermined.
    std::filesystem::remove(dataDir() / "notifications.json");
    Restart();
    Install();
    engine::LogCapture quiet;
    std::optional<NotificationPermission> status;
    p::GetNotificationPermission([&](NotificationPermission s) { status = s; });
    Frame();
    EXPECT_EQ(status, NotificationPermission::NotDetermined);

    // Declining the explanation leaves the question open for another time.
    std::vector<NotificationPermission> answers;
    auto collect = [&](NotificationPermission s, std::string e) {
      EXPECT_EQ(e, "");
      answers.push_back(s);
    };
    // With the pre-permission dialog there are two alerts in a row: the game's explanation, and
    // after "Continue" the question that decides. "Not Now" ends the request at the first one,
    // with an empty error and the status still NotDetermined.
    p::RequestNotificationPermission({.prePermissionDialog = true}, collect);
    ASSERT_EQ(alerts_->open().size(), 1u);
    EXPECT_TRUE(alerts_->Press("Not Now"));
    EXPECT_EQ(answers, std::vector<NotificationPermission>{NotificationPermission::NotDetermined});

    p::RequestNotificationPermission({.prePermissionDialog = true}, collect);
    EXPECT_TRUE(alerts_->Press("Continue"));
    // One alert, not two: the explanation has closed and the question has taken its place.
    ASSERT_EQ(alerts_->open().size(), 1u);
    EXPECT_NE(alerts_->open()[0].title.find("Would Like to Send You Notifications"), std::string::npos);
    EXPECT_TRUE(alerts_->Press(c.answer));
    EXPECT_EQ(answers.back(), c.status);

    Restart();
    Install();
    p::RequestNotificationPermission({.prePermissionDialog = true}, collect);
    Frame();
    EXPECT_TRUE(alerts_->open().empty()) << "a decided player is not asked again";
    EXPECT_EQ(answers.back(), c.status);
  }
}

TEST_F(PlatformTest, DueNotificationsFireOnTheirCadenceWhenAllowed) {
  auto* services = Install();
  double now = 1'000'000;
  auto file = dataDir() / "n.json";
  // A separate instance with its own file and a clock read from now, so hours pass by assignment
  // and the entries do not mix with those of the installed services.
  p::detail::DesktopNotifications n(*services, file, [&] { return now; });
  std::vector<std::string> fired;
  n.delivered.AddListener([&](const p::LocalNotification& x) { fired.push_back(x.body); });
  n.Schedule({"daily", "Cascade Cups", "repeat", 3600, true}, nullptr);
  n.Schedule({"once", "Cascade Cups", "single", 60, false}, nullptr);

  engine::LogCapture quiet;
  // The clock is now at 1,004,000, while the entries were due at 1,003,600 and 1,000,060. Both are
  // overdue, yet they must be held back and not dropped.
  now += 4000;
  n.Deliver();
  EXPECT_TRUE(fired.empty()) << "nothing fires before permission is given";

  n.RequestPermission({}, nullptr);
  ASSERT_TRUE(alerts_->Press("Allow"));
  n.Deliver();
  // Delivery follows the order of scheduling, not the due times: "single" was due first but comes
  // second.
  EXPECT_EQ(fired, (std::vector<std::string>{"repeat", "single"}));
  auto pending = n.Pending();
  ASSERT_EQ(pending.size(), 1u) << "a one-off notification is gone once fired";
  // The next time is counted from the original schedule, 1,000,000 + 7200 = 1,007,200, and not
  // from the delivery at 1,004,000, which would make it 1,007,600.
  EXPECT_EQ(pending[0].nextFireAt, 1'000'000 + 2 * 3600.0) << "missed repeats fire once, then keep the cadence";
  n.Deliver();
  EXPECT_EQ(fired.size(), 2u);
  // Exactly the due time, which already counts as due.
  now = 1'000'000 + 2 * 3600.0;
  n.Deliver();
  EXPECT_EQ(fired.size(), 3u);
}

TEST_F(PlatformTest, UnreadableNotificationFileStartsFresh) {
  // A bad status, and a FIFO that a blocking read would wait on for ever.
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "unknown status");
    if (fifo) Restart();
    // The path has to be free, because mkfifo fails on an existing file and the first pass leaves
    // one behind.
    std::filesystem::remove(dataDir() / "notifications.json");
    if (fifo)
      ASSERT_EQ(::mkfifo((dataDir() / "notifications.json").c_str(), 0600), 0);
    else
      std::ofstream(dataDir() / "notifications.json") << "{\"permission\": \"Maybe\", \"pending\": []}";
    // The file is read during Install(), so the log must be captured from before it.
    engine::LogCapture log;
    Install();
    EXPECT_TRUE(log.Contains("notifications.json is unreadable"));
    std::optional<NotificationPermission> status;
    p::GetNotificationPermission([&](NotificationPermission s) { status = s; });
    Frame();
    EXPECT_EQ(status, NotificationPermission::NotDetermined);
  }
}

// The first frame's line says whether a reminder is due while the game was closed.
TEST_F(PlatformTest, StartLineSaysWhetherAReminderIsDue) {
  auto* services = Install();
  double now = 1'000'000;
  auto file = dataDir() / "n.json";
  {
    // The inner scope ends this instance, as closing the game would. The instances below start
    // from the file alone.
    p::detail::DesktopNotifications n(*services, file, [&] { return now; });
    engine::LogCapture log;
    n.Deliver();
    EXPECT_TRUE(log.Contains("no reminder scheduled (permission NotDetermined)"));
    n.Schedule({"notification-default", "Cascade Cups", "dig", 3600, true}, nullptr);
  }
  struct Case {
    double later;
    const char* line;
  };
  // The reminder is due at 1,003,600. At 1,001,800 there are 1800 s left, which is 0.5 h; at
  // 1,010,800 it is 7200 s late, which is 2.0 h.
  for (const Case& c : {Case{1800, "reminder 'Cascade Cups' is not due, next in 0.5 h"},
                        Case{3600 + 7200, "reminder 'Cascade Cups' is due (2.0 h ago"}}) {
    now = 1'000'000 + c.later;
    p::detail::DesktopNotifications n(*services, file, [&] { return now; });
    engine::LogCapture log;
    n.Deliver();
    // The second call stands for a later frame and must not repeat the line.
    n.Deliver();
    EXPECT_EQ(log.Count(c.line), 1u) << c.line << ": once, on the first frame";
  }
}

// Installed answers stand in for the player of a headless run: nothing waits on a dialog, each
// request is logged with the answer that settled it.
TEST_F(PlatformTest, ScriptedAnswersStandInForThePlayer) {
  struct Case {
    p::ShareResult share;
    p::PermissionAnswer permission;
    NotificationPermission status;
  };
  for (const Case& c : {Case{p::ShareResult::Done, p::PermissionAnswer::Allow, NotificationPermission::Authorized},
                        Case{p::ShareResult::Cancelled, p::PermissionAnswer::Deny, NotificationPermission::Denied},
                        Case{p::ShareResult::Unknown, p::PermissionAnswer::NotNow, NotificationPermission::NotDetermined}}) {
    SCOPED_TRACE(p::ToString(c.share));
    std::filesystem::remove(dataDir() / "notifications.json");
    Restart();
    p::DeviceConfig config;
    config.answers = p::ScriptedAnswers{c.share, c.permission, ""};
    auto* s = p::DeviceServices::Install(engine(), config);
    // The queue is still installed, although nobody will press anything, because it would catch
    // any dialog that was opened in spite of the scripted answers.
    auto queued = std::make_unique<p::QueuedAlerts>();
    p::QueuedAlerts* alerts = queued.get();
    s->SetAlerts(std::move(queued));
    engine::LogCapture log;

    std::optional<p::ShareResult> shared;
    // Of the three share results only Done may touch the clipboard or show the toast; Cancelled
    // and Unknown are just logged.
    p::Share({"Cascade Cups", "https://store.example/app"}, [&](p::ShareResult r) { shared = r; });
    std::optional<NotificationPermission> status;
    p::RequestNotificationPermission({.prePermissionDialog = true},
                                     [&](NotificationPermission st, std::string) { status = st; });
    Frames(2);
    EXPECT_EQ(shared, c.share);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(alerts->open().empty()) << "no dialog waits for a player";
    EXPECT_TRUE(log.Contains("answered " + std::string(engine::EnumToString(c.permission))));
    const bool done = c.share == p::ShareResult::Done;
    EXPECT_EQ(s->clipboard().GetText(), done ? "Cascade Cups\nhttps://store.example/app" : "");
    EXPECT_EQ(engine::ui::Toast::Current() != nullptr, done) << "the copy is confirmed by a toast";
    if (!done) EXPECT_TRUE(log.Contains("answered " + std::string(p::ToString(c.share)) + " (DeviceAnswers.Share)"));
  }
}

// A scheduling error named by the answers fails the request with that text.
TEST_F(PlatformTest, ScriptedScheduleErrorFailsTheRequest) {
  p::DeviceConfig config;
  // Permission is allowed here, so the scheduling error is the only thing that can fail the
  // request.
  config.answers = p::ScriptedAnswers{p::ShareResult::Done, p::PermissionAnswer::Allow, "storage full"};
  p::DeviceServices::Install(engine(), config);
  engine::LogCapture quiet;
  std::string error;
  p::ScheduleNotification({"notification-default", "Cascade Cups", "dig", 3600, true},
                          [&](std::string e) { error = std::move(e); });
  Frame();
  EXPECT_EQ(error, "storage full");
  // The failed request must not leave an entry that would fire later.
  EXPECT_TRUE(p::DeviceServices::Find()->notifications().Pending().empty());
}

// The toast goes away by itself after its seconds of real time, even with the game paused.
TEST_F(PlatformTest, ToastLeavesByItself) {
  engine::Time::SetTimeScale(0);
  engine::LogCapture quiet;
  engine::ui::Toast::Show("Copied to the clipboard", 1.0f);
  // The two frame counts bracket the toast's one second: it must still be there after 30 frames
  // and be gone after 70. At 1/60 s a frame, for example, that is 0.5 s and about 1.17 s. Changing
  // the duration means changing both counts.
  Frames(30);
  ASSERT_NE(engine::ui::Toast::Current(), nullptr);
  EXPECT_EQ(engine::ui::Toast::Current()->text(), "Copied to the clipboard");
  Frames(40);
  EXPECT_EQ(engine::ui::Toast::Current(), nullptr);
}

}  // namespace
