// The virtual store on the game's own store object (templates/screens/Store: 5 Gems for 10 coins,
// 30 Gems for 50 coins, 100 Coins for 8 gems, 400 Coins for 25 gems): buttons built once, the
// balance test and its texts, confirming and cancelling, the time scale, one store per process,
// and item lists that cannot be sold as they are.
#include "engine/platform/platform.h"
#include "framework/framework_fixture.h"
#include "framework/play/play.h"
#include "framework/settings/settings.h"
#include "framework/store/store.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Kelvane::Settings::KVNSettings;

// The smallest scene that holds a store. The reload test loads the same text again to create a
// second one.
constexpr const char* kScene = R"({"objects": [{"template": "templates/screens/Store", "name": "Store"}]})";

// Tests read the store's public fields directly and reach its dialogs through the queued alerts of
// the base fixture, so a purchase runs in full without a real dialog.
class StoreTest : public framework_testing::AlertsTest {
 protected:
  // The order matters: InitializeGame brings back saved balances, as the restart check in the
  // confirming test relies on, so the test's own values are written after it. They are in place
  // before the scene creates the store.
  KVN_StoreManager& Load(int coins = 0, int gems = 0) {
    GameManager::Instance().InitializeGame();
    SaveData::Instance->Coins = coins;
    SaveData::Instance->Gems = gems;
    LoadScene("GamePlay", kScene);
    store = KVN_StoreManager::Instance();
    EXPECT_NE(store, nullptr);
    return *store;
  }
  // Reads the labels on screen, while Balances reads the save data. Comparing both catches a
  // purchase that changes one without the other.
  std::pair<std::string, std::string> Texts() const { return {store->Coins->text(), store->Gems->text()}; }
  // Turns literals into a pair of strings, the type Texts returns; std::pair on bare literals
  // would deduce const char* instead.
  static std::pair<std::string, std::string> Shown(const char* coins, const char* gems) { return {coins, gems}; }
  std::pair<int, int> Balances() const { return {SaveData::Instance->Coins, SaveData::Instance->Gems}; }
  // Also checks that exactly one alert is open, so a stacked or leftover dialog fails the test.
  // Ask again after each Press rather than keeping the reference, because pressing a button
  // changes which alert is open.
  const engine::platform::QueuedAlerts::Open& OnlyAlert() const {
    EXPECT_EQ(alerts->open().size(), 1u);
    return alerts->open().back();
  }
  KVN_StoreManager* store = nullptr;
};

TEST_F(StoreTest, OpeningTwiceBuildsTheItemButtonsOnce) {
  Load(7, 3);
  EXPECT_FALSE(store->StorePanel->activeSelf()) << "hidden when created";
  store->OpenStore(false);
  store->CloseStore();
  store->OpenStore(false);
  EXPECT_TRUE(store->isInitialized);
  EXPECT_EQ(store->tempID, -1);
  // Four items and two openings: a store that rebuilt its buttons would hold eight here, and the
  // container's child count would show any left behind in the scene.
  ASSERT_EQ(store->VirtualButtons.size(), 4u);
  EXPECT_EQ(store->VirtualButtonContainer->childCount(), 4);
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"5 Gems", "10"}, {"30 Gems", "50"}, {"100 Coins", "8"}, {"400 Coins", "25"}};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const KVN_StoreButton* b = store->VirtualButtons[i].get();
    EXPECT_EQ(b->UIReferences.Name->text(), shown[i].first);
    EXPECT_EQ(b->UIReferences.Price->text(), shown[i].second);
    // Items 0 and 1 are priced in coins, items 2 and 3 in gems.
    EXPECT_EQ(b->UIReferences.CoinsMark->activeSelf(), i < 2) << "the price's currency is marked";
  }
  EXPECT_EQ(Texts(), Shown("7", "3"));
  EXPECT_TRUE(store->StorePanel->activeSelf());
}

TEST_F(StoreTest, ConfirmingMovesThePriceAndTheRewardAndSaysSo) {
  // Balances exactly at the price end at 0 plus the reward.
  struct Case {
    // The item is an index into the store's list. For item 1, 300 coins less 50 leaves 250, and 1
    // gem plus 30 gives 31.
    int item, coins, gems, coinsAfter, gemsAfter;
    std::string confirm, done;
  };
  const std::vector<Case> cases = {
      {0, 10, 0, 0, 5, "Do you want to buy 5 Gems for 10 Coins?",
       "5 Gems has been purchased and 5 Gems have been to your inventory."},
      {2, 3, 8, 103, 0, "Do you want to buy 100 Coins for 8 Gems?",
       "100 Coins has been purchased and 100 Coins have been to your inventory."},
      {1, 300, 1, 250, 31, "Do you want to buy 30 Gems for 50 Coins?",
       "30 Gems has been purchased and 30 Gems have been to your inventory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.confirm);
    Load(c.coins, c.gems);
    store->OpenStore(false);
    // Through the item's button, as a finger presses it.
    store->VirtualButtons[static_cast<std::size_t>(c.item)]->GetComponent<engine::ui::Button>()->onClick.Invoke();
    // tempID holds the item that waits for the answer to the confirmation; -1 means none.
    EXPECT_EQ(store->tempID, c.item);
    EXPECT_EQ(OnlyAlert().title, "Confirm your purchase");
    EXPECT_EQ(OnlyAlert().message, c.confirm);
    ASSERT_EQ(OnlyAlert().buttons.size(), 2u);
    EXPECT_EQ(OnlyAlert().buttons[1].label, "Cancel");
    EXPECT_EQ(Balances(), std::pair(c.coins, c.gems)) << "nothing moves before the confirmation";
    ASSERT_TRUE(alerts->Press("Purchase"));
    EXPECT_EQ(OnlyAlert().title, "Item Purchased");
    EXPECT_EQ(OnlyAlert().message, c.done);
    EXPECT_EQ(Balances(), std::pair(c.coinsAfter, c.gemsAfter));
    EXPECT_EQ(Texts(), std::pair(std::to_string(c.coinsAfter), std::to_string(c.gemsAfter)));
    alerts->Press("Ok");
    // The restart drops what is in memory, so the balances read after InitializeGame show that the
    // purchase itself was saved.
    Restart();
    GameManager::Instance().InitializeGame();
    EXPECT_EQ(Balances(), std::pair(c.coinsAfter, c.gemsAfter)) << "saved";
    // The next pass presses buttons again, so the alert queue is put back after the restart.
    InstallAlerts();
  }
}

TEST_F(StoreTest, CancellingTheConfirmationChangesNothing) {
  Load(120, 2);
  store->OpenStore(false);
  store->QueuePurchaseVirtualItem(0);
  ASSERT_TRUE(alerts->Press("Cancel"));
  EXPECT_TRUE(alerts->open().empty()) << "no other alert follows";
  EXPECT_EQ(Balances(), std::pair(120, 2));
  EXPECT_EQ(Texts(), Shown("120", "2"));
}

TEST_F(StoreTest, TooLowABalanceNamesTheMissingCurrency) {
  // Each balance is one short of the price tested: 9 coins against 10 for item 0, and 24 gems
  // against 25 for item 3.
  Load(9, 24);
  store->OpenStore(false);
  const std::vector<std::pair<int, std::string>> cases = {{0, "You don't have enough Coins."},
                                                          {3, "You don't have enough Gems."}};
  for (const auto& [item, message] : cases) {
    store->QueuePurchaseVirtualItem(item);
    EXPECT_EQ(OnlyAlert().title, "Uhh Ohh !");
    EXPECT_EQ(OnlyAlert().message, message);
    EXPECT_EQ(OnlyAlert().buttons.at(0).label, "Ok");
    // The refusal has to be closed before the next pass, since OnlyAlert accepts a single open
    // alert.
    alerts->Press("Ok");
    EXPECT_EQ(store->tempID, -1) << "nothing waits for confirmation";
  }
  EXPECT_EQ(Balances(), std::pair(9, 24));
}

TEST_F(StoreTest, StopTimeSlowsTheGameAndClosingAlwaysRestoresTheDefault) {
  Load();
  KVNSettings::Instance().PauseTimeScale = 0.05f;
  store->OpenStore(true);
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.05f);
  store->CloseStore();
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
  // 0.5 is neither the pause scale nor the default, so the checks below can tell that opening with
  // false leaves the scale alone and that closing sets 1 rather than the scale found on opening.
  engine::Time::SetTimeScale(0.5f);
  store->OpenStore(false);
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.5f) << "the game runs on as it was";
  store->CloseStore();
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_FALSE(store->StorePanel->activeSelf());
}

TEST_F(StoreTest, OneStorePerProcessSurvivesSceneLoads) {
  Load();
  KVN_StoreManager* first = store;
  store->OpenStore(false);
  LoadScene("GamePlay", kScene);  // a reload: the scene's own store removes itself
  // The duplicate is counted after a frame has run, which gives its removal time to finish.
  Frame();
  EXPECT_EQ(KVN_StoreManager::Instance(), first);
  EXPECT_EQ(engine::FindObjectsOfType<KVN_StoreManager>(true).size(), 1u);
  EXPECT_EQ(first->VirtualButtons.size(), 4u);
}

TEST_F(StoreTest, ItemsThatCannotBeSoldGetNoButtonAndOneWarningEach) {
  Load(1000, 1000);
  auto item = [](const char* name, CurrencyData use, CurrencyData give) {
    VirtualItem v;
    v.Name = name;
    v.ItemToUse = use;
    v.ItemToGive = give;
    return v;
  };
  // The list is replaced before the first opening, because that is when the buttons are built. The
  // first three fail on a zero price, a negative price and a negative reward in turn.
  store->VirtualItems = {item("Free", {CurrencyTypes::Coins, 0}, {CurrencyTypes::Gems, 5}),
                         item("Pays", {CurrencyTypes::Gems, -5}, {CurrencyTypes::Coins, 5}),
                         item("Takes", {CurrencyTypes::Coins, 5}, {CurrencyTypes::Gems, -5}),
                         item("Fine", {CurrencyTypes::Coins, 5}, {CurrencyTypes::Gems, 1})};
  store->OpenStore(false);
  EXPECT_EQ(log->Count("is not offered"), 3u);
  ASSERT_EQ(store->VirtualButtons.size(), 1u);
  EXPECT_EQ(store->VirtualButtons[0]->UIReferences.Name->text(), "Fine");
  store->VirtualButtons[0]->GetComponent<engine::ui::Button>()->onClick.Invoke();
  // Skipped items shift the buttons: the only button is number 0, yet its item is number 3 in
  // VirtualItems. A button must therefore carry its item's index, not its own position.
  EXPECT_EQ(store->tempID, 3) << "the button buys its own item";
  alerts->Press("Purchase");
  EXPECT_EQ(Balances(), std::pair(995, 1001));
}

TEST_F(StoreTest, AnEmptyListOpensAnEmptyStoreAndANegativeBalanceCountsFromZero) {
  Load(-10, -3);
  store->VirtualItems.clear();
  store->OpenStore(false);
  EXPECT_EQ(log->Count("the store has no items"), 1u);
  // Both balances are negative, yet one line is expected.
  EXPECT_EQ(log->Count("is below 0; counted from 0"), 1u);
  EXPECT_TRUE(store->VirtualButtons.empty());
  EXPECT_TRUE(store->StorePanel->activeSelf());
  EXPECT_EQ(Texts(), Shown("0", "0"));
  // Index 0 is out of range for an empty list, and the purchase is then confirmed with nothing
  // queued. Both calls must return without an alert or a change of balance.
  store->QueuePurchaseVirtualItem(0);
  store->PurchaseVirtualItem();
  EXPECT_TRUE(alerts->open().empty());
  // The save data itself was raised to 0, not just the labels.
  EXPECT_EQ(Balances(), std::pair(0, 0));
}

TEST_F(StoreTest, TheMainMenuStoreButtonOpensTheRegisteredStoreOrWarns) {
  KVN_Demo demo;
  // No scene has been loaded yet, so no store is registered and the call can only warn.
  demo.OpenStore();
  EXPECT_TRUE(log->Contains("StoreManager Instace not found !"));
  GameManager::Instance().InitializeGame();
  LoadScene("GamePlay", R"({"objects": [{"template": "templates/screens/Interface", "name": "Interface"},
                                        {"template": "templates/screens/Store", "name": "Store"}]})");
  store = KVN_StoreManager::Instance();
  ASSERT_NE(store, nullptr);
  // The path has to match the object names inside the Interface template.
  engine::GameObject* menuStore = engine::GameObject::Find("Interface")->transform()->Find("MainMenu/GameStore")->gameObject();
  menuStore->GetComponent<engine::ui::Button>()->onClick.Invoke();
  EXPECT_TRUE(store->StorePanel->activeSelf());
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f) << "the menu's store lets the game run";
  // Closing first makes the panel check below depend on the second OpenStore call.
  store->CloseStore();
  demo.OpenStore();
  EXPECT_TRUE(store->StorePanel->activeSelf());
}

}  // namespace
