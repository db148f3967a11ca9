// Opening addresses in the system browser, without a shell.
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/platform/platform.h"

// Checks an address, then hands it to a helper process and later collects that process's exit
// status. Open validates first, stops at a log line when spawning is off, and otherwise records
// the started pid in children_. Reap drops finished pids from that list; Open and the destructor
// call it too.
extern char** environ;

namespace engine::platform {

bool IsOpenableAddress(std::string_view url, std::string* reason) {
  auto fail = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  std::string lower;
  for (char c : url.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t rest = 0;
  if (lower.starts_with("https://"))
    rest = 8;
  else if (lower.starts_with("http://"))
    rest = 7;
  else
    return fail("only http and https addresses open in the browser");
  if (rest >= url.size() || url[rest] == '/' || url[rest] == '?' || url[rest] == '#')
    return fail("the address has no host");
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return fail("the address holds whitespace or control characters");
  return true;
}

DesktopBrowser::DesktopBrowser(std::string program, bool spawn) : program_(std::move(program)), spawn_(spawn) {}

DesktopBrowser::~DesktopBrowser() { Reap(); }

bool DesktopBrowser::Open(std::string_view url) {
  std::string reason;
  if (!IsOpenableAddress(url, &reason)) {
    // Cut long input so a hostile text cannot flood the log.
    Log::Warningf("platform: refused to open '{}': {}", url.substr(0, 200), reason);
    return false;
  }
  const std::string address(url);
  if (!spawn_) {
    Log::Infof("platform: open address {} (headless run: no browser started)", address);
    return true;
  }
  Reap();
  // The address is one argv entry of the helper; nothing parses it as a command line.
  std::vector<char*> argv{program_.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc) below.
  const int rc = ::posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    Log::Errorf("platform: could not start {} to open {}: {}", program_, address, std::strerror(rc));
    return false;
  }
  children_.push_back(pid);
  Log::Infof("platform: opened {} with {}", address, program_);
  return true;
}

void DesktopBrowser::Reap() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // WNOHANG makes waitpid return 0 for a helper still running, which stays listed. ECHILD means
    // there is no such child left to wait for, so the pid is dropped.
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

}  // namespace engine::platform
