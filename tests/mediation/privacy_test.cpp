// Privacy consent: the stored decision, the region answer deciding the dialog, the dialog's time
// scale and buttons (pressed through the pointer), and the brand links.
#include "engine/input/input.h"
#include "mediation_fixture.h"

namespace {

using namespace mediation_testing;
using Tovanworks::Nimbrel::ConsentDialogue;
using Tovanworks::Nimbrel::EEARegionStatus;
using Tovanworks::Nimbrel::NB_PrivacyConsent;
using Tovanworks::Shared::Orientation;

// Drives the consent flow from launch to mediation start on served fixture answers, and checks
// that the stored ConsentGiven preference, the facade's ConsentGiven and the consent handed to the
// SDK agree. A test places its answers first, calls Launch, then runs frames until the dialog
// shows or the SDK has started. The answers have to be in place before Launch, because
// initialising sends the requests. Tests that loop over cases relaunch and wipe the preferences
// each time, since a decision stored by one case would decide the next.
class PrivacyTest : public MediationTest {
 protected:
  void SetUp() override {
    MediationTest::SetUp();
    SharedUtils::GameOrientation = Orientation::Portrait;
    // The default link answer; a test can call Answer again on the same path to replace it, as the
    // test of unusable links does.
    Answer("nb/fetchPrivacyURL.php", R"({"PrivacyPolicy":"https://brand.example/p","TOS":"https://brand.example/t"})");
  }
  // Sets the key, orientation and signature before Initialize runs, and sets them again on each
  // call, so it also works after a Relaunch inside a case loop. The region answer and the SDK
  // start may come in later frames, so callers run frames before they check results.
  Nimbrel* Launch() {
    NBSettings::Instance().MEDKEY_Google = "app-key";
    SharedUtils::GameOrientation = Orientation::Portrait;
    SharedUtils::Signature = "project-signature";
    Serve();
    Nimbrel* f = MakeFacade();
    f->Initialize();
    return f;
  }
  // Needs a facade, so it may be called only after Launch. It looks the component up afresh each
  // time, so no pointer is carried over a Relaunch.
  NB_PrivacyConsent* Privacy() { return Nimbrel::Instance->gameObject()->GetComponent<NB_PrivacyConsent>(); }
  // Keeps an absent key (nullopt) apart from a stored 0; the two are separate cases in the table
  // of stored values.
  std::optional<int> Pref() {
    if (!engine::Prefs::HasKey("ConsentGiven")) return std::nullopt;
    return engine::Prefs::GetInt("ConsentGiven");
  }
  // The short circuit lets this be polled before the component or its dialog object exists; a
  // dialog that exists but is inactive counts as not showing.
  bool DialogShowing() {
    NB_PrivacyConsent* p = Privacy();
    return p && p->ConsentDialogue && p->ConsentDialogue->activeInHierarchy();
  }
  // A frame runs after each event, so the press is handled before the release arrives.
  void Tap(engine::Vector2 at) {
    engine::Input::Feed(engine::PointerEventType::Down, at);
    Frame();
    engine::Input::Feed(engine::PointerEventType::Up, at);
    Frame();
  }
};

// What a launch does with each stored value: only 1 and 2 are decisions; anything else is treated
// as a first launch.
TEST_F(PrivacyTest, TheStoredPreferenceDecidesWhetherTheRegionIsAsked) {
  // With this answer no dialog opens: a case that asks ends with 1 stored and consent given. For
  // example a stored 7 causes one request and becomes 1, while a stored 2 causes none, stays 2 and
  // starts the SDK without consent.
  Answer("getconfig/pubvendors", R"({"is_request_in_eea_or_unknown": false})");
  struct Case {
    std::optional<int> stored;
    bool asks;
    std::optional<int> after;
    bool consent;
  } cases[] = {
      {std::nullopt, true, 1, true},
      {2, false, 2, false},
      {1, false, 1, true},
      {7, true, 1, true},
      {0, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
    Relaunch();
    engine::Prefs::DeleteAll();
    if (c.stored) engine::Prefs::SetInt("ConsentGiven", *c.stored);
    // Clears earlier requests so the count below covers this launch alone. The check allows for
    // the first pass, which gets here before Launch has called Serve.
    if (server_) server_->ClearRequests();
    Nimbrel* f = Launch();
    ASSERT_TRUE(RunUntil([&] { return Sdk().initCalls() > 0; }));
    EXPECT_EQ(Requests("/getconfig/pubvendors").size(), c.asks ? 1u : 0u);
    EXPECT_EQ(Pref(), c.after);
    EXPECT_EQ(f->ConsentGiven, c.consent);
    EXPECT_EQ(Sdk().consent(), c.consent);
    EXPECT_FALSE(DialogShowing());
  }
}

// The vendor host's answer decides the dialog; anything unusable counts as Unknown (no consent
// needed, 1 stored, mediation starts).
TEST_F(PrivacyTest, TheRegionAnswerDecidesTheDialog) {
  // The null and "yes" answers are valid JSON without a usable boolean, so they log an Unknown
  // status; the last two fail before that and log a service error instead.
  struct Case {
    const char* answer;  // nullptr: no fixture, the host answers 404
    EEARegionStatus region;
    bool dialog;
    const char* logged;
  } cases[] = {
      {R"({"is_request_in_eea_or_unknown": true})", EEARegionStatus::InEEA, true, "Region Status : InEEA"},
      {R"({"is_request_in_eea_or_unknown": false})", EEARegionStatus::NotInEEA, false, "Region Status : NotInEEA"},
      {"null", EEARegionStatus::Unknown, false, "Region Status : Unknown"},
      {R"({"is_request_in_eea_or_unknown": "yes"})", EEARegionStatus::Unknown, false, "Region Status : Unknown"},
      {"<html>", EEARegionStatus::Unknown, false, "via Google service error: the answer is not valid JSON"},
      {nullptr, EEARegionStatus::Unknown, false, "via Google service error: HTTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "404");
    Relaunch();
    engine::Prefs::DeleteAll();
    // The previous case's answer is still on disk; without removing it the nullptr case would be
    // served that answer instead of a 404.
    std::filesystem::remove(fixtures_ / "getconfig/pubvendors");
    if (c.answer) Answer("getconfig/pubvendors", c.answer);
    engine::LogCapture log;
    Launch();
    // Either outcome ends the wait. Waiting for the SDK alone would time out in the InEEA case,
    // where it starts only after a decision.
    ASSERT_TRUE(RunUntil([&] { return Privacy()->ConsentDialogue || Sdk().initCalls() > 0; }));
    EXPECT_EQ(Privacy()->Region, c.region);
    EXPECT_EQ(DialogShowing(), c.dialog);
    EXPECT_TRUE(log.Contains(c.logged));
    if (c.dialog) {
      // The 2 is stored as soon as the dialog opens, before any button is pressed. A launch that
      // ends here is therefore read next time as a refusal, and the region is not asked again.
      EXPECT_EQ(Pref(), 2);
      EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.001f) << "the game nearly stops behind the dialog";
      EXPECT_EQ(Sdk().initCalls(), 0) << "mediation waits for the decision";
    } else {
      EXPECT_EQ(Pref(), 1);
      EXPECT_EQ(engine::Time::timeScale(), 1.0f);
      EXPECT_EQ(Sdk().initCalls(), 1);
    }
  }
}

TEST_F(PrivacyTest, AcceptingByFingerStoresConsentRestoresTimeAndStartsMediationWithIt) {
  Answer("getconfig/pubvendors", R"({"is_request_in_eea_or_unknown": true})");
  Nimbrel* f = Launch();
  ASSERT_TRUE(RunUntil([&] { return DialogShowing(); }));
  EXPECT_NE(engine::FindObjectOfType<ConsentDialogue>(), nullptr);
  EXPECT_EQ(Privacy()->_consent.get(), engine::FindObjectOfType<ConsentDialogue>());
  // The centre is an optional, so it is asserted before the tap dereferences it. The tap has to
  // work while the time scale is still 0.001.
  auto accept = ConsentDialogue::OpenAcceptButtonCenter();
  ASSERT_TRUE(accept);
  Tap(*accept);
  EXPECT_FALSE(DialogShowing());
  EXPECT_EQ(Pref(), 1);
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_TRUE(f->ConsentGiven);
  EXPECT_EQ(Sdk().consent(), true);
  EXPECT_EQ(Privacy()->privacyURL, "https://brand.example/p") << "the links came on their own";
  EXPECT_EQ(Privacy()->tosURL, "https://brand.example/t");

  // Reopened from the main menu after mediation started: accepting again changes no SDK start.
  ASSERT_TRUE(RunUntil([&] { return f->IsInitialized; }));
  f->ShowConsentDialogue();
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.001f);
  Privacy()->_consent->AcceptConsentStatus();
  EXPECT_EQ(Sdk().initCalls(), 1);
  EXPECT_TRUE(f->ConsentGiven);
}

TEST_F(PrivacyTest, ClosingWithoutAcceptingKeepsTwoAndStartsWithoutConsent) {
  Answer("getconfig/pubvendors", R"({"is_request_in_eea_or_unknown": true})");
  Nimbrel* f = Launch();
  ASSERT_TRUE(RunUntil([&] { return DialogShowing(); }));
  // Opening the dialog already stored 2, so closing leaves the preference alone, but it still has
  // to restore the time scale and start mediation.
  Privacy()->_consent->CloseConsentDialogue();
  EXPECT_EQ(Pref(), 2);
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_FALSE(f->ConsentGiven);
  EXPECT_EQ(Sdk().consent(), false);
  // Reads the first metadata entry, so this check also depends on the order in which entries are
  // sent.
  EXPECT_EQ(Sdk().metaData().front().second, "true") << "do_not_sell";
}

TEST_F(PrivacyTest, UnusableLinkAnswersLeaveTheLinksUnchanged) {
  Answer("getconfig/pubvendors", R"({"is_request_in_eea_or_unknown": false})");
  // Three kinds of bad answer: a plain refusal text, valid JSON of the wrong shape, and text that
  // does not parse.
  for (const char* answer : {"Sorry, invalid signature", "[1, 2]", "not json"}) {
    SCOPED_TRACE(answer);
    Relaunch();
    engine::Prefs::DeleteAll();
    Answer("nb/fetchPrivacyURL.php", answer);
    Launch();
    // There is no change to wait for, so a fixed second of frames gives the answer time to arrive
    // before the links are checked.
    RunSeconds(1);
    EXPECT_EQ(Privacy()->privacyURL, "");
    EXPECT_EQ(Privacy()->tosURL, "");
  }
  // Requests are not cleared in the loop, so three launches add up to three; this proves that the
  // empty links followed real requests.
  ASSERT_EQ(Requests("/nb/fetchPrivacyURL.php").size(), 3u);
  auto fields = Requests("/nb/fetchPrivacyURL.php")[0].fields;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].first, "Signature");
  EXPECT_EQ(fields[1].first, "Brand");
}

}  // namespace
