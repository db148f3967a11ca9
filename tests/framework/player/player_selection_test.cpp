// The player-selection panel on the game's own interface (templates/screens/Interface, four
// players: CLASSIC always unlocked, STRIPES for 20 coins, DOTS from level 3, STARS for 100 coins):
// the ad rule on openings, the saved unlock list, buying, the level unlock, browsing and choosing,
// bad saved values, and the chosen player's look in the level.
#include "engine/platform/platform.h"
#include "engine/render/material.h"
#include "framework/flow/flow.h"
#include "framework/framework_fixture.h"
#include "framework/play/play.h"
#include "framework/player/player.h"
#include "framework/settings/settings.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Kelvane::Settings::KVNSettings;
using Tovanworks::Shared::SharedUtils;

// Tests call Load first, then usually edit settings, players or saved records while the panel is
// still closed, and open it after that, so that the opening sees the edits. `ps` points into the
// loaded scene: each Load finds it again, and after a restart of the engine it must not be used
// until the next Load.
class PlayerSelectionTest : public framework_testing::AlertsTest {
 protected:
  // The interface with `coins` and `level` saved; the panel is still closed (the menu shows).
  KVN_PlayerSelection& Load(int coins = 0, int level = 1) {
    // Comes first because the lines below write through SaveData::Instance. They change the loaded
    // data in memory, over whatever an earlier Load or saved file left there.
    GameManager::Instance().InitializeGame();
    SaveData::Instance->Coins = coins;
    SaveData::Instance->Level = level;
    // A test may call Load several times; without this the unlock records of the previous round
    // would count as saved ones in the next.
    SaveData::Instance->PlayersData.clear();
    LoadScene("GamePlay", R"({"objects": [{"template": "templates/screens/Interface", "name": "Interface"}]})");
    // `true` includes inactive objects: the panel is closed at this point, so a plain search would
    // miss it.
    ps = engine::FindObjectOfType<KVN_PlayerSelection>(true);
    EXPECT_NE(ps, nullptr);
    EXPECT_FALSE(ps->gameObject()->activeInHierarchy());
    return *ps;
  }
  void OpenPanel() { ps->gameObject()->SetActive(true); }
  void ClosePanel() { ps->gameObject()->SetActive(false); }
  // Closing first turns the activation into a real change of state, which is what counts as an
  // opening. On a panel that is still closed the first step changes nothing, so Reopen also serves
  // as the first opening.
  void Reopen() {
    ClosePanel();
    OpenPanel();
  }
  bool Shown(engine::GameObject* o) const { return o && o->activeInHierarchy(); }
  bool BuyShown() const { return Shown(ps->PurchaseButton_Virtual->gameObject()); }
  bool ChooseShown() const { return Shown(ps->ChoosePlayer.get()); }
  // Reads the stored records, not what the panel works out: a player opened by level can be
  // unlocked for IsUnlocked(2) while its flag here stays false.
  std::vector<bool> Flags() const {
    std::vector<bool> out;
    for (const PlayerData& p : SaveData::Instance->PlayersData) out.push_back(p.isUnlocked);
    return out;
  }
  // Reads the flags back from disk: the restart drops the data in memory and InitializeGame loads
  // the file again. Afterwards SaveData::Instance holds the reloaded values and `alerts` belongs
  // to the new engine, but `ps` is stale, so call this after the panel checks.
  std::vector<bool> SavedFlags() {
    Restart();
    InstallAlerts();
    GameManager::Instance().InitializeGame();
    return Flags();
  }
  KVN_PlayerSelection* ps = nullptr;
};

// Seven openings let AdCounter 3 come round twice (1, then 4 and 7, with two silent openings
// between) and AdCounter 2 three times.
TEST_F(PlayerSelectionTest, AnAdIsAskedOnTheFirstOpeningAndEveryAdCounterthAfterIt) {
  // (AdCounter, openings 1..7 that ask): the counter restarts once it reaches AdCounter, so 1 or
  // less never restarts it and only the first opening asks.
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {3, {1, 4, 7}}, {2, {1, 3, 5, 7}}, {1, {1}}, {0, {1}}};
  for (const auto& [adCounter, expected] : cases) {
    SCOPED_TRACE("AdCounter " + std::to_string(adCounter));
    // Every case expects its opening 1 to ask, so the count of openings must not carry over from
    // the case before; a newly loaded panel gives that.
    Load();
    SharedUtils::EnableLogs = true;
    // No rule for this placement: each request says so in one line, which counts the requests.
    KVNSettings::OverridePlacements({});
    ps->AdCounter = adCounter;
    std::vector<int> asked;
    for (int opening = 1; opening <= 7; ++opening) {
      // Cleared per opening so that the count below belongs to this one alone. Since it is
      // compared with 1, an opening that asked twice would be left out of `asked` and fail the
      // case.
      log->Clear();
      Reopen();
      if (log->Count("Placement not defined for PlayerSelection") == 1) asked.push_back(opening);
    }
    EXPECT_EQ(asked, expected);
  }
}

TEST_F(PlayerSelectionTest, TheUnlockListFollowsTheConfiguredPlayersAndIsSavedOnEveryOpening) {
  struct Case {
    const char* name;
    std::vector<bool> saved;
    std::size_t players;
    std::vector<bool> expected;
  };
  const std::vector<Case> cases = {
      {"fresh save, three players", {}, 3, {true, false, false}},
      {"two records, four players: two locked ones added, the first two kept", {false, true}, 4,
       {false, true, false, false}},
      {"more records than players: left alone", {true, false, true, true, false, true}, 4,
       {true, false, true, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load();
    // Added after Load has emptied the list and before the panel opens, so the opening finds them
    // as if they came from the save.
    for (bool f : c.saved) SaveData::Instance->PlayersData.push_back(PlayerData{f});
    ps->Players.resize(c.players);
    log->Clear();
    OpenPanel();
    EXPECT_EQ(Flags(), c.expected);
    EXPECT_EQ(KVNSettings::GetTotalPlayers(), static_cast<int>(c.players));
    // Only the last case warns: 6 records for 4 players. A shorter list, such as 2 records for 4,
    // is filled up silently.
    EXPECT_EQ(log->Count("player records for"), c.saved.size() > c.players ? 1u : 0u)
        << "a longer list is one warning, not an error";
    EXPECT_EQ(SavedFlags(), c.expected) << "written at once";
  }
}

TEST_F(PlayerSelectionTest, CoinsExactlyEqualToThePriceBuyThePlayerAndLeaveNone) {
  Load(20);
  OpenPanel();
  ps->SelectNext();  // STRIPES, 20 coins
  ASSERT_EQ(ps->displayedPlayer(), 1);
  EXPECT_TRUE(BuyShown());
  EXPECT_FALSE(ChooseShown());
  EXPECT_EQ(ps->PurchaseAmount_Virtual->text(), "20");
  EXPECT_EQ(ps->PlayerInfoText->text(), "Unlock STRIPES for 20 coins.");
  // Goes through the button's event rather than calling PurchasePlayer, so the wiring in the
  // template is tested too.
  ps->PurchaseButton_Virtual->onClick.Invoke();
  ASSERT_EQ(alerts->open().size(), 1u);
  EXPECT_EQ(alerts->open()[0].title, "Player Unlocked");
  EXPECT_EQ(alerts->open()[0].message, "You have unlocked STRIPES.");
  ASSERT_EQ(alerts->open()[0].buttons.size(), 1u);
  EXPECT_EQ(alerts->open()[0].buttons[0].label, "Ok");
  EXPECT_EQ(SaveData::Instance->Coins, 0);
  EXPECT_EQ(ps->CoinsAmount->text(), "0");
  EXPECT_FALSE(BuyShown());
  EXPECT_TRUE(ChooseShown()) << "bought and not yet chosen";
  EXPECT_EQ(ps->PlayerInfoText->text(), "") << "an unlocked player keeps no unlock hint";
  EXPECT_EQ(SavedFlags(), (std::vector<bool>{true, true, false, false}));
  // Not a repeat of the check above: SavedFlags has restarted the game, so this is the balance
  // read from the save, 20 - 20 = 0.
  EXPECT_EQ(SaveData::Instance->Coins, 0);
}

TEST_F(PlayerSelectionTest, TooFewCoinsSayHowManyAreNeededAndChangeNothing) {
  Load(19);
  OpenPanel();
  ps->SelectNext();
  ps->PurchasePlayer(ItemPurchaseTypes::VirtualItem);
  ASSERT_EQ(alerts->open().size(), 1u);
  EXPECT_EQ(alerts->open()[0].title, "Purchase Failed");
  EXPECT_EQ(alerts->open()[0].message, "You need 20 coins to buy this item.");
  EXPECT_EQ(alerts->open()[0].buttons[0].label, "Ok");
  EXPECT_EQ(SaveData::Instance->Coins, 19);
  EXPECT_EQ(Flags(), (std::vector<bool>{true, false, false, false}));
  EXPECT_TRUE(BuyShown());
  // Another purchase type buys nothing, with no alert.
  alerts->Press("Ok");
  ps->PurchasePlayer(ItemPurchaseTypes::LevelBased);
  // The earlier alert was dismissed first, so any alert found here would come from the second
  // call.
  EXPECT_TRUE(alerts->open().empty());
  EXPECT_EQ(SaveData::Instance->Coins, 19);
}

TEST_F(PlayerSelectionTest, ALevelBasedPlayerOpensOnceTheSavedLevelReachesItsLevel) {
  // Level 2 is one short of DOTS, and 1000 coins would cover any price here, so only the level can
  // be what keeps it locked.
  Load(1000, 2);
  OpenPanel();
  ps->SelectNext();
  ps->SelectNext();  // DOTS, from level 3
  EXPECT_FALSE(ps->IsUnlocked(2));
  EXPECT_FALSE(BuyShown()) << "no coin price for a level-based player";
  EXPECT_FALSE(ChooseShown());
  EXPECT_EQ(ps->PlayerInfoText->text(), "Reach level 3 to unlock DOTS.");
  SaveData::Instance->Level = 3;
  Reopen();
  EXPECT_EQ(ps->displayedPlayer(), 2) << "the displayed player is kept while the panel lives";
  EXPECT_TRUE(ps->IsUnlocked(2));
  EXPECT_TRUE(ChooseShown());
  EXPECT_EQ(SaveData::Instance->Coins, 1000);
  // The level unlock is worked out from the saved level each time; index 2 stays false in the
  // records although IsUnlocked(2) is true.
  EXPECT_EQ(Flags(), (std::vector<bool>{true, false, false, false})) << "nothing bought or saved as unlocked";
}

TEST_F(PlayerSelectionTest, BrowsingStopsAtBothEndsAndASinglePlayerCannotBeBrowsed) {
  Load();
  OpenPanel();
  auto usable = [&] { return std::pair{ps->PreviousPlayer->interactable, ps->NextPlayer->interactable}; };
  EXPECT_EQ(usable(), std::pair(false, true));
  EXPECT_EQ(ps->PlayerName->text(), "CLASSIC");
  // Four players give three steps from 0 to 3; the last two calls must change nothing.
  for (int i = 0; i < 5; ++i) ps->SelectNext();
  EXPECT_EQ(ps->displayedPlayer(), 3) << "never past the last player";
  EXPECT_EQ(usable(), std::pair(true, false));
  EXPECT_EQ(ps->PlayerName->text(), "STARS");
  for (std::size_t i = 0; i < ps->Players.size(); ++i)
    EXPECT_EQ(ps->Players[i].PlayerObject->activeSelf(), i == 3) << "only the displayed player's object";

  Load();
  ps->Players.resize(1);
  OpenPanel();
  EXPECT_EQ(usable(), std::pair(false, false));
}

TEST_F(PlayerSelectionTest, ChoosingHidesTheChooseButtonUntilAnotherPlayerIsDisplayed) {
  // Level 3 opens DOTS, so with no coins there is still a second player to choose.
  Load(0, 3);
  OpenPanel();
  EXPECT_FALSE(ChooseShown()) << "CLASSIC is already the chosen player";
  ps->SelectNext();
  EXPECT_FALSE(ChooseShown()) << "STRIPES is locked";
  ps->SelectNext();
  EXPECT_TRUE(ChooseShown());
  ps->SelectPlayer();
  EXPECT_EQ(GameManager::Instance().CurrentPlayer, 2);
  EXPECT_FALSE(ChooseShown());
  ps->SelectPrevious();
  ps->SelectPrevious();
  EXPECT_TRUE(ChooseShown()) << "CLASSIC is no longer the chosen one";
}

TEST_F(PlayerSelectionTest, WithoutLocksEveryPlayerCanBeChosenAndBrowsingStaysInRange) {
  Load();
  // Set before the opening, so the panel is built without locks. STRIPES then needs neither its 20
  // coins nor a record.
  KVNSettings::Instance().LockPlayers = false;
  OpenPanel();
  ps->SelectNext();
  EXPECT_FALSE(BuyShown());
  EXPECT_TRUE(ChooseShown());
  for (int i = 0; i < 5; ++i) ps->SelectNext();
  EXPECT_EQ(ps->displayedPlayer(), 3);
  EXPECT_FALSE(ps->NextPlayer->interactable);
}

// Two clamps at 0: a balance of -40 becomes 0, too little for STRIPES at 20, and a price of -150
// becomes 0, which an empty balance can pay. Subtracting the raw price would give 0 + 150 = 150
// coins.
TEST_F(PlayerSelectionTest, ANegativeBalanceCountsAsNoCoinsAndANegativePriceAsFree) {
  Load(-40);
  ps->Players[3].VirtualItemPrice = -150;
  OpenPanel();
  EXPECT_EQ(log->Count("is below 0; counted from 0"), 1u);
  EXPECT_EQ(log->Count("has the price -150; it costs 0"), 1u);
  EXPECT_EQ(ps->CoinsAmount->text(), "0");
  ps->SelectNext();
  ps->PurchasePlayer(ItemPurchaseTypes::VirtualItem);
  EXPECT_EQ(alerts->open().at(0).title, "Purchase Failed");
  alerts->Press("Ok");
  ps->SelectNext();
  ps->SelectNext();
  EXPECT_EQ(ps->PurchaseAmount_Virtual->text(), "0");
  ps->PurchasePlayer(ItemPurchaseTypes::VirtualItem);
  EXPECT_EQ(alerts->open().at(0).title, "Player Unlocked");
  EXPECT_EQ(SaveData::Instance->Coins, 0) << "a negative price pays nothing out";
}

TEST_F(PlayerSelectionTest, BackReturnsToTheMainMenu) {
  Load();
  // The checks below follow the clicks without running a frame, so the change of screen must not
  // wait for a fade.
  KVNSettings::Instance().FadeTransition = false;
  engine::ui::Button* play = nullptr;
  for (auto* b : engine::FindObjectsOfType<engine::ui::Button>(true))
    if (b->gameObject()->name() == "Players") play = b;
  ASSERT_NE(play, nullptr) << "the main menu's players button";
  play->onClick.Invoke();
  EXPECT_TRUE(ps->gameObject()->activeInHierarchy());
  ps->BackButton();
  EXPECT_FALSE(ps->gameObject()->activeInHierarchy());
  EXPECT_TRUE(KVN_InterfaceController::Instance()->MainMenu->activeInHierarchy());
}

TEST_F(PlayerSelectionTest, TheLevelShowsTheChosenPlayersCupStyle) {
  GameManager::Instance().InitializeGame();
  // Chosen before the scene loads, because the level applies the player's look as it opens;
  // ReloadGame makes the interface open on the gameplay panel instead of the menu.
  GameManager::Instance().CurrentPlayer = 1;
  GameManager::Instance().ReloadGame = true;
  LoadScene("GamePlay", R"({"objects": [{"template": "templates/screens/Interface", "name": "Interface"}]})");
  auto* gc = engine::FindObjectOfType<KVN_GamePlay>();
  ASSERT_NE(gc, nullptr);
  ASSERT_EQ(gc->Players.size(), 4u) << "one player object per selectable player";
  for (std::size_t i = 0; i < gc->Players.size(); ++i)
    EXPECT_EQ(gc->Players[i].PlayerObject->activeSelf(), i == 1);
  auto* cup = engine::Resources::Load<engine::Material>("materials/puzzle/CupBlue");
  ASSERT_NE(cup, nullptr);
  ASSERT_TRUE(cup->mainTexture);
  // Compares pointers, so it relies on Resources::Load returning the same shared object for a
  // path; the material loaded above is likewise the one the level restyled.
  EXPECT_EQ(cup->mainTexture.get(), engine::Resources::Load<engine::Texture>("textures/cup_stripes"));
}

}  // namespace
