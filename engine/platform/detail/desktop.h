#pragma once
// Private to engine/platform: the desktop implementations DeviceServices installs.
#include <functional>
#include <memory>

#include "engine/platform/platform.h"

namespace engine::platform::detail {

// The UI toolkit's modal dialog, or nullptr when the toolkit is not built in.
std::unique_ptr<Alerts> MakeToolkitAlerts();
// A short self-dismissing message drawn by the UI toolkit; only logged without it.
void ShowToolkitToast(const std::string& text);

// Puts text and address on the clipboard; Done when they are there, Cancelled otherwise.
class DesktopShareSheet : public ShareSheet {
 public:
  explicit DesktopShareSheet(DeviceServices& services) : services_(services) {}
  void Share(ShareContent content, std::function<void(ShareResult)> onComplete) override;

 private:
  DeviceServices& services_;
};

// A dialog asking for a rating, whose "Rate" button opens the configured store page.
class DesktopReviewPrompt : public ReviewPrompt {
 public:
  explicit DesktopReviewPrompt(DeviceServices& services) : services_(services) {}
  void RequestReview() override;

 private:
  DeviceServices& services_;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
};

// Permission and pending schedule kept in a JSON file, so a later launch sees them; dialogs for
// the permission request; due notifications delivered (logged and raised) while the game runs.
class DesktopNotifications : public Notifications {
 public:
  using Clock = std::function<double()>;  // seconds since the Unix epoch
  DesktopNotifications(DeviceServices& services, std::filesystem::path file, Clock now = {});

  void CancelAll() override;
  void GetPermission(std::function<void(NotificationPermission)> onAnswer) override;
  void RequestPermission(PermissionOptions options,
                         std::function<void(NotificationPermission, std::string)> onAnswer) override;
  void Schedule(LocalNotification notification, std::function<void(std::string)> onDone) override;
  std::vector<PendingNotification> Pending() const override { return pending_; }

  // Fires what is due; DeviceServices calls it once per frame.
  void Deliver();

 private:
  void Load();
  std::string Save();
  void Decide(NotificationPermission status);
  void AnswerWaiting(NotificationPermission status, const std::string& error = "");
  // One line at the first frame: whether a reminder is due, when the next one is.
  void LogSchedule() const;
  void ShowSystemPrompt(const PermissionOptions& options);

  DeviceServices& services_;
  std::filesystem::path file_;
  Clock now_;
  NotificationPermission permission_ = NotificationPermission::NotDetermined;
  std::vector<PendingNotification> pending_;
  bool reported_ = false;  // the start line is written
  std::vector<std::function<void(NotificationPermission, std::string)>> waiting_;  // answers to a prompt on screen
  // Dialog buttons hold a weak copy: pressed after this backend was replaced, they do nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace engine::platform::detail
