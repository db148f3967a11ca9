// Opening libcurl on first use (see detail/curl.h).
#include "engine/net/detail/curl.h"

#include <future>
#include <mutex>

#include "engine/core/core.h"
#include "engine/core/shared_library.h"

namespace engine::net::detail {

const CurlApi& Curl() {
  static const CurlApi loaded = [] {
    CurlApi c;
    // By the soname of the library the build found with these headers, so the ABI matches.
    SharedLibrary lib(CASCADE_CURL_SONAME, "libcurl");
#define CASCADE_CURL_RESOLVE(fn) lib.Find("curl_" #fn, c.fn);
    CASCADE_CURL_FUNCTIONS(CASCADE_CURL_RESOLVE)
#undef CASCADE_CURL_RESOLVE
    c.error = lib.error();
    if (c.ok() && c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) c.error = "libcurl could not start";
    if (!c.ok()) {
      Log::Errorf("net: {}; web requests fail", c.error);
      return c;
    }
    const curl_version_info_data* info = c.version_info(CURLVERSION_NOW);
    if (!info || !(info->features & CURL_VERSION_ASYNCHDNS))
      Log::Warning("net: this libcurl has no asynchronous resolver; a slow name look-up can stall a frame");
    return c;
  }();
  return loaded;
}

void PreloadCurl() {
  // libcurl and its TLS, compression and name libraries are ten milliseconds of loading and
  // relocating that the first frame's first request used to wait for. Only the library's own
  // set-up runs there; every request still goes through the main thread.
  static std::once_flag once;
  static std::future<void> loading;
  std::call_once(once, [] { loading = std::async(std::launch::async, [] { Curl(); }); });
}

}  // namespace engine::net::detail
