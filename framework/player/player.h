#pragma once
// framework/player: KVN_PlayerSelection, the player-selection panel of the gameplay scene, and
// KVN_PlayerLook, what a player object of the level controller changes when it is shown.
//
// The panel shows one configured player at a time (its object on, the others off), whether it is
// locked, its price or the level that unlocks it, and the coin balance. Each enabling counts an
// opening for the ad rule (openings 1, 1 + AdCounter, 1 + 2 x AdCounter, ...; with AdCounter 1
// or less only the first) and aligns the saved unlock list (SaveData::PlayersData) to the players
// configured here, saving every time. The chosen player is GameManager::CurrentPlayer, which the
// level controller shows.
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/material.h"
#include "engine/ui/ui.h"
#include "framework/state/state.h"

namespace Tovanworks::Kelvane::Generic {

class KVN_PlayerSelection : public engine::Behaviour {
  ENGINE_OBJECT(KVN_PlayerSelection)

 public:
  // One configured player, in display order.
  struct PlayerAttributes {
    std::string PlayerName;                      // shown while the player is displayed
    engine::Ref<engine::GameObject> PlayerObject;  // shows the player
    std::string PlayerInfo;                      // shown while it is locked: how to unlock it
    ItemPurchaseTypes PurchaseType = ItemPurchaseTypes::None;
    int VirtualItemPrice = 0;  // coins, for VirtualItem
    int LevelRequired = 0;     // for LevelBased: unlocked once SaveData::Level reaches it

    template <class V>
    void Visit(V& v) {
      v("PlayerName", PlayerName);
      v("PlayerObject", PlayerObject);
      v("PlayerInfo", PlayerInfo);
      v("PurchaseType", PurchaseType);
      v("VirtualItemPrice", VirtualItemPrice);
      v("LevelRequired", LevelRequired);
    }
  };

  bool EnablePlayerInfo = false;
  std::vector<PlayerAttributes> Players;
  engine::Ref<engine::ui::Text> PlayerName;
  engine::Ref<engine::GameObject> PlayerInfoObject;
  engine::Ref<engine::ui::Text> PlayerInfoText;
  engine::Ref<engine::ui::Text> CoinsAmount;
  engine::Ref<engine::ui::Button> PurchaseButton_Virtual;
  engine::Ref<engine::ui::Text> PurchaseAmount_Virtual;
  engine::Ref<engine::ui::Button> NextPlayer, PreviousPlayer;
  engine::Ref<engine::GameObject> ChoosePlayer;
  int AdCounter = 3;  // openings per ad after the first

  void OnEnable() override;

  void SelectPrevious();
  void SelectNext();
  // Makes the displayed player the one the next levels show.
  void SelectPlayer();
  // VirtualItem: buys the displayed player with coins (or says how many are missing); any other
  // type only saves and refreshes.
  void PurchasePlayer(ItemPurchaseTypes purchaseType);
  void BackButton();

  // Whether player `index` may be chosen now.
  bool IsUnlocked(int index) const;
  int displayedPlayer() const { return currentPlayer; }
  int openingCounter() const { return currentCounter; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("EnablePlayerInfo", EnablePlayerInfo);
    v("Players", Players);
    v("PlayerName", PlayerName);
    v("PlayerInfoObject", PlayerInfoObject);
    v("PlayerInfoText", PlayerInfoText);
    v("CoinsAmount", CoinsAmount);
    v("PurchaseButton_Virtual", PurchaseButton_Virtual);
    v("PurchaseAmount_Virtual", PurchaseAmount_Virtual);
    v("NextPlayer", NextPlayer);
    v("PreviousPlayer", PreviousPlayer);
    v("ChoosePlayer", ChoosePlayer);
    v("AdCounter", AdCounter);
  }

 private:
  void CountOpening();
  void UpdateCoins();
  void AlignPlayersData();
  void RefreshView();
  // The displayed player's price, never below 0 (a negative one would pay the buyer).
  int PriceOf(int index) const;

  int currentPlayer = 0;   // displayed index, kept while the panel lives
  int currentCounter = 0;  // openings counted for the ad rule
};

// On a player object of the level controller: while it is enabled, the cups of the level wear
// `Texture` (each material in `Materials` gets it as its main texture). The materials are shared
// assets, so cups already built change with them.
class KVN_PlayerLook : public engine::Behaviour {
  ENGINE_OBJECT(KVN_PlayerLook)

 public:
  std::vector<engine::Ref<engine::Material>> Materials;
  engine::Ref<engine::Texture> Texture;

  void OnEnable() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("Materials", Materials);
    v("Texture", Texture);
  }
};

void RegisterPlayerTypes();

}  // namespace Tovanworks::Kelvane::Generic
