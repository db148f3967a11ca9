#pragma once
// Private to engine/net: one transfer's state and the multi handle that drives them all.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/net.h"

namespace engine {
class Worker;
}

namespace engine::net::detail {

struct Transfer {
  ~Transfer();

  // --- what to send ---
  std::string url;         // as given; redirects do not change it
  std::string currentUrl;  // the address being fetched now (after redirects)
  std::string method = "GET";
  bool post = false;
  std::string postBody;
  std::vector<std::string> headers;  // "Name: value"
  double timeout = kAnswerTimeout;
  double connectTimeout = kConnectTimeout;
  long lowSpeedBytes = kAnswerStallBytes;
  long lowSpeedSeconds = kAnswerStallSeconds;
  std::size_t maxBody = kMaxAnswerBytes;
  std::filesystem::path filePath;  // empty: keep the body in memory

  // --- progress and outcome ---
  bool sent = false;
  bool done = false;
  std::string refusal;  // set at send: the address is refused, and the request fails in the next step
  int redirects = 0;
  std::chrono::steady_clock::time_point started;
  WebRequest::Result result = WebRequest::Result::InProgress;
  std::string error;
  long code = 0;
  std::string body;
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> responseHeaders;
  std::size_t received = 0;
  long long announcedLength = -1;
  std::string sinkFailure;  // why the write callback refused data, when it did
  bool paused = false;      // receiving paused until the next frame (the frame's byte budget ran out)

  // --- libcurl and file handles, released by Release() ---
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  Multi* multi = nullptr;
  std::FILE* file = nullptr;
  std::filesystem::path tempPath;
  // The body pieces a step took in, written to `file` on the commit thread once the step is
  // over: a page-cache write of the frame's half megabyte costs the frame a millisecond or more.
  // The writes run in order, before the commit; `lastWrite` is the latest of them and
  // `writeFailure` says why one failed (read once it is set).
  std::string unwritten;
  std::future<void> lastWrite;
  struct WriteFailure {
    std::atomic<bool> failed{false};
    std::string why;
  };
  std::shared_ptr<WriteFailure> writeFailure = std::make_shared<WriteFailure>();
  // A finished file download is flushed to disk and renamed into place on a helper thread (an
  // fsync of megabytes would hold the frame); the transfer stays in flight until it reports.
  std::future<std::string> commit;
  std::shared_ptr<std::atomic<bool>> commitCancelled;

  // Completes the request with `result`, frees the libcurl handles and any temporary file.
  void Finish(WebRequest::Result r, std::string message);
  void Release();
  void DiscardTempFile();
  // Hands `unwritten` to the commit thread.
  void QueueWrite();
};

// Sets the request headers of `t` on its easy handle from t.headers.
void ApplyHeaders(Transfer& t);

class Multi {
 public:
  Multi();
  ~Multi();
  // Returns false (with the reason in t.error) when libcurl refused the handle. A transfer with a
  // refusal and no handle is only queued, to fail in the next Step.
  bool Add(Transfer& t);
  void Remove(Transfer& t);
  // Moves every transfer on as far as it can go without waiting, then completes finished ones.
  // With `hold`, then waits on the sockets until none is left in flight (or kHeadlessHoldLimit).
  void Step(bool hold);
  std::size_t activeCount() const { return active_.size(); }
  // Takes `bytes` from this frame's receive budget; false when it is spent, and the transfer
  // then waits for the next frame.
  bool Spend(std::size_t bytes);

 private:
  void Perform();
  void Complete(Transfer& t, CURLcode code);
  // Sends the transfer on to the redirect target; false when it has been finished instead.
  bool Follow(Transfer& t, std::string target);
  bool warnedHold_ = false;
  std::size_t budget_ = 0;
  CURLM* multi_ = nullptr;
  std::vector<Transfer*> active_;
};

// The kept thread that commits downloaded files (web_request.cpp).
Worker& CommitWorker();

}  // namespace engine::net::detail
