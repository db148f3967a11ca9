// Web requests on libcurl's multi interface; libcurl starts loading on a helper thread when the
// subsystem is installed (detail/curl.h).
//
// [SECTION] forms
// [SECTION] addresses: schemes and loopback hosts
// [SECTION] transfer: libcurl callbacks, completion, release
// [SECTION] multi: the per-frame step
// [SECTION] WebRequest
// [SECTION] WebRequests subsystem
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/net/detail/curl.h"
#include "engine/core/worker.h"
#include "engine/net/detail/transfer.h"

namespace engine {

using net::detail::Curl;

namespace {

// Without libcurl nothing is escaped, and the request the form is for fails with the reason.
std::string Escape(const std::string& s) {
  const auto& curl = Curl();
  if (!curl.ok()) return {};
  // The handle argument of curl_easy_escape is unused since libcurl 7.82.
  char* out = curl.easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
  if (!out) return {};
  std::string r(out);
  curl.free(out);
  return r;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos || s.find('\0') != std::string_view::npos;
}

// Addresses go into the log without their query, which may carry keys or signatures.
std::string ForLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// libcurl's texts carry how long things took ("Failed to connect to ... after 0 ms: ..."): without
// them the same failure reads the same in every run, so headless logs can be compared.
std::string WithoutTimings(std::string text) {
  for (std::size_t at = text.find(" after "); at != std::string::npos; at = text.find(" after ", at + 1)) {
    std::size_t end = at + 7;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == at + 7) continue;
    for (std::string_view unit : {" milliseconds", " ms"}) {
      if (std::string_view(text).substr(end).starts_with(unit)) {
        text.erase(at, end + unit.size() - at);
        break;
      }
    }
  }
  return text;
}

std::string HumanBytes(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

// =============================================================================================
// [SECTION] forms

void WebForm::AddField(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
void WebForm::AddField(std::string name, long long value) {
  fields_.emplace_back(std::move(name), std::to_string(value));
}

std::string WebForm::Encode() const {
  std::string out;
  for (const auto& [name, value] : fields_) {
    if (!out.empty()) out += '&';
    out += Escape(name);
    out += '=';
    out += Escape(value);
  }
  return out;
}

std::string_view ToString(WebRequest::Result result) {
  switch (result) {
    case WebRequest::Result::InProgress:
      return "InProgress";
    case WebRequest::Result::Success:
      return "Success";
    case WebRequest::Result::ConnectionError:
      return "ConnectionError";
    case WebRequest::Result::ProtocolError:
      return "ProtocolError";
    case WebRequest::Result::DataProcessingError:
      return "DataProcessingError";
  }
  return "?";
}

// =============================================================================================
// [SECTION] addresses: schemes and loopback hosts

namespace net {

namespace {

bool IsLoopbackHost(std::string host) {
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost") return true;  // libcurl resolves it to the loopback itself
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr a6{};
    const std::string inner = host.substr(1, host.size() - 2);
    return ::inet_pton(AF_INET6, inner.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
  }
  in_addr a4{};
  return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

}  // namespace

std::string CheckAddress(std::string_view url) {
  const auto& curl = Curl();
  if (!curl.ok()) return curl.error;
  CURLU* u = curl.url();
  if (!u) return "libcurl could not parse the address";
  const std::string text(url);
  std::string problem;
  char* scheme = nullptr;
  char* host = nullptr;
  // Any scheme parses, so that the refusal can name it.
  if (curl.url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl.url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    problem = fmt::format("not a valid address: '{}'", ForLog(text).substr(0, 200));
  } else if (std::string_view(scheme) != "http" && std::string_view(scheme) != "https") {
    problem = fmt::format("only http and https addresses are allowed, not {}://", scheme);
  } else if (curl.url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    problem = fmt::format("not a valid address (no host): '{}'", ForLog(text).substr(0, 200));
  } else if (std::string_view(scheme) == "http" && !IsLoopbackHost(host)) {
    problem = fmt::format("plain http is allowed only to a loopback host, not {}; use https", host);
  }
  if (scheme) curl.free(scheme);
  if (host) curl.free(host);
  curl.url_cleanup(u);
  return problem;
}

}  // namespace net

namespace net::detail {

// =============================================================================================
// [SECTION] transfer: libcurl callbacks, completion, release

namespace {

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a redirect or a 100 Continue): only the last one counts.
    t.statusLine = Trim(line);
    t.responseHeaders.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t.responseHeaders.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return n;
}

bool HasLocation(const Transfer& t) {
  for (const auto& [name, value] : t.responseHeaders)
    if (::strcasecmp(name.c_str(), "location") == 0) return true;
  return false;
}

std::string OverCap(const Transfer& t) {
  return fmt::format("answer larger than the {} limit", HumanBytes(t.maxBody));
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Nothing is taken yet: libcurl keeps this piece and hands it over again once resumed.
  if (t.multi && !t.multi->Spend(n)) {
    t.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  long code = 0;
  Curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 300 && code < 400 && HasLocation(t)) {
    // A redirect's own page: not kept, but capped, so an endless one cannot run on.
    if (t.received + n > t.maxBody) {
      t.sinkFailure = OverCap(t);
      return 0;
    }
    t.received += n;
    return n;
  }
  const bool toFile = !t.filePath.empty() && code < 400;
  if (!toFile && !t.filePath.empty()) {
    // An error page instead of the file: keep what fits of it for text(), drop the rest.
    const size_t room = kMaxAnswerBytes > t.body.size() ? kMaxAnswerBytes - t.body.size() : 0;
    t.body.append(data, std::min(room, n));
    t.received += n;
    return n;
  }
  if (t.received + n > t.maxBody) {
    t.sinkFailure = OverCap(t);
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  t.received += n;
  if (!toFile) {
    t.body.append(data, n);
    return n;
  }
  if (!t.file) {
    static unsigned counter = 0;
    t.tempPath = t.filePath;
    t.tempPath += fmt::format(".part-{}-{}", ::getpid(), ++counter);
    t.file = std::fopen(t.tempPath.c_str(), "wb");
    if (!t.file) {
      t.sinkFailure = fmt::format("cannot write {}: {}", t.filePath.string(), std::strerror(errno));
      t.tempPath.clear();
      return 0;
    }
  }
  if (t.writeFailure->failed.load(std::memory_order_acquire)) {
    t.sinkFailure = t.writeFailure->why;
    return 0;
  }
  t.unwritten.append(data, n);
  return n;
}

}  // namespace

// File commits run on one kept thread, made when the first web-request subsystem is installed
// (engine/core/worker.h says why not a thread each: one made while FFmpeg loads would wait).
Worker& CommitWorker() {
  static Worker worker;
  return worker;
}

namespace {

// Hands the streamed file to the commit thread, which flushes it, closes it and moves it over the
// target unless the request is released first; the future holds the failure, or "".
std::string StartCommit(Transfer& t) {
  if (!t.file) {
    // An empty body never reached the write callback: the file is still to be created.
    t.tempPath = t.filePath;
    t.tempPath += fmt::format(".part-{}-empty", ::getpid());
    t.file = std::fopen(t.tempPath.c_str(), "wb");
    if (!t.file) {
      t.tempPath.clear();
      return fmt::format("cannot write {}: {}", t.filePath.string(), std::strerror(errno));
    }
  }
  t.QueueWrite();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  t.commitCancelled = cancelled;
  t.commit = CommitWorker().Run([file = t.file, temp = t.tempPath, target = t.filePath, cancelled,
                                 written = t.writeFailure] {
    if (written->failed.load(std::memory_order_acquire)) {
      std::fclose(file);
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return written->why;
    }
    bool ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    std::string reason = ok ? "" : std::strerror(errno);
    ok = std::fclose(file) == 0 && ok;
    std::error_code ec;
    if (!ok || cancelled->load()) {
      std::filesystem::remove(temp, ec);
      return ok ? std::string("Request aborted")
                : fmt::format("cannot write {}: {}", target.string(), reason.empty() ? "close failed" : reason);
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      return fmt::format("cannot replace {}: {}", target.string(), ec.message());
    }
    return std::string();
  });
  // The thread owns the file now.
  t.file = nullptr;
  t.tempPath.clear();
  return {};
}

}  // namespace

Transfer::~Transfer() { Release(); }

void Transfer::QueueWrite() {
  if (unwritten.empty() || !file) return;
  lastWrite = CommitWorker().Run([file = file, bytes = std::move(unwritten), failure = writeFailure,
                                  target = filePath] {
    if (failure->failed.load(std::memory_order_relaxed)) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      failure->why = fmt::format("cannot write {}: {}", target.string(), std::strerror(errno));
      failure->failed.store(true, std::memory_order_release);
    }
  });
  unwritten.clear();
}

void Transfer::DiscardTempFile() {
  unwritten.clear();
  // The file is the commit thread's until its last write is done (rare: a failure or an abort).
  if (lastWrite.valid()) lastWrite.wait();
  lastWrite = {};
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
  if (!tempPath.empty()) {
    std::error_code ec;
    std::filesystem::remove(tempPath, ec);
    tempPath.clear();
  }
}

void Transfer::Release() {
  if (commit.valid()) {
    // Released while its file is being committed: the file is left as it was.
    commitCancelled->store(true);
    commit.wait();
    commit = {};
  }
  if (multi) multi->Remove(*this);
  if (easy) {
    Curl().easy_cleanup(easy);
    easy = nullptr;
  }
  if (headerList) {
    Curl().slist_free_all(headerList);
    headerList = nullptr;
  }
  DiscardTempFile();
}

void Transfer::Finish(WebRequest::Result r, std::string message) {
  result = r;
  error = std::move(message);
  done = true;
  Release();
  if (result != WebRequest::Result::Success)
    Log::Warningf("net: {} {} failed ({}): {}", method, ForLog(url), ToString(result), error);
}

// =============================================================================================
// [SECTION] multi: the per-frame step

// The multi handle waits for the first transfer: making it would open libcurl at start-up.
Multi::Multi() = default;

Multi::~Multi() {
  // The engine is going away with requests still on the way: they end, and their owners (which
  // may outlive the engine) find them finished instead of pointing at a dead multi handle.
  auto pending = active_;
  for (Transfer* t : pending)
    t->Finish(WebRequest::Result::ConnectionError, "Engine shut down before the request finished");
  if (multi_) Curl().multi_cleanup(multi_);
}

bool Multi::Add(Transfer& t) {
  if (!t.refusal.empty()) {
    t.multi = this;
    active_.push_back(&t);
    return true;
  }
  if (!multi_) multi_ = Curl().multi_init();  // a transfer exists, so libcurl is open
  if (!multi_) {
    t.error = "libcurl could not start";
    return false;
  }
  if (CURLMcode mc = Curl().multi_add_handle(multi_, t.easy); mc != CURLM_OK) {
    t.error = Curl().multi_strerror(mc);
    return false;
  }
  t.multi = this;
  active_.push_back(&t);
  return true;
}

void Multi::Remove(Transfer& t) {
  if (t.multi != this) return;
  if (t.easy && multi_) Curl().multi_remove_handle(multi_, t.easy);
  t.multi = nullptr;
  std::erase(active_, &t);
}

bool Multi::Spend(std::size_t bytes) {
  // A piece larger than a whole budget is let through when the budget is untouched, so that
  // every frame makes progress.
  if (bytes > budget_ && budget_ < kFrameReceiveBytes) return false;
  budget_ = bytes > budget_ ? 0 : budget_ - bytes;
  return true;
}

void Multi::Step(bool hold) {
  if (active_.empty()) return;
  // A windowed frame takes in at most kFrameReceiveBytes, so a fast connection spreads a large
  // download over frames instead of writing megabytes in one; a held frame takes all it can.
  budget_ = hold ? SIZE_MAX : kFrameReceiveBytes;
  auto pending = active_;
  for (Transfer* t : pending)
    if (t->paused && t->easy && !t->done) {
      t->paused = false;
      Curl().easy_pause(t->easy, CURLPAUSE_CONT);  // may deliver the kept piece at once
    }
  Perform();
  if (!hold) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHeadlessHoldLimit);
  while (!active_.empty()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      if (!warnedHold_)
        Log::Warningf("net: a request without time-outs held a headless frame for {} s; frames go on", kHeadlessHoldLimit);
      warnedHold_ = true;
      return;
    }
    for (Transfer* t : std::vector<Transfer*>(active_))
      if (t->paused && t->easy && !t->done) {
        t->paused = false;
        Curl().easy_pause(t->easy, CURLPAUSE_CONT);
      }
    // Returns on socket activity or libcurl's next timer, whichever comes first; soon when a
    // file is being committed.
    const bool committing =
        std::any_of(active_.begin(), active_.end(), [](const Transfer* t) { return t->commit.valid(); });
    if (multi_) Curl().multi_poll(multi_, nullptr, 0, committing ? 1 : 20, nullptr);
    Perform();
  }
}

void Multi::Perform() {
  // Refused addresses fail here, a frame after they were sent, like any other failure.
  auto pending = active_;
  for (Transfer* t : pending)
    if (!t->easy && !t->refusal.empty()) t->Finish(WebRequest::Result::ConnectionError, t->refusal);
  if (!multi_ || active_.empty()) return;
  int running = 0;
  // Does only the work that is ready (sockets are non-blocking, look-ups run on the resolver's
  // threads), so this returns at once even when a server hangs.
  Curl().multi_perform(multi_, &running);
  int left = 0;
  while (CURLMsg* msg = Curl().multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    Curl().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    if (t) Complete(*t, msg->data.result);
  }
  for (Transfer* t : active_) t->QueueWrite();
  for (Transfer* t : std::vector<Transfer*>(active_)) {
    if (!t->commit.valid() || t->commit.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    std::string failure = t->commit.get();
    t->commit = {};
    t->Finish(failure.empty() ? WebRequest::Result::Success : WebRequest::Result::DataProcessingError, std::move(failure));
  }
}

void Multi::Complete(Transfer& t, CURLcode rc) {
  Curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.code);
  curl_off_t length = -1;
  if (Curl().easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) t.announcedLength = length;
  using R = WebRequest::Result;
  if (rc == CURLE_OK) {
    char* target = nullptr;
    if (t.code >= 300 && t.code < 400 && Curl().easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
        target) {
      Follow(t, target);
      return;
    }
    if (t.code >= 400) {
      t.Finish(R::ProtocolError, t.statusLine.empty() ? fmt::format("HTTP error {}", t.code) : t.statusLine);
      return;
    }
    if (!t.filePath.empty()) {
      if (std::string failure = StartCommit(t); !failure.empty()) t.Finish(R::DataProcessingError, std::move(failure));
      return;  // finishes when the commit reports (Perform)
    }
    t.Finish(R::Success, {});
    return;
  }
  if (rc == CURLE_FILESIZE_EXCEEDED) {
    t.Finish(R::DataProcessingError, OverCap(t));
    return;
  }
  if (rc == CURLE_WRITE_ERROR && !t.sinkFailure.empty()) {
    t.Finish(R::DataProcessingError, t.sinkFailure);
    return;
  }
  if (rc == CURLE_BAD_CONTENT_ENCODING) {
    t.Finish(R::DataProcessingError, fmt::format("cannot decode the answer: {}", t.errbuf));
    return;
  }
  std::string what = WithoutTimings(t.errbuf[0] ? std::string(t.errbuf) : Curl().easy_strerror(rc));
  if (rc == CURLE_OPERATION_TIMEDOUT && t.lowSpeedBytes > 0 && what.find("too slow") != std::string::npos)
    what = fmt::format("stalled: fewer than {} bytes a second for {} s ({})", t.lowSpeedBytes, t.lowSpeedSeconds, what);
  t.Finish(R::ConnectionError, std::move(what));
}

// libcurl is told not to follow redirects, so that each target passes CheckAddress (a redirect
// from https to plain http elsewhere is refused as a first address would be).
bool Multi::Follow(Transfer& t, std::string target) {
  using R = WebRequest::Result;
  if (t.redirects >= kMaxRedirects) {
    t.Finish(R::ConnectionError, fmt::format("more than {} redirects", kMaxRedirects));
    return false;
  }
  if (std::string why = CheckAddress(target); !why.empty()) {
    t.Finish(R::ConnectionError, "redirect refused: " + why);
    return false;
  }
  const auto& curl = Curl();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.started).count();
  if (t.timeout > 0 && elapsed >= t.timeout) {
    t.Finish(R::ConnectionError, "Operation timed out while following a redirect");
    return false;
  }
  curl.multi_remove_handle(multi_, t.easy);
  ++t.redirects;
  // As browsers do: 301, 302 and 303 turn a POST into a GET; 307 and 308 repeat it.
  if (t.post && (t.code == 301 || t.code == 302 || t.code == 303)) {
    t.post = false;
    t.method = "GET";
    curl.easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
    std::erase_if(t.headers, [](const std::string& h) { return h.starts_with("Content-Type:"); });
    ApplyHeaders(t);
  }
  t.currentUrl = std::move(target);
  curl.easy_setopt(t.easy, CURLOPT_URL, t.currentUrl.c_str());
  if (t.timeout > 0)
    curl.easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>((t.timeout - elapsed) * 1000)));
  t.body.clear();
  t.received = 0;
  t.statusLine.clear();
  t.responseHeaders.clear();
  t.errbuf[0] = '\0';
  if (CURLMcode mc = curl.multi_add_handle(multi_, t.easy); mc != CURLM_OK) {
    t.Finish(R::ConnectionError, fmt::format("libcurl refused the redirect: {}", curl.multi_strerror(mc)));
    return false;
  }
  return true;
}

void ApplyHeaders(Transfer& t) {
  const auto& curl = Curl();
  if (t.headerList) {
    curl.slist_free_all(t.headerList);
    t.headerList = nullptr;
  }
  for (const auto& h : t.headers) {
    curl_slist* next = curl.slist_append(t.headerList, h.c_str());
    if (next) t.headerList = next;
  }
  curl.easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headerList);
}

}  // namespace net::detail

// =============================================================================================
// [SECTION] WebRequest

WebRequest::WebRequest() : t_(std::make_unique<net::detail::Transfer>()) {}
WebRequest::~WebRequest() = default;

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  std::unique_ptr<WebRequest> r(new WebRequest());
  r->t_->url = std::move(url);
  return r;
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, const WebForm& form) {
  auto r = Get(std::move(url));
  r->t_->method = "POST";
  r->t_->post = true;
  r->t_->postBody = form.Encode();
  return r;
}

std::unique_ptr<WebRequest> WebRequest::GetMedia(std::string url) {
  auto r = Get(std::move(url));
  r->t_->timeout = 0;  // a long video may take minutes; the stall limit ends a dead transfer
  r->t_->lowSpeedBytes = net::kMediaLowSpeedBytes;
  r->t_->lowSpeedSeconds = net::kMediaLowSpeedSeconds;
  r->t_->maxBody = net::kMaxMediaBytes;
  return r;
}

std::unique_ptr<WebRequest> WebRequest::GetFile(std::string url, std::filesystem::path path) {
  auto r = GetMedia(std::move(url));
  r->t_->filePath = std::move(path);
  return r;
}

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  assert(!t_->sent && "SetRequestHeader after SendWebRequest");
  if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string_view::npos) {
    Log::Errorf("net: refused request header '{}' for {}: names and values may not hold ':' (names) or line breaks",
                Trim(name.substr(0, 64)), ForLog(t_->url));
    return;
  }
  t_->headers.push_back(fmt::format("{}: {}", name, value));
}

void WebRequest::SetTimeout(double seconds) { t_->timeout = std::max(0.0, seconds); }
void WebRequest::SetConnectTimeout(double seconds) { t_->connectTimeout = std::max(0.0, seconds); }
void WebRequest::SetLowSpeedLimit(long bytesPerSecond, long seconds) {
  t_->lowSpeedBytes = std::max(0L, bytesPerSecond);
  t_->lowSpeedSeconds = std::max(0L, seconds);
}
void WebRequest::SetMaxBodyBytes(std::size_t bytes) { t_->maxBody = bytes; }

WebRequest& WebRequest::SendWebRequest() {
  auto& t = *t_;
  assert(!t.sent && "SendWebRequest called twice");
  if (t.sent) return *this;
  t.sent = true;
  using R = Result;

  Engine* engine = Engine::TryGet();
  WebRequests* subsystem = engine ? engine->GetSubsystem<WebRequests>() : nullptr;
  if (!subsystem) {
    t.Finish(R::ConnectionError, "no web-request subsystem installed (WebRequests::Install)");
    return *this;
  }
  const auto& curl = Curl();
  if (!curl.ok()) {
    t.Finish(R::ConnectionError, curl.error);
    return *this;
  }
  t.currentUrl = t.url;
  t.started = std::chrono::steady_clock::now();
  if (std::string why = net::CheckAddress(t.url); !why.empty()) {
    t.refusal = std::move(why);
    subsystem->multi_->Add(t);
    return *this;
  }
  t.easy = curl.easy_init();
  if (!t.easy) {
    t.Finish(R::ConnectionError, "libcurl could not create a transfer");
    return *this;
  }
  CURL* e = t.easy;
  curl.easy_setopt(e, CURLOPT_URL, t.url.c_str());
  curl.easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl.easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // Multi::Follow checks and follows each redirect
  curl.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl.easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes; the cap counts decoded bytes
  curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectTimeout * 1000));
  curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t.timeout * 1000));
  curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, t.lowSpeedBytes);
  curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, t.lowSpeedBytes > 0 ? t.lowSpeedSeconds : 0L);
  curl.easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBody));
  curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, net::detail::OnHeader);
  curl.easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, net::detail::OnBody);
  curl.easy_setopt(e, CURLOPT_WRITEDATA, &t);
  const std::string agent = fmt::format("{}/{}", Application::productName(), Application::version());
  curl.easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());  // libcurl copies option strings
  if (t.post) {
    curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.postBody.size()));
    curl.easy_setopt(e, CURLOPT_COPYPOSTFIELDS, t.postBody.c_str());
    t.headers.insert(t.headers.begin(), "Content-Type: application/x-www-form-urlencoded");
  }
  if (!t.headers.empty()) net::detail::ApplyHeaders(t);

  if (!subsystem->multi_->Add(t))
    t.Finish(R::ConnectionError, fmt::format("libcurl refused the transfer: {}", t.error));
  return *this;
}

void WebRequest::Abort() {
  if (t_->done) return;
  if (!t_->sent) t_->sent = true;
  t_->Finish(Result::ConnectionError, "Request aborted");
}

bool WebRequest::isDone() const { return t_->done; }

float WebRequest::progress() const {
  const auto& t = *t_;
  if (t.done) return 1.0f;
  if (!t.easy) return 0.0f;
  curl_off_t length = -1;
  if (Curl().easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(static_cast<double>(t.received) / static_cast<double>(length)));
}

WebRequest::Result WebRequest::result() const { return t_->result; }
const std::string& WebRequest::error() const { return t_->error; }
long WebRequest::responseCode() const { return t_->code; }
const std::string& WebRequest::text() const { return t_->body; }
std::span<const std::uint8_t> WebRequest::data() const {
  return {reinterpret_cast<const std::uint8_t*>(t_->body.data()), t_->body.size()};
}
const std::string& WebRequest::url() const { return t_->url; }
const std::string& WebRequest::method() const { return t_->method; }
std::size_t WebRequest::downloadedBytes() const { return t_->received; }

std::string WebRequest::GetResponseHeader(std::string_view name) const {
  auto lower = [](std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
  };
  const std::string want = lower(name);
  for (const auto& [k, v] : t_->responseHeaders)
    if (lower(k) == want) return v;
  return {};
}

// =============================================================================================
// [SECTION] WebRequests subsystem

WebRequests::WebRequests() : multi_(std::make_unique<net::detail::Multi>()) {}
WebRequests::~WebRequests() = default;

void WebRequests::BeginFrame() { multi_->Step(hold_); }
std::size_t WebRequests::activeCount() const { return multi_->activeCount(); }

WebRequests* WebRequests::Install(Engine& engine) {
  if (auto* existing = engine.GetSubsystem<WebRequests>()) return existing;
  auto* installed = engine.AddSubsystem(std::make_unique<WebRequests>());
  installed->SetHoldFrames(engine.config().headless);
  net::detail::CommitWorker();  // its thread exists before any download completes
  net::detail::PreloadCurl();
  return installed;
}

}  // namespace engine
