#pragma once
// engine/net: web requests (GET of answers, media and files; form POST), stepped once per frame.
//
//   engine::Routine FetchProject() {
//     engine::WebForm form;
//     form.AddField("ProjectId", "42");
//     auto request = engine::WebRequest::Post(server + "kvn/fetchproject.php", form);
//     co_await request->SendWebRequest();   // frames keep running while it is on the way
//     if (request->result() != engine::WebRequest::Result::Success) Log(request->error());
//     else Use(request->text());
//   }                                       // the request is released with the routine's local
//
// Requests run on libcurl's multi interface; the installed WebRequests subsystem drives every
// transfer a little in each frame's BeginFrame and never waits on a socket, so a slow or dead
// server never stalls a frame. Name look-ups use libcurl's threaded resolver (Debian's
// libcurl4-openssl-dev reports AsynchDNS); the first request logs a warning on a build without it.
// libcurl is opened by the first request sent, not at start-up; without it installed every request
// ends at once with ConnectionError and "libcurl is not installed (...)" (logged once).
//
// Limits that hold for every request (the values are the constants in engine::net below; a caller
// may change the time-outs, the stall limit and the body cap of one request before sending it):
// - connect time-out (name look-up, TCP and TLS set-up): 10 s;
// - answers (Get, Post): the whole request 30 s; a stall (fewer than 100 bytes a second for 10 s
//   in a row) ends it; at most 1 MiB of body;
// - media (GetMedia, GetFile): no whole-request time-out, but a stall (fewer than 1 KiB a second
//   for 30 s) ends it; at most 64 MiB;
// - the body cap is counted while the body arrives (the transfer stops at the first byte over
//   it), on decoded bytes, and also on the bodies of redirect answers;
// - at most 5 redirects, each checked like the first address: http or https only (never file://,
//   ftp:// or any other scheme), and plain http only to a loopback host (localhost, 127.x.x.x,
//   [::1]); anything else must be https;
// - TLS peer and host verified against the system's certificate store;
// - a windowed frame takes in at most kFrameReceiveBytes of bodies, all transfers together, so a
//   large download is spread over frames (a held headless frame takes everything).
// Each limit ends the request with an error outcome and one line in error() saying which limit.
//
// Headless runs (WebRequests::SetHoldFrames, on by default for a headless engine): a frame that
// begins with requests in flight waits for them (each is bounded by its own time-outs), so the
// request ends in the frame after it was sent however fast the machine or the server is, and the
// simulated clock never runs ahead of an answer. A windowed run never waits: frames go on while
// requests are on the way.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/core.h"

namespace engine {

namespace net::detail {
struct Transfer;
class Multi;
}  // namespace net::detail

// Form fields of a POST, sent as application/x-www-form-urlencoded in the order they were added
// (servers that read fields by position rely on it). Names and values are UTF-8; every byte but
// the unreserved A-Z a-z 0-9 - . _ ~ is percent-encoded, so '&', '=', spaces and non-ASCII text
// arrive intact. The same name may be added twice; both are sent.
class WebForm {
 public:
  void AddField(std::string name, std::string value);
  void AddField(std::string name, long long value);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  // "name=value&name=value", encoded as described above.
  std::string Encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// One HTTP request, the host engine's web request. Create it with one of the factories, adjust it,
// SendWebRequest() once, then wait (co_await from a routine, or poll isDone() each frame).
// Lifetime: the owner's unique_ptr. Destroying it at any point (the routine holding it ended, its
// behaviour was destroyed, the engine shut down) aborts the transfer and frees everything it held;
// a file download then leaves the target file as it was. Main thread only.
class WebRequest final : public AsyncOperation {
 public:
  enum class Result {
    InProgress,           // not sent yet, or on the way
    Success,              // an answer with a status below 400
    ConnectionError,      // no answer: refused, unreachable, time-out, stall, TLS failure, address or redirect
                          // refused, closed before the body was complete
    ProtocolError,        // the server answered with status 400 or more; text() holds its body
    DataProcessingError,  // the answer arrived but could not be kept: over the size cap, bad encoding, file write
                          // failed
  };

  // A text or binary answer held in memory (1 MiB cap, 30 s time-out, stall limit).
  static std::unique_ptr<WebRequest> Get(std::string url);
  // A form POST whose answer is held in memory (1 MiB cap, 30 s time-out, stall limit).
  static std::unique_ptr<WebRequest> Post(std::string url, const WebForm& form);
  // A media file (image, video) held in memory: 64 MiB cap, low-speed limit instead of a time-out.
  static std::unique_ptr<WebRequest> GetMedia(std::string url);
  // A media file streamed to `path`. The file is replaced only when the whole body arrived with a
  // success status; the parent directory must exist. text() and data() stay empty on success;
  // on ProtocolError they hold the server's error body.
  static std::unique_ptr<WebRequest> GetFile(std::string url, std::filesystem::path path);

  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // --- before SendWebRequest ------------------------------------------------------------------
  // Adds a request header. Refused (logged) when the name or value holds a line break, which
  // would let outside text add headers of its own.
  void SetRequestHeader(std::string_view name, std::string_view value);
  // Whole-request time-out in seconds; 0 means none. Typical: 30 for answers.
  void SetTimeout(double seconds);
  // Seconds allowed for the connection (name look-up, TCP and TLS set-up); 0 means libcurl's 300.
  void SetConnectTimeout(double seconds);
  // Aborts a transfer slower than `bytesPerSecond` for `seconds` in a row; 0 bytes turns it off.
  // Typical: 100 bytes for 10 s for answers, 1 KiB for 30 s for media.
  void SetLowSpeedLimit(long bytesPerSecond, long seconds);
  // Largest body kept, in bytes; raise it for media, never lift it for answers from outside.
  void SetMaxBodyBytes(std::size_t bytes);

  // Starts the transfer; it makes progress from the next frame on. Returns *this so that
  // `co_await request->SendWebRequest();` reads naturally. A second call is a programming error
  // (asserted; ignored in release builds). Awaiting a request that was never sent waits forever.
  WebRequest& SendWebRequest();
  // Stops the transfer now: result ConnectionError, error "Request aborted".
  void Abort();

  // --- outcome ----------------------------------------------------------------------------------
  bool isDone() const override;
  // 0..1 from the announced length; 0 while unknown, 1 when done.
  float progress() const override;
  Result result() const;
  // Empty on success; otherwise one line saying what went wrong, e.g. "HTTP/1.1 404 Not Found".
  const std::string& error() const;
  // The last HTTP status received (after redirects); 0 when no answer came.
  long responseCode() const;
  // The body as text (bytes as received; answers are expected to be UTF-8).
  const std::string& text() const;
  std::span<const std::uint8_t> data() const;
  // A header of the final answer, matched without regard to case; empty when absent.
  std::string GetResponseHeader(std::string_view name) const;
  const std::string& url() const;
  const std::string& method() const;
  std::size_t downloadedBytes() const;

 private:
  friend class net::detail::Multi;
  WebRequest();
  std::unique_ptr<net::detail::Transfer> t_;
};

std::string_view ToString(WebRequest::Result result);

// The limits described at the top of this file, in bytes and seconds: the one place they are set.
namespace net {
inline constexpr double kConnectTimeout = 10;
inline constexpr double kAnswerTimeout = 30;
inline constexpr long kAnswerStallBytes = 100;  // per second, averaged over kAnswerStallSeconds
inline constexpr long kAnswerStallSeconds = 10;
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;
inline constexpr long kMediaLowSpeedBytes = 1024;  // per second, averaged over kMediaLowSpeedSeconds
inline constexpr long kMediaLowSpeedSeconds = 30;
inline constexpr std::size_t kMaxMediaBytes = std::size_t{64} << 20;
inline constexpr long kMaxRedirects = 5;
// Bytes all transfers together take in during one windowed frame (about 30 MB/s at 60 frames a
// second); the rest waits in the socket for the next frame.
inline constexpr std::size_t kFrameReceiveBytes = std::size_t{512} << 10;
// A headless frame stops waiting for requests after this long even if one set no limit at all
// (SetTimeout(0) and SetLowSpeedLimit(0, 0)); the request then goes on in later frames.
inline constexpr double kHeadlessHoldLimit = 120;

// Why `url` may not be requested, or "" when it may: the scheme is http or https, and http only
// with a loopback host. Every request and every redirect is checked with it.
std::string CheckAddress(std::string_view url);
}  // namespace net

// The subsystem that steps every request once per frame. One per Engine, installed at start-up;
// without it SendWebRequest ends at once with a ConnectionError and a log line.
class WebRequests : public Subsystem {
 public:
  WebRequests();
  ~WebRequests() override;
  void BeginFrame() override;
  // Requests sent and not yet finished or released.
  std::size_t activeCount() const;
  // When on, BeginFrame waits until every request in flight has ended (see the top of this file).
  // Install turns it on for a headless engine; tests of windowed behaviour turn it off.
  void SetHoldFrames(bool hold) { hold_ = hold; }
  bool holdFrames() const { return hold_; }

  // Installs the subsystem into `engine` (once; later calls return the installed one).
  static WebRequests* Install(Engine& engine);

 private:
  friend class WebRequest;
  std::unique_ptr<net::detail::Multi> multi_;
  bool hold_ = false;
};

}  // namespace engine
