#pragma once
// The development products server: answers every endpoint of the publisher's products server from
// a fixture folder, on 127.0.0.1, and checks the form fields the game promises to send.
//
//   products_server::ServerOptions options;
//   options.fixtures = "tools/products-server/fixtures/default";
//   products_server::ProductsServer server(options);
//   if (!server.Start(&why)) ...;       // port 0: a free one, read back with port()
//   ... server.baseUrl() ...            // "http://127.0.0.1:PORT/"
//
// An endpoint's answer is the fixture file at the same path ("kvn/fetchproject.php"); the text
// ${SERVER} in an answer becomes baseUrl(), so answers can point back at this server. A missing
// file answers 404. A POST whose fields are not the ones expected (names, order, form encoding,
// values) gets a failure text, as the real server answers one ("Sorry, invalid request: ...").
//
// To add an endpoint or its checks: one entry in Endpoints() in server.cpp, and its answer file in
// fixtures/default/.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace products_server {

// One expected form field and how its value is checked.
struct Field {
  std::string name;
  // Returns why the value is wrong, or "" when it is right; null: any value.
  std::function<std::string(const std::string&)> check;
};

struct Endpoint {
  std::string path;     // "/kvn/fetchproject.php"
  std::string method;   // "GET" or "POST"
  // POST: the fields in the order they must come; empty with checkFields false: not checked.
  std::vector<Field> fields;
  bool checkFields = true;
  // For forms whose field list depends on their content: returns why the decoded fields are
  // wrong, or "". Used instead of `fields` when set.
  std::function<std::string(const std::vector<std::pair<std::string, std::string>>&)> checkAll;
};

// The endpoints served, with their checks.
const std::vector<Endpoint>& Endpoints();

struct ServerOptions {
  std::filesystem::path fixtures;
  int port = 0;  // 0: a free port
  // Each answer is held back this long (a slow server, for tests of timing).
  std::chrono::milliseconds delay{0};
  // Each house-ad media answer is held back this long on top (a slow media host).
  std::chrono::milliseconds mediaDelay{0};
  // One line per request; null: stdout.
  std::function<void(const std::string&)> log;
};

// What the server saw of one request.
struct RequestRecord {
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;                                         // raw, as received
  std::vector<std::pair<std::string, std::string>> fields;  // decoded, in order
  int status = 0;
  std::string failure;  // the failure text answered, or "" when the fixture was answered
};

// Percent-decodes one form name or value ('+' is a space). False when it is not form-encoded: a
// byte outside A-Z a-z 0-9 - . _ ~ + that is not a %XX escape.
bool DecodeFormComponent(std::string_view in, std::string& out);

// Why `body` is not what `endpoint` expects, or "". `decoded` receives the fields read.
std::string CheckForm(const Endpoint& endpoint, const std::string& contentType, const std::string& body,
                      std::vector<std::pair<std::string, std::string>>& decoded);

class ProductsServer {
 public:
  explicit ProductsServer(ServerOptions options);
  ~ProductsServer();
  ProductsServer(const ProductsServer&) = delete;
  ProductsServer& operator=(const ProductsServer&) = delete;

  // Binds 127.0.0.1 and starts answering on a thread of its own. False (with the reason) when the
  // fixture folder is missing or the port cannot be bound.
  bool Start(std::string* why = nullptr);
  void Stop();

  int port() const { return port_; }
  std::string baseUrl() const;
  // Everything seen so far, in arrival order.
  std::vector<RequestRecord> requests() const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ServerOptions options_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RequestRecord> requests_;
};

}  // namespace products_server
