// The development products server: its form checks, and what it answers over a real socket.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <fstream>

#include "tools/products-server/server.h"

namespace {

using products_server::CheckForm;
using products_server::Endpoint;

// Looks a path up by exact match and returns a reference into the server's own table, so the form
// checks run against the rules the server uses.
const Endpoint& Find(const std::string& path) {
  for (const auto& e : products_server::Endpoints())
    if (e.path == path) return e;
  // Throwing instead of returning a fallback makes a mistyped or removed path fail the test with
  // that path in the message.
  throw std::runtime_error("no endpoint " + path);
}

// The project-record request as the game must send it, and the ways it can be wrong.
TEST(ProductsServerFormTest, ProjectRecordFieldsAreCheckedForNamesOrderEncodingAndValues) {
  const std::string form = "application/x-www-form-urlencoded";
  struct Case {
    const char* name;
    std::string contentType, body;
    std::string failure;  // "" when accepted; else a fragment of the reason
  };
  // The first three rows are accepted; each later one departs from the valid form. Fields are
  // numbered from 1 in the reasons, so the raw space in Signature is reported as field 2. An
  // escape needs two hex digits: %G1 has a wrong one and the final %4 is cut short.
  const Case cases[] = {
      {"as sent", form, "ProjectId=4127&Signature=ab%20c&Version=0.1.0&Platform=Google", ""},
      {"plus as space is form encoding too", form, "ProjectId=1&Signature=a+b&Version=1&Platform=UDP", ""},
      {"charset parameter", form + "; charset=UTF-8", "ProjectId=1&Signature=s&Version=1&Platform=Apple", ""},
      {"order swapped", form, "Signature=s&ProjectId=1&Version=1&Platform=Google",
       "expected the fields ProjectId, Signature, Version, Platform in this order, got Signature, ProjectId"},
      {"field missing", form, "ProjectId=1&Signature=s&Platform=Google", "got ProjectId, Signature, Platform"},
      {"extra field", form, "ProjectId=1&Signature=s&Version=1&Platform=Google&X=1", "Platform, X"},
      {"name in other case", form, "projectid=1&Signature=s&Version=1&Platform=Google", "got projectid"},
      {"raw space", form, "ProjectId=1&Signature=a b&Version=1&Platform=Google", "field 2 is not form-encoded"},
      {"raw ampersand-free equals", form, "ProjectId=1&Signature=a=b&Version=1&Platform=Google", "not form-encoded"},
      {"broken escape", form, "ProjectId=1&Signature=%G1&Version=1&Platform=Google", "not form-encoded"},
      {"cut escape", form, "ProjectId=1&Signature=s&Version=1&Platform=Google%4", "not form-encoded"},
      {"not a form", "application/json", R"({"ProjectId":1})", "must be application/x-www-form-urlencoded"},
      {"project id not decimal", form, "ProjectId=12a&Signature=s&Version=1&Platform=Google", "ProjectId: '12a'"},
      {"platform by number", form, "ProjectId=1&Signature=s&Version=1&Platform=0", "Platform: '0' is not one of"},
      {"empty signature", form, "ProjectId=1&Signature=&Version=1&Platform=Google", "Signature: empty"},
      {"empty body", form, "", "got none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each row, so no fields are left over from the row before.
    std::vector<std::pair<std::string, std::string>> fields;
    // An empty result means accepted, otherwise it is the reason. No server or socket is involved
    // here.
    const std::string why = CheckForm(Find("/kvn/fetchproject.php"), c.contentType, c.body, fields);
    if (c.failure.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.failure), std::string::npos) << why;
    }
  }
  std::vector<std::pair<std::string, std::string>> fields;
  // An ASSERT, because fields[1] below may be read only if the form was accepted. It also shows
  // that a negative project id passes as decimal.
  ASSERT_EQ(CheckForm(Find("/kvn/fetchproject.php"), form, "ProjectId=-1&Signature=a%26b%3D&Version=0.1&Platform=UDP",
                      fields),
            "");
  // Index 1 is Signature, the second field sent. %26 and %3D become & and = only after the body
  // has been split, so they do not start a new field or value.
  EXPECT_EQ(fields[1].second, "a&b=") << "values are decoded";
}

// Runs a real server over a small fixture folder and talks to it with an HTTP client on the
// loopback address. Each test gets its own server, client and files.
class ProductsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the name, hence the removal before the files are written.
    root_ = std::filesystem::temp_directory_path() / ("products-fixture-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    // A fixture's path below the root is the request path it answers, so this file serves
    // /kvn/fetchadplacements.php.
    Write("kvn/fetchadplacements.php", R"({"Data": []})");
    Write("utilities/fetchBaseURLs.php", "${SERVER}");
    // The length of 8 is the body size the icon request expects back.
    Write("tovanads/ads/7/icon.png", std::string("\x89PNG\r\n\x1a\n", 8));
    // Lies in the root, two levels above tovanads/ads, exactly where the climbing paths in the
    // last test point. Since the file exists, their 404 cannot come from a missing file.
    Write("secret.txt", "outside the media folder");
    products_server::ServerOptions options;
    options.fixtures = root_;
    // Called on the server's thread and captures this, so the server must be gone before the
    // fixture is.
    options.log = [this](const std::string& line) { lines_.push_back(line); };
    server_ = std::make_unique<products_server::ProductsServer>(options);
    std::string why;
    // If the start fails, gtest skips the test body but still runs TearDown, which copes with a
    // client that was never made.
    ASSERT_TRUE(server_->Start(&why)) << why;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }
  // In reverse order of use: the client's connection closes before the server stops, and the files
  // go once nothing can read them.
  void TearDown() override {
    client_.reset();
    server_.reset();
    std::filesystem::remove_all(root_);
  }
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((root_ / rel).parent_path());
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the server can be asked for it. Binary mode keeps the icon's bytes unchanged.
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }

  std::filesystem::path root_;
  std::vector<std::string> lines_;  // written on the server's thread; read after the answer came
  std::unique_ptr<products_server::ProductsServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ProductsServerTest, AnswersFromTheFixtureFolderAndLogsEachRequest) {
  auto placements = client_->Post("/kvn/fetchadplacements.php", "ProjectId=5&Signature=abcdefgh&Platform=Google",
                                  "application/x-www-form-urlencoded");
  // The result is false when no answer came at all; it must be checked before it is dereferenced.
  ASSERT_TRUE(placements);
  EXPECT_EQ(placements->status, 200);
  EXPECT_EQ(placements->body, R"({"Data": []})");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "products-server: POST /kvn/fetchadplacements.php ProjectId=5 Signature=abcd...(8 characters) "
            "Platform=Google -> 200 (fixture kvn/fetchadplacements.php)")
      << "fields in order; the signature is not written out";

  // The fixture holds nothing but the placeholder, so the whole body must equal the base URL.
  auto base = client_->Post("/utilities/fetchBaseURLs.php", "Signature=s&UrlType=TovanAds",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->body, server_->baseUrl()) << "${SERVER} is the server's own root";

  auto icon = client_->Get("/tovanads/ads/7/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->body.size(), 8u);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");

  // Answered although the fixture folder has no such file.
  auto probe = client_->Get("/generate_204");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 204);

  const auto seen = server_->requests();
  // Placements, base URL, icon and probe: the probe and media requests are recorded as well as the
  // forms.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].fields[2], (std::pair<std::string, std::string>{"Platform", "Google"}));
}

TEST_F(ProductsServerTest, WrongRequestsGetAFailureTextOrNotFound) {
  // Fields out of order: the failure text the game's failure test recognises ("sorry", "invalid").
  auto wrong = client_->Post("/kvn/fetchadplacements.php", "Platform=Google&ProjectId=5&Signature=s",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(wrong);
  // A refused form still gets status 200; only the body tells it from a success.
  EXPECT_EQ(wrong->status, 200);
  EXPECT_TRUE(wrong->body.starts_with("Sorry, invalid request: expected the fields ProjectId, Signature, Platform"))
      << wrong->body;

  // The house-ad catalogue form: numbered project ids, then Signature, Platform and their count.
  const std::pair<const char*, const char*> catalogue[] = {
      {"ProjectId1=12&ProjectId2=15&Signature=s&Platform=Google&Count=2", ""},
      {"Signature=s&Platform=Google&Count=0", ""},
      {"ProjectId1=12&ProjectId3=15&Signature=s&Platform=Google&Count=2", "expected the fields ProjectId1..ProjectId1"},
      {"ProjectId1=12&Signature=s&Platform=Google&Count=2", "Count: '2' is not the number of projects 1"},
      {"ProjectId1=x&Signature=s&Platform=Google&Count=1", "ProjectId1: 'x' is not a decimal number"},
      {"ProjectId1=12&Platform=Google&Signature=s&Count=1", "in this order"},
      {"ProjectId1=12&Signature=s&Platform=Moon&Count=1", "Platform: 'Moon' is not one of"},
  };
  // An empty second value marks a form that must be accepted, including one with no projects and
  // Count=0. In the third row ProjectId2 is skipped, so the run of numbered ids ends at 1 and the
  // reason names ProjectId1..ProjectId1, whatever Count says.
  for (const auto& [body, failure] : catalogue) {
    SCOPED_TRACE(body);
    auto res = client_->Post("/tovanads/scripts/fetchcpadurl.php", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // Only the failure text is ruled out, not a status checked, because SetUp writes no fixture
    // for this endpoint.
    if (*failure == '\0')
      EXPECT_FALSE(res->body.starts_with("Sorry")) << res->body;
    else
      EXPECT_NE(res->body.find(failure), std::string::npos) << res->body;
  }

  struct Case {
    const char* name;
    std::string path;
  };
  // The last two rows name the same file: %2e is an encoded dot, so the climb must be refused
  // after decoding too.
  const Case missing[] = {
      {"endpoint without its fixture file", "/getconfig/pubvendors"},
      {"no such endpoint", "/kvn/other.php"},
      {"media outside the media folder", "/tovanads/ads/../../secret.txt"},
      {"escaped climb out of the media folder", "/tovanads/ads/%2e%2e/%2e%2e/secret.txt"},
  };
  for (const Case& c : missing) {
    SCOPED_TRACE(c.name);
    auto res = client_->Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    // These words are the content of secret.txt as SetUp writes it. Keep the two the same, or this
    // check passes without proving anything.
    EXPECT_EQ(res->body.find("outside the media folder"), std::string::npos);
  }
}

}  // namespace
