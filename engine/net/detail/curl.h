#pragma once
// libcurl, opened by the first web request rather than linked: linked, it and the two dozen
// libraries it depends on (TLS, Kerberos, LDAP, SSH, IDN, ...) are loaded at every start, and a
// level on our desktop makes no request.
#include <curl/curl.h>

#include <string>

namespace engine::net::detail {

// The libcurl functions engine/net calls; the members drop the "curl_" prefix (so the header's
// type-checking macros of the same names stay out of the way) and keep its types.
#define CASCADE_CURL_FUNCTIONS(X) \
  X(global_init)                  \
  X(version_info)                 \
  X(free)                         \
  X(easy_init)                    \
  X(easy_cleanup)                 \
  X(easy_setopt)                  \
  X(easy_getinfo)                 \
  X(easy_strerror)                \
  X(easy_escape)                  \
  X(easy_pause)                   \
  X(slist_append)                 \
  X(slist_free_all)               \
  X(multi_init)                   \
  X(multi_cleanup)                \
  X(multi_add_handle)             \
  X(multi_remove_handle)          \
  X(multi_perform)                \
  X(multi_info_read)              \
  X(multi_poll)                   \
  X(multi_strerror)               \
  X(url)                          \
  X(url_set)                      \
  X(url_get)                      \
  X(url_cleanup)

struct CurlApi {
#define CASCADE_CURL_POINTER(fn) decltype(&::curl_##fn) fn = nullptr;
  CASCADE_CURL_FUNCTIONS(CASCADE_CURL_POINTER)
#undef CASCADE_CURL_POINTER
  std::string error;  // why libcurl is unusable ("libcurl is not installed (...)"); empty when ready
  bool ok() const { return error.empty(); }
};

// The library, opened and globally initialised by the first call (once per process; main thread).
// When it cannot be, ok() is false and error says why, logged once as "net: ...".
const CurlApi& Curl();
// Starts opening libcurl on a helper thread (once), so the first request finds it loaded; Curl()
// waits for it when called meanwhile.
void PreloadCurl();

}  // namespace engine::net::detail
