#pragma once
// Private to engine/net: one transfer's state and the multi handle that drives them all.
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/net.h"

namespace engine::net::detail {

struct Transfer {
  ~Transfer();

  // --- what to send ---
  std::string url;
  std::string method = "GET";
  bool post = false;
  std::string postBody;
  std::vector<std::string> headers;  // "Name: value"
  double timeout = kAnswerTimeout;
  double connectTimeout = kConnectTimeout;
  long lowSpeedBytes = 0;
  long lowSpeedSeconds = 0;
  std::size_t maxBody = kMaxAnswerBytes;
  std::filesystem::path filePath;  // empty: keep the body in memory

  // --- progress and outcome ---
  bool sent = false;
  bool done = false;
  WebRequest::Result result = WebRequest::Result::InProgress;
  std::string error;
  long code = 0;
  std::string body;
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> responseHeaders;
  std::size_t received = 0;
  long long announcedLength = -1;
  std::string sinkFailure;  // why the write callback refused data, when it did

  // --- libcurl and file handles, released by Release() ---
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  Multi* multi = nullptr;
  std::FILE* file = nullptr;
  std::filesystem::path tempPath;

  // Completes the request with `result`, frees the libcurl handles and any temporary file.
  void Finish(WebRequest::Result r, std::string message);
  void Release();
  void DiscardTempFile();
};

class Multi {
 public:
  Multi();
  ~Multi();
  // Returns false (with the reason in t.error) when libcurl refused the handle.
  bool Add(Transfer& t);
  void Remove(Transfer& t);
  // Moves every transfer on as far as it can go without waiting, then completes finished ones.
  void Step();
  std::size_t activeCount() const { return active_.size(); }

 private:
  void Complete(Transfer& t, CURLcode code);
  CURLM* multi_ = nullptr;
  std::vector<Transfer*> active_;
};

}  // namespace engine::net::detail
