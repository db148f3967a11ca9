// The player-selection panel and the player look.
//
// [SECTION] opening: ad rule, balance, unlock list
// [SECTION] view
// [SECTION] buttons and purchase
// [SECTION] KVN_PlayerLook, registration
#include <algorithm>

#include "engine/platform/platform.h"
#include "framework/audio/audio.h"
#include "framework/flow/flow.h"
#include "framework/player/player.h"
#include "framework/settings/settings.h"
#include "mediation/policy/policy.h"

namespace Tovanworks::Kelvane::Generic {
namespace {
using Settings::KVNSettings;

// Runs the panel on which the player browses, buys and chooses a character, and applies a
// character's texture to shared materials. Each opening counts towards the ad, refreshes the
// balance and aligns the saved unlock list before RefreshView draws the displayed player. The
// browsing and purchase handlers change currentPlayer or the save record and then call RefreshView
// again, so the button states are derived in one place. The choice is left in
// GameManager::CurrentPlayer, which the level controller reads when an attempt starts.
void Show(engine::GameObject* o, bool on) {
  if (o) o->SetActive(on);
}
}  // namespace

// =============================================================================================
// [SECTION] opening: ad rule, balance, unlock list

void KVN_PlayerSelection::OnEnable() {
  // The view comes last because it reads the unlock list that AlignPlayersData has just brought to
  // length.
  CountOpening();
  UpdateCoins();
  AlignPlayersData();
  RefreshView();
}

// The counter wraps so that an ad is asked for at 0. With AdCounter 3 it goes 0, 1, 2 and back to
// 0, so openings 1, 4 and 7 ask. With AdCounter 1 the first branch takes the opening at 0, and the
// later test compares 2 or more with 1, so it does not wrap.
void KVN_PlayerSelection::CountOpening() {
  const int c = currentCounter;
  currentCounter = c + 1;
  if (c == 0)
    AdsManager::ShowAds(Shared::PlacementNames::PlayerSelection);
  else if (c + 1 == AdCounter)
    currentCounter = 0;
}

void KVN_PlayerSelection::UpdateCoins() {
  // Balances are mended before the label is written, so the text shows the value that purchases
  // will be checked against.
  SaveData::MendNegativeBalances("KVN_PlayerSelection");
  if (CoinsAmount) CoinsAmount->SetText(std::to_string(SaveData::CurrentRecord().Coins));
}

// Makes the saved list at least as long as the configured one without touching existing entries. A
// saved list of unlocked, locked becomes unlocked, locked, locked, locked for 4 players. Records
// are matched by position, so reordering Players moves purchases to other characters.
void KVN_PlayerSelection::AlignPlayersData() {
  const std::size_t players = Players.size();
  KVNSettings::SetTotalPlayers(static_cast<std::int32_t>(players));
  std::vector<PlayerData>& saved = SaveData::CurrentRecord().PlayersData;
  if (saved.empty()) {
    // A fresh save owns the first player, so there is something to play with even when that player
    // is a priced one.
    for (std::size_t i = 0; i < players; ++i) saved.push_back(PlayerData{i == 0});
  } else if (saved.size() < players) {
    saved.resize(players, PlayerData{false});
  } else if (saved.size() > players) {
    // Kept as they are: a build with more players (or an older one) may read them again.
    engine::Log::Warningf("KVN_PlayerSelection: the save holds {} player records for {} players; the extra ones are "
                          "kept and not shown",
                          saved.size(), players);
  }
  // Reports the bad price without altering the configured value; PriceOf does the clamping
  // wherever the price is used.
  for (std::size_t i = 0; i < players; ++i)
    if (Players[i].PurchaseType == ItemPurchaseTypes::VirtualItem && Players[i].VirtualItemPrice < 0)
      engine::Log::Warningf("KVN_PlayerSelection: player {} '{}' has the price {}; it costs 0", i,
                            Players[i].PlayerName, Players[i].VirtualItemPrice);
  KVN_SaveSystem::SaveProgress();
}

// Answers from the purchase type: free players are open, level-based ones follow the saved level,
// and bought ones follow their saved flag. It reads SaveData::Instance directly and treats a
// missing record as locked. With LevelRequired 5, level 4 is locked and level 5 is open.
bool KVN_PlayerSelection::IsUnlocked(int index) const {
  if (index < 0 || index >= static_cast<int>(Players.size())) return false;
  const PlayerAttributes& p = Players[static_cast<std::size_t>(index)];
  switch (p.PurchaseType) {
    case ItemPurchaseTypes::None:
      return true;
    case ItemPurchaseTypes::LevelBased:
      return SaveData::Instance && SaveData::Instance->Level >= p.LevelRequired;
    case ItemPurchaseTypes::VirtualItem: {
      if (!SaveData::Instance) return false;
      const auto& saved = SaveData::Instance->PlayersData;
      // The size test covers a save list shorter than the configured players; an entry that is
      // absent counts as locked.
      return index < static_cast<int>(saved.size()) && saved[static_cast<std::size_t>(index)].isUnlocked;
    }
  }
  return false;
}

// Does no range check of its own: the index must be valid, which RefreshView ensures by clamping
// and PurchasePlayer by testing.
int KVN_PlayerSelection::PriceOf(int index) const {
  return std::max(Players[static_cast<std::size_t>(index)].VirtualItemPrice, 0);
}

// =============================================================================================
// [SECTION] view

void KVN_PlayerSelection::RefreshView() {
  // Must precede the clamp below, whose upper bound would be -1 for an empty list; std::clamp is
  // undefined when the bounds are reversed.
  if (Players.empty()) {
    engine::Log::Warning("KVN_PlayerSelection: no players are configured; nothing to show");
    return;
  }
  currentPlayer = std::clamp(currentPlayer, 0, static_cast<int>(Players.size()) - 1);
  const PlayerAttributes& shown = Players[static_cast<std::size_t>(currentPlayer)];
  Show(PlayerInfoObject.get(), EnablePlayerInfo);
  for (std::size_t i = 0; i < Players.size(); ++i)
    Show(Players[i].PlayerObject.get(), static_cast<int>(i) == currentPlayer);
  if (PlayerName) PlayerName->SetText(shown.PlayerName);
  // The button starts each refresh hidden and without listeners. Otherwise every refresh would add
  // one more, and a single press would buy several times.
  if (engine::ui::Button* buy = PurchaseButton_Virtual.get()) {
    buy->gameObject()->SetActive(false);
    buy->onClick.RemoveAllListeners();
  }

  // Without locks every player can be chosen; browsing still stops at both ends.
  const bool unlocked = !KVNSettings::GetLockPlayers() || IsUnlocked(currentPlayer);
  if (unlocked) {
    // The choose button is offered for an unlocked player that is not already the current one.
    Show(ChoosePlayer.get(), currentPlayer != GameManager::Instance().CurrentPlayer);
    // An unlocked player has nothing to unlock: the last locked player's hint must not stay.
    if (PlayerInfoText) PlayerInfoText->SetText("");
  } else {
    Show(ChoosePlayer.get(), false);
    Show(PlayerInfoObject.get(), EnablePlayerInfo);
    if (PlayerInfoText) PlayerInfoText->SetText(shown.PlayerInfo);
    if (shown.PurchaseType == ItemPurchaseTypes::VirtualItem)
      if (engine::ui::Button* buy = PurchaseButton_Virtual.get()) {
        // The listener holds a Ref and checks it when pressed, instead of relying on a bare this
        // pointer that may have outlived the panel.
        engine::Ref<KVN_PlayerSelection> self(this);
        buy->onClick.AddListener([self] {
          if (KVN_PlayerSelection* panel = self.get()) panel->PurchasePlayer(ItemPurchaseTypes::VirtualItem);
        });
        buy->gameObject()->SetActive(true);
        if (PurchaseAmount_Virtual) PurchaseAmount_Virtual->SetText(std::to_string(PriceOf(currentPlayer)));
      }
  }
  // Each arrow is disabled at its own end of the list; with a single player both are.
  if (PreviousPlayer) PreviousPlayer->interactable = currentPlayer != 0;
  if (NextPlayer) NextPlayer->interactable = currentPlayer != static_cast<int>(Players.size()) - 1;
}

// =============================================================================================
// [SECTION] buttons and purchase

void KVN_PlayerSelection::SelectPrevious() {
  KVN_SFXController::PlayIfAvailable(SoundType::ButtonPressed);
  if (currentPlayer > 0) --currentPlayer;
  RefreshView();
}

void KVN_PlayerSelection::SelectNext() {
  KVN_SFXController::PlayIfAvailable(SoundType::ButtonPressed);
  // Stops at the last player instead of wrapping round. With an empty list 0 + 1 < 0 is false, so
  // the index stays put.
  if (currentPlayer + 1 < static_cast<int>(Players.size())) ++currentPlayer;
  RefreshView();
}

// Stores the displayed index for the next attempt, where InitializeVariables picks it up. No save
// is requested here. The button is hidden directly, matching what RefreshView would show for the
// current player.
void KVN_PlayerSelection::SelectPlayer() {
  KVN_SFXController::PlayIfAvailable(SoundType::ButtonPressed);
  GameManager::Instance().CurrentPlayer = currentPlayer;
  Show(ChoosePlayer.get(), false);
}

// Buys the displayed player, whichever caller asked, and then saves and redraws even when nothing
// was bought. With 150 coins and a price of 100 the balance becomes 50; with 80 the alert appears
// and the record is unchanged. A balance equal to the price is enough and leaves 0.
void KVN_PlayerSelection::PurchasePlayer(ItemPurchaseTypes purchaseType) {
  if (purchaseType == ItemPurchaseTypes::VirtualItem && currentPlayer >= 0 &&
      currentPlayer < static_cast<int>(Players.size())) {
    SaveData& record = SaveData::CurrentRecord();
    const int price = PriceOf(currentPlayer);
    if (record.Coins < price) {
      engine::platform::ShowAlert("Purchase Failed", "You need " + std::to_string(price) + " coins to buy this item.",
                                  {{"Ok", nullptr}});
    } else {
      record.Coins -= price;
      // The list is grown when it does not reach this index, since the write below would otherwise
      // run past its end.
      if (static_cast<std::size_t>(currentPlayer) >= record.PlayersData.size())
        record.PlayersData.resize(static_cast<std::size_t>(currentPlayer) + 1);
      record.PlayersData[static_cast<std::size_t>(currentPlayer)].isUnlocked = true;
      KVN_SFXController::PlayIfAvailable(SoundType::VirtualItemPurchased);
      engine::platform::ShowAlert("Player Unlocked",
                                  "You have unlocked " + Players[static_cast<std::size_t>(currentPlayer)].PlayerName + ".",
                                  {{"Ok", nullptr}});
    }
  }
  KVN_SaveSystem::SaveProgress();
  // Runs after the deduction, so the label shows the new balance, and the refresh then finds the
  // player unlocked and drops the buy button.
  UpdateCoins();
  RefreshView();
}

void KVN_PlayerSelection::BackButton() {
  KVN_SFXController::PlayIfAvailable(SoundType::ButtonPressed);
  if (KVN_InterfaceController* ui = KVN_InterfaceController::Instance()) ui->StartMainMenu(Scenes::PlayerSelection);
}

// =============================================================================================
// [SECTION] KVN_PlayerLook, registration

void KVN_PlayerLook::OnEnable() {
  // Overwrites the main texture of each material that is present and does not remember the old
  // one. When the level controller activates another player object, that object's own look
  // replaces it.
  for (const auto& m : Materials)
    if (engine::Material* material = m.get()) material->mainTexture = Texture;
}

void RegisterPlayerTypes() {
  engine::TypeRegistry::Register<KVN_PlayerSelection>();
  engine::TypeRegistry::Register<KVN_PlayerLook>();
  using PS = KVN_PlayerSelection;
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (PS::*)()>>{
           {"SelectPrevious", &PS::SelectPrevious},
           {"SelectNext", &PS::SelectNext},
           {"SelectPlayer", &PS::SelectPlayer},
           {"BackButton", &PS::BackButton}})
    engine::ui::RegisterAction<PS>(name, fn);
  // Registered apart from the table above because it takes an argument. Text that names no
  // purchase type becomes None, which saves and refreshes without buying.
  engine::ui::RegisterAction(PS::kTypeName, "PurchasePlayer", [](engine::Object& o, std::string_view arg) {
    if (auto* panel = dynamic_cast<PS*>(&o))
      panel->PurchasePlayer(engine::EnumFromString<ItemPurchaseTypes>(arg).value_or(ItemPurchaseTypes::None));
  });
}

}  // namespace Tovanworks::Kelvane::Generic
