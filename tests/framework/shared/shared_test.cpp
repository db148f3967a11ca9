// Shared enumerations, SharedUtils (initial values, logging, failure words), JsonHelper, Endpoints.
#include "framework/framework_fixture.h"

namespace {

using namespace Tovanworks::Shared;
using namespace Tovanworks::Kelvane;

// Gives an engine to the tests that touch the statics or the assets. The enumeration, failure word
// and JSON tests do without one and use plain TEST.
class SharedTest : public framework_testing::FrameworkTest {};

// Checks each listed member in both directions, number to name and name to number, and that the
// enumeration takes four bytes. Only listed members are checked, so a new one needs an entry in
// its list.
template <class E>
void ExpectMembers(std::initializer_list<std::pair<int, const char*>> members) {
  for (const auto& [value, name] : members) {
    SCOPED_TRACE(name);
    EXPECT_EQ(engine::EnumToString(static_cast<E>(value)), name);
    // Guards the dereference on the next line. On failure ASSERT leaves only this helper, which
    // must return void for that; the calling test goes on with the next enumeration.
    ASSERT_TRUE(engine::EnumFromString<E>(name).has_value());
    EXPECT_EQ(static_cast<int>(*engine::EnumFromString<E>(name)), value);
    EXPECT_EQ(sizeof(E), 4u);
  }
}

// Inserting or moving a member shifts the numbers of those after it and fails here, so a new
// member belongs at the end of its enumeration.
TEST(SharedEnums, NumbersAndNamesAreExact) {
  ExpectMembers<Generic::Scenes>(
      {{0, "SplashScreen"}, {1, "MainMenu"}, {2, "LoadingScreen"}, {3, "PlayerSelection"}, {4, "GamePlay"}});
  ExpectMembers<Generic::SoundType>({{0, "GameSplash"},
                                     {1, "MenusMusic"},
                                     {2, "GamePlayMusic"},
                                     {3, "LevelComplete"},
                                     {4, "LevelFailed"},
                                     {5, "ButtonPressed"},
                                     {6, "CountDown"},
                                     {7, "VirtualItemPurchased"}});
  ExpectMembers<Generic::ItemPurchaseTypes>({{0, "None"}, {1, "LevelBased"}, {2, "VirtualItem"}});
  ExpectMembers<Generic::CurrencyTypes>({{0, "Coins"}, {1, "Gems"}});
  ExpectMembers<Generic::RewardMultipliers>({{0, "Level"}, {1, "Score"}});
  ExpectMembers<Orientation>({{0, "Landscape"}, {1, "Portrait"}});
  ExpectMembers<Brands>(
      {{0, "Aldmoor"}, {1, "Brisklane"}, {2, "Cobalin"}, {3, "Duskwel"}, {4, "Emberlyn"}, {5, "Fernholt"}});
  ExpectMembers<Platforms>({{0, "Google"}, {1, "Apple"}, {2, "Amazon"}, {3, "UDP"}});
  ExpectMembers<ProjectCategory>({{0, "Action"},
                                  {1, "Adventure"},
                                  {2, "Arcade"},
                                  {3, "Board"},
                                  {4, "Card"},
                                  {5, "Casino"},
                                  {6, "Casual"},
                                  {7, "Education"},
                                  {8, "Music"},
                                  {9, "Puzzle"},
                                  {10, "Racing"},
                                  {11, "RolePlaying"},
                                  {12, "Simulation"},
                                  {13, "Sports"},
                                  {14, "Strategy"},
                                  {15, "Trivia"},
                                  {16, "Word"}});
  ExpectMembers<PlacementTypes>({{0, "Network"}, {1, "CrossPromo"}, {2, "Both"}});
  ExpectMembers<PlacementNames>({{0, "MainMenu"},
                                 {1, "LevelSelection"},
                                 {2, "PlayerSelection"},
                                 {3, "LoadingScreen"},
                                 {4, "PauseScreen"},
                                 {5, "LevelComplete"},
                                 {6, "LevelFailed"}});
  // Starts at 1, unlike the other enumerations here, so 0 is a number without a member. The last
  // check of this test uses that.
  ExpectMembers<AdTypes>({{1, "ICON"},
                          {2, "INTERSTITIAL"},
                          {3, "NATIVE"},
                          {4, "VIDEO"},
                          {5, "BANNER"},
                          {6, "REWARDED"},
                          {7, "INTERSTITIALVIDEO"},
                          {8, "NATIVEVIDEO"}});
  ExpectMembers<Settings::CampaignType>(
      {{0, "LocalCampaign"}, {1, "BrandCampaign"}, {2, "CategoryCampaign"}, {3, "UniversalCampaign"}});
  ExpectMembers<Settings::Stage>({{0, "TESTING"}, {1, "PRODUCTION"}});

  // Names are case-sensitive, and a number without a member prints as the number.
  EXPECT_FALSE(engine::EnumFromString<Platforms>("google").has_value());
  EXPECT_FALSE(engine::EnumFromString<PlacementTypes>("network").has_value());
  EXPECT_EQ(engine::EnumToString(static_cast<AdTypes>(0)), "0");
}

// Nothing here calls OverrideSharedData, so these are the values that code sees when it reads
// SharedUtils too early. An id of -1 also differs from the 0 of a fallback settings instance, so
// the two states can be told apart.
TEST_F(SharedTest, StaticsHoldTheirInitialValuesUntilTheSettingsShare) {
  EXPECT_EQ(SharedUtils::ProjectID, -1);
  EXPECT_EQ(SharedUtils::GetProjectId(), -1);
  EXPECT_EQ(SharedUtils::Platform, Platforms::Google);
  EXPECT_EQ(SharedUtils::Signature, "");
  EXPECT_FALSE(SharedUtils::EnableLogs);
  EXPECT_FALSE(SharedUtils::TestAds);
  EXPECT_EQ(SharedUtils::Brand, Brands::Aldmoor);
  EXPECT_EQ(SharedUtils::Category, ProjectCategory::Action);
  EXPECT_EQ(SharedUtils::GameOrientation, Orientation::Landscape);
}

TEST_F(SharedTest, LogOperationsWriteOnePrefixedInfoLineOnlyWhileLogsAreOn) {
  using Op = void (*)(std::string_view);
  // Plain function pointers can hold the six operations because they share one signature. The
  // prefix depends on the suffix of the name, KVN or NB, and not on whether it is a message, a
  // warning or an error.
  const std::pair<Op, const char*> ops[] = {
      {&SharedUtils::ShowMessage_KVN, "Kelvane: "}, {&SharedUtils::ShowWarning_KVN, "Kelvane: "},
      {&SharedUtils::ShowError_KVN, "Kelvane: "},   {&SharedUtils::ShowMessage_NB, "Monivex: "},
      {&SharedUtils::ShowWarning_NB, "Monivex: "},  {&SharedUtils::ShowError_NB, "Monivex: "},
  };
  // A std::string and not a literal, so that prefix + message below concatenates; two character
  // pointers cannot be added.
  const std::string message = "Project Id hasn't been assigned. Please sync this project !";
  for (const auto& [op, prefix] : ops) {
    SCOPED_TRACE(prefix);
    // A new capture for each operation makes the count start from zero; one shared by the loop
    // would still hold the earlier lines.
    engine::LogCapture log;
    // Must be switched off explicitly, because the static is still true from the previous pass.
    SharedUtils::EnableLogs = false;
    op(message);
    EXPECT_TRUE(log.lines().empty());
    SharedUtils::EnableLogs = true;
    op(message);
    // Guards the index below, which would be out of bounds on an empty list.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, prefix + message);
    EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Info) << "errors too go out at the informational level";
  }
}

// An answer counts as a failure if it contains one of certain words, in upper or lower case. The
// flag of HasError_KVN, when true, lets "failed" pass but not the other words. In each row
// HasError_NB agrees with HasError_KVN called with false.
TEST(SharedUtilsFailureWords, TableOfAnswers) {
  // kvnIgnoring is the answer expected with the flag true, kvn the one with it false.
  struct Case {
    const char* answer;
    bool kvnIgnoring, kvn, nb;
  };
  // Words are found inside longer ones: "token invalidated" counts because it contains "invalid",
  // while "fail" is too short to contain "failed". An empty answer is no failure here, although
  // JsonHelper refuses it as invalid JSON.
  const Case cases[] = {
      {"Request failed", false, true, true},   {"FAILED", false, true, true},
      {"sorry, no project", true, true, true}, {"Invalid signature", true, true, true},
      {"token invalidated", true, true, true}, {"hash MISMATCH", true, true, true},
      {"{\"Data\": []}", false, false, false}, {"", false, false, false},
      {"fail", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(SharedUtils::HasError_KVN(c.answer, true), c.kvnIgnoring);
    EXPECT_EQ(SharedUtils::HasError_KVN(c.answer, false), c.kvn);
    EXPECT_EQ(SharedUtils::HasError_NB(c.answer), c.nb);
  }
}

// The smallest record that the reader can fill. Visit pairs each JSON key with its field, and as a
// template it accepts whatever visitor the caller brings. A field without an entry there would not
// be read.
struct Row {
  std::string Name;
  int Count = 0;
  template <class V>
  void Visit(V& v) {
    v("Name", Name);
    v("Count", Count);
  }
};

// FromJson returns an optional vector. An empty array gives an empty vector, while input it cannot
// read gives an empty optional and, if asked for, a reason. Callers must keep the two apart,
// because no rows is a valid answer.
TEST(JsonHelperTest, ReadsTheDataArrayAndFailsClearlyOnAnythingElse) {
  // The second object covers two tolerances at once: it lacks Count, and it has a key Extra that
  // no field claims and that is passed over.
  auto rows = JsonHelper::FromJson<Row>(R"({"Data": [{"Name": "a", "Count": 2}, {"Name": "b", "Extra": 1}]})");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].Name, "a");
  EXPECT_EQ((*rows)[0].Count, 2);
  EXPECT_EQ((*rows)[1].Count, 0) << "a missing key keeps the default";
  EXPECT_TRUE(JsonHelper::FromJson<Row>(R"({"Data": []})")->empty());

  // The cases cover the text, the root, the key, the array, its elements and their fields. Reasons
  // from inside the array carry a path with an index from zero, so Data.0.Count is the Count of
  // the first row.
  const std::pair<const char*, const char*> bad[] = {
      {"Sorry, project not found", "not valid JSON"},
      {"[{\"Name\": \"a\"}]", "not a JSON object"},
      {"{\"Rows\": []}", "no \"Data\" key"},
      {"{\"Data\": {\"Name\": \"a\"}}", "\"Data\" is not an array"},
      {"{\"Data\": [1, 2]}", "Data.0: expected object"},
      {"{\"Data\": [{\"Count\": \"many\"}]}", "Data.0.Count: expected integer"},
      {"", "not valid JSON"},
  };
  for (const auto& [text, why] : bad) {
    SCOPED_TRACE(text);
    // Declared inside the loop so that a reason left by the previous case cannot pass for this
    // one.
    std::string error;
    EXPECT_FALSE(JsonHelper::FromJson<Row>(text, &error).has_value());
    EXPECT_EQ(error, why);
  }
}

// With resources in /game/resources, for example, the path must be
// /game/ProjectSettings/ProjectMeta.asset.
TEST_F(SharedTest, ProjectMetaPathSitsBesideTheResourcesFolder) {
  const std::filesystem::path path = SharedUtils::GetSavePath();
  EXPECT_EQ(path.filename(), "ProjectMeta.asset");
  EXPECT_EQ(path.parent_path().filename(), "ProjectSettings");
  // Paths compare by their text and not by what they reach on disk, so a root that is relative or
  // contains dots has to be made absolute and normalised first.
  EXPECT_EQ(path.parent_path().parent_path(),
            std::filesystem::absolute(engine::Resources::root()).lexically_normal().parent_path());
  // The file may or may not exist where the tests run, so the empty answer is demanded only when
  // it is absent.
  if (!std::filesystem::exists(path)) {
    EXPECT_FALSE(SharedUtils::GetMeta().has_value());
  }
}

TEST_F(SharedTest, EndpointsComeFromConfigurationAndTakeCommandLineOverrides) {
  Endpoints& e = Endpoints::Instance();
  EXPECT_EQ(e.ProductsServer, "https://products.tovanworks.example/");
  // Kept apart from the full comparison so that the rule survives a change of address: the value
  // ends in a slash.
  EXPECT_EQ(e.ProductsServer.back(), '/');
  // These two only have to be set; their exact values are left free.
  EXPECT_FALSE(e.ConnectivityProbe.empty());
  EXPECT_FALSE(e.VendorConfig.empty());
  // --set applies when the asset loads, so it shows in the next run.
  engine::Resources::AddOverride("Endpoints", "ProductsServer", "http://127.0.0.1:8080/");
  EXPECT_FALSE(engine::Resources::ValidateOverrides().has_value());
  Restart();
  // Asks for the instance again, because the reference e was taken in the run that Restart ended.
  EXPECT_EQ(Endpoints::Instance().ProductsServer, "http://127.0.0.1:8080/");
}

}  // namespace
