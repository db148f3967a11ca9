// The development products server (see server.h).
//
// [SECTION] endpoints and their checks
// [SECTION] form decoding and checking
// [SECTION] the server
#include "tools/products-server/server.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace products_server {

// =============================================================================================
// [SECTION] endpoints and their checks

namespace {

// Builds a checker that owns its list of names: moving the list into the lambda keeps it alive
// after OneOf returns. As with the other checkers, an empty string means the value is accepted.
// OneOf({"TovanAds"}) given "x" returns "'x' is not one of TovanAds".
std::function<std::string(const std::string&)> OneOf(std::vector<std::string> names) {
  return [names = std::move(names)](const std::string& v) -> std::string {
    if (std::find(names.begin(), names.end(), v) != names.end()) return "";
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    return "'" + v + "' is not one of " + list;
  };
}

// Checks the text without converting it, so there is no overflow to handle. At most 11 characters
// pass, sign included, which leaves room for "-2147483648". An empty value and a lone "-" both
// have i equal to the size and are refused before the digit loop.
std::string Decimal(const std::string& v) {
  std::size_t i = (!v.empty() && v[0] == '-') ? 1 : 0;
  if (i == v.size() || v.size() > 11) return "'" + v + "' is not a decimal number";
  for (; i < v.size(); ++i)
    if (v[i] < '0' || v[i] > '9') return "'" + v + "' is not a decimal number";
  return "";
}

std::string NotEmpty(const std::string& v) { return v.empty() ? "empty" : ""; }

// These three are set up with the file's other globals, and Endpoints() copies them into its table
// on its first call. That call must therefore not come from another file's global initialiser.
const auto kPlatforms = OneOf({"Google", "Apple", "Amazon", "UDP"});
const auto kBrands = OneOf({"Aldmoor", "Brisklane", "Cobalin", "Duskwel", "Emberlyn", "Fernholt"});
const auto kCategories =
    OneOf({"Action", "Adventure", "Arcade", "Board", "Card", "Casino", "Casual", "Education", "Music", "Puzzle",
           "Racing", "RolePlaying", "Simulation", "Sports", "Strategy", "Trivia", "Word"});

// The catalogue form: "ProjectId1".."ProjectIdN" (decimal), then Signature, Platform and Count = N.
std::string CheckCatalogueForm(const std::vector<std::pair<std::string, std::string>>& fields) {
  // Counts the unbroken run of numbered names from 1. ProjectId1, ProjectId2, Signature gives n =
  // 2. With ProjectId1, ProjectId3 the count stops at 1, and ProjectId3 shows up among the
  // leftover names in the failure text.
  std::size_t n = 0;
  while (n < fields.size() && fields[n].first == "ProjectId" + std::to_string(n + 1)) {
    if (std::string why = Decimal(fields[n].second); !why.empty()) return fields[n].first + ": " + why;
    ++n;
  }
  std::string got;
  for (std::size_t i = n; i < fields.size(); ++i) got += (got.empty() ? "" : ", ") + fields[i].first;
  if (got != "Signature, Platform, Count")
    return "expected the fields ProjectId1..ProjectId" + std::to_string(n) + ", Signature, Platform, Count in this order, got " +
           (got.empty() ? "none" : got) + " after them";
  if (fields[n].second.empty()) return "Signature: empty";
  if (std::string why = kPlatforms(fields[n + 1].second); !why.empty()) return "Platform: " + why;
  // Compared as text, so "02" is refused for two projects. A form with no projects passes when
  // Count is "0".
  if (fields[n + 2].second != std::to_string(n))
    return "Count: '" + fields[n + 2].second + "' is not the number of projects " + std::to_string(n);
  return "";
}

}  // namespace

// The table is built once, on the first call, and stays at the same address until the program
// ends. Start() relies on this, because its handlers keep references to single entries. Each path
// serves twice: as the route, and without its leading slash as the fixture file's relative path.
const std::vector<Endpoint>& Endpoints() {
  static const std::vector<Endpoint> endpoints = {
      // Start-up sync.
      {"/kvn/fetchproject.php",
       "POST",
       {{"ProjectId", Decimal}, {"Signature", NotEmpty}, {"Version", NotEmpty}, {"Platform", kPlatforms}}},
      {"/kvn/fetchadplacements.php", "POST", {{"ProjectId", Decimal}, {"Signature", NotEmpty}, {"Platform", kPlatforms}}},
      // Mediation.
      {"/nb/fetchServerAdIds.php", "POST", {{"Signature", NotEmpty}, {"ProjectId", Decimal}, {"Platform", kPlatforms}}},
      {"/nb/fetchPrivacyURL.php", "POST", {{"Signature", NotEmpty}, {"Brand", kBrands}}},
      {"/getconfig/pubvendors", "GET", {}},
      // House ads.
      {"/utilities/fetchBaseURLs.php", "POST", {{"Signature", NotEmpty}, {"UrlType", OneOf({"TovanAds"})}}},
      {"/tovanads/scripts/fetchcpproject.php",
       "POST",
       {{"ProjectId", Decimal},
        {"Signature", NotEmpty},
        {"Platform", kPlatforms},
        {"Brand", kBrands},
        {"Category", kCategories}}},
      {"/tovanads/scripts/fetchcpadurl.php", "POST", {}, true, CheckCatalogueForm},
  };
  return endpoints;
}

// =============================================================================================
// [SECTION] form decoding and checking

bool DecodeFormComponent(std::string_view in, std::string& out) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // When decoding fails, `out` keeps what was decoded before the bad byte, so callers must go by
  // the return value.
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      // Both hex digits must lie inside the input. "%41" has size 3, so at i = 0 the test 2 >= 3
      // lets it through; "%4" has size 2 and is refused.
      if (i + 2 >= in.size()) return false;
      const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // "%2F" gives 2 * 16 + 15 = 47, the code of '/'. The index then moves over the two digits,
      // and the loop's own step passes the '%'.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~') {
      out += c;
    } else {
      return false;
    }
  }
  return true;
}

// Works in stages and stops at the first problem: content type, splitting and decoding, field
// names, then values. Fields decoded before a problem stay in `decoded`, so the request log can
// still show them.
std::string CheckForm(const Endpoint& endpoint, const std::string& contentType, const std::string& body,
                      std::vector<std::pair<std::string, std::string>>& decoded) {
  decoded.clear();
  // Drops parameters such as "; charset=UTF-8". Without a ';' find() gives npos and substr() keeps
  // the whole text.
  const std::string type = contentType.substr(0, contentType.find(';'));
  if (type != "application/x-www-form-urlencoded")
    return "the body must be application/x-www-form-urlencoded, not '" + contentType + "'";
  std::size_t start = 0;
  // Using <= makes a trailing '&' count as one more, empty piece: for "a=1&" the second round
  // starts at 4, the body's size, and fails as field 2. After the last piece `start` is size + 1,
  // which ends the loop. An empty body skips it and yields no fields.
  while (!body.empty() && start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string_view piece(body.data() + start, end - start);
    const std::size_t eq = piece.find('=');
    std::string name, value;
    // Splits at the first '='. An empty value is fine here, but a second raw '=' lands in the
    // value and is refused by DecodeFormComponent; it has to arrive as %3D.
    if (eq == std::string_view::npos || !DecodeFormComponent(piece.substr(0, eq), name) ||
        !DecodeFormComponent(piece.substr(eq + 1), value))
      return "field " + std::to_string(decoded.size() + 1) + " is not form-encoded: '" +
             std::string(piece.substr(0, 80)) + "'";
    decoded.emplace_back(std::move(name), std::move(value));
    start = end + 1;
  }
  // Even with field checks off, the content type and the encoding have already been enforced
  // above.
  if (!endpoint.checkFields) return "";
  if (endpoint.checkAll) return endpoint.checkAll(decoded);
  // Joining the names lets one comparison catch both a wrong name and a wrong order, and the same
  // two strings then serve as the failure text.
  std::string expected, got;
  for (const auto& f : endpoint.fields) expected += (expected.empty() ? "" : ", ") + f.name;
  for (const auto& [n, v] : decoded) got += (got.empty() ? "" : ", ") + n;
  if (expected != got) return "expected the fields " + expected + " in this order, got " + (got.empty() ? "none" : got);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const auto& f = endpoint.fields[i];
    if (!f.check) continue;
    if (std::string why = f.check(decoded[i].second); !why.empty()) return f.name + ": " + why;
  }
  return "";
}

// =============================================================================================
// [SECTION] the server

namespace {

// Holds the whole file in memory because answerFile rewrites ${SERVER} in the text before sending
// it. Binary mode keeps the bytes as they are on disk.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Media go out in pieces read as the socket takes them: a whole file read into memory per
// request would be megabytes of fresh pages for each video, made and freed on the server's
// threads while the client's process draws frames beside them.
bool StreamFile(const std::filesystem::path& p, const std::string& type, httplib::Response& res) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Takes the size from the open descriptor rather than the path, so it belongs to the very file
  // that will be read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  res.set_content_provider(
      static_cast<std::size_t>(st.st_size), type,
      [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char piece[64 * 1024];
        // The provider is called again with a new offset until the declared length is sent: 150000
        // bytes go out as 65536, 65536 and 18928. A short read is harmless, since the next call
        // carries on from what was written. pread takes the offset directly, so no file position
        // has to be kept between calls.
        const ssize_t n = ::pread(fd, piece, std::min(length, sizeof piece), static_cast<off_t>(offset));
        if (n <= 0) return false;  // the file shrank or broke: the connection is cut
        return sink.write(piece, static_cast<std::size_t>(n));
      },
      [fd](bool) { ::close(fd); });
  return true;
}

// The type also picks how answerFile sends the file: text and JSON are loaded and have ${SERVER}
// replaced, the rest is streamed untouched. A file with an unlisted extension counts as HTML and
// so takes the text way.
std::string ContentTypeFor(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".webm") return "video/webm";
  if (ext == ".json") return "application/json";
  return "text/html; charset=UTF-8";  // what the PHP endpoints answer with
}

// Signatures are secrets: the log shows enough to tell two apart, not enough to use one.
std::string ForLog(const std::string& name, const std::string& value) {
  // A Signature of "abcdefgh" is logged as "abcd...(8 characters)". Only the log line is
  // shortened; the RequestRecord keeps the full value.
  if (name != "Signature" || value.size() <= 4) return value;
  return value.substr(0, 4) + "...(" + std::to_string(value.size()) + " characters)";
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // expanded again. `from` must not be empty, as an empty string is found at every position.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// Keeps httplib.h out of server.h. The constructor and destructor are defined below this struct
// because unique_ptr needs the complete type there.
struct ProductsServer::Impl {
  httplib::Server http;
};

ProductsServer::ProductsServer(ServerOptions options) : impl_(std::make_unique<Impl>()), options_(std::move(options)) {}

// Destroying a std::thread that is still joinable terminates the program, and the handlers use
// this object's members, so the thread has to be finished first.
ProductsServer::~ProductsServer() { Stop(); }

// Meaningful only after Start() has succeeded, since port_ is 0 until then. Handlers read port_
// without the lock because it is set before their thread starts.
std::string ProductsServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<RequestRecord> ProductsServer::requests() const {
  // Handlers append from httplib's threads. Returning a copy made under the lock lets the caller
  // walk through it while more requests arrive.
  std::lock_guard lock(mutex_);
  return requests_;
}

void ProductsServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool ProductsServer::Start(std::string* why) {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  std::error_code ec;
  // Resolves symlinks and ".." in the root, so that it can be compared with the resolved file
  // paths in answerFile.
  const auto root = std::filesystem::canonical(options_.fixtures, ec);
  if (ec || !std::filesystem::is_directory(root)) return fail("no fixture folder " + options_.fixtures.string());

  auto& http = impl_->http;
  // Logs before taking the lock, so a log callback may call requests() without deadlock, though it
  // won't find the current request there yet. The callback can run on several threads at once.
  auto record = [this](RequestRecord r, const std::string& line) {
    if (options_.log)
      options_.log(line);
    else
      std::cout << line << std::endl;
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
  };
  // Answers `relative` from the fixture folder; media only from inside the media folder.
  auto answerFile = [this, root](const std::string& relative, httplib::Response& res) -> std::string {
    std::error_code ec2;
    // Resolves ".." and symlinks before the containment test, even if the file doesn't exist.
    // "tovanads/ads/../../kvn/fetchproject.php" becomes a path in kvn; relative to the media
    // folder it begins with "..", so it gets 404 although it lies inside the root.
    const auto file = std::filesystem::weakly_canonical(root / relative, ec2);
    const auto within = relative.starts_with("tovanads/ads/") ? root / "tovanads" / "ads" : root;
    const auto rel = file.lexically_relative(within);
    if (ec2 || rel.empty() || *rel.begin() == ".." || !std::filesystem::is_regular_file(file)) {
      res.status = 404;
      res.set_content("Not Found: no fixture " + relative, "text/plain");
      return "no fixture " + relative;
    }
    const std::string type = ContentTypeFor(file);
    if (type.starts_with("text/") || type == "application/json") {
      std::string content = ReadFile(file);
      ReplaceAll(content, "${SERVER}", baseUrl());
      res.set_content(std::move(content), type);
    } else if (!StreamFile(file, type, res)) {
      res.status = 500;
      res.set_content("cannot read the fixture " + relative, "text/plain");
      return "unreadable fixture " + relative;
    }
    return "fixture " + relative;
  };

  for (const Endpoint& endpoint : Endpoints()) {
    // Capturing `endpoint` by reference is sound only because the table is static. `record` and
    // `answerFile` are local to Start(), so they are copied.
    auto handler = [this, &endpoint, record, answerFile](const httplib::Request& req, httplib::Response& res) {
      if (options_.delay.count() > 0) std::this_thread::sleep_for(options_.delay);
      RequestRecord r{req.method, req.path, req.get_header_value("Content-Type"), req.body, {}, 200, ""};
      std::string what;
      if (endpoint.method == "POST") r.failure = CheckForm(endpoint, r.contentType, req.body, r.fields);
      if (!r.failure.empty()) {
        // The status is left alone, so a refused form is answered with 200 and can be told apart
        // only by its text or by the record's `failure`.
        res.set_content("Sorry, invalid request: " + r.failure, "text/plain");
        what = "failure: " + r.failure;
      } else {
        what = answerFile(endpoint.path.substr(1), res);
      }
      // httplib holds the status at -1 until something sets it; answerFile sets one only on
      // errors.
      r.status = res.status == -1 ? 200 : res.status;
      std::string line = "products-server: " + req.method + " " + req.path;
      // The line must be finished before `r` is moved into record() below, as it reads the fields
      // from it.
      for (const auto& [n, v] : r.fields) line += " " + n + "=" + ForLog(n, v);
      line += " -> " + std::to_string(r.status) + " (" + what + ")";
      record(std::move(r), line);
    };
    if (endpoint.method == "POST")
      http.Post(endpoint.path, handler);
    else
      http.Get(endpoint.path, handler);
  }
  // The connectivity probe: an empty answer, as the public probe pages give.
  http.Get("/generate_204", [this, record](const httplib::Request& req, httplib::Response& res) {
    if (options_.delay.count() > 0) std::this_thread::sleep_for(options_.delay);
    res.status = 204;
    record({req.method, req.path, "", "", {}, 204, ""}, "products-server: GET " + req.path + " -> 204 (probe)");
  });
  // House-ad media.
  http.Get(R"(/tovanads/ads/(.+))", [this, record, answerFile](const httplib::Request& req, httplib::Response& res) {
    if (options_.delay.count() > 0) std::this_thread::sleep_for(options_.delay);
    // Comes on top of the general delay: 100 ms and 400 ms hold a media answer for 500 ms.
    if (options_.mediaDelay.count() > 0) std::this_thread::sleep_for(options_.mediaDelay);
    const std::string what = answerFile("tovanads/ads/" + std::string(req.matches[1]), res);
    const int status = res.status == -1 ? 200 : res.status;
    record({req.method, req.path, "", "", {}, status, ""},
           "products-server: GET " + req.path + " -> " + std::to_string(status) + " (" + what + ")");
  });
  // Anything else, registered last so it matches only what no endpoint does.
  auto unknown = [record](const httplib::Request& req, httplib::Response& res) {
    // A known path with the wrong method also ends here: a GET for /kvn/fetchproject.php matches
    // no GET route and is logged as no such endpoint.
    res.status = 404;
    res.set_content("Not Found", "text/plain");
    record({req.method, req.path, req.get_header_value("Content-Type"), req.body, {}, 404, ""},
           "products-server: " + req.method + " " + req.path + " -> 404 (no such endpoint)");
  };
  http.Get(".*", unknown);
  http.Post(".*", unknown);

  // Binding happens here rather than on the server thread, so a port already taken is reported
  // through `why`, and the port is known before the first request.
  if (options_.port > 0) {
    if (!http.bind_to_port("127.0.0.1", options_.port))
      return fail("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
    port_ = options_.port;
  } else {
    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return fail("cannot listen on 127.0.0.1");
  }
  // listen_after_bind() blocks until stop(), hence the separate thread. A running server needs
  // Stop() before another Start(), because assigning to a joinable std::thread terminates the
  // program.
  thread_ = std::thread([this] { impl_->http.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  for (int i = 0; i < 5000 && !http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void ProductsServer::Stop() {
  // Makes Stop() harmless after a failed Start() and when repeated, as when the destructor follows
  // an explicit Stop(). The order below matters: join() would wait forever if stop() hadn't ended
  // the accept loop.
  if (!thread_.joinable()) return;
  impl_->http.stop();
  thread_.join();
}

}  // namespace products_server
