#pragma once
// framework/store: the virtual item store. KVN_StoreManager is process-wide (one per process; a
// later copy destroys itself, the first survives scene loads). It builds one KVN_StoreButton per
// item the first time it opens, shows the coin and gem balances, tests the balance when an item
// is chosen, asks for confirmation in a native alert, and moves the amounts through SaveData's
// currency operations (each of which saves).
//
//   KVN_StoreManager::Instance()->OpenStore(false);  // the main menu's store button
//
// Items that cannot be sold safely (a price or reward of 0 or less) get no button and one warning
// each; an empty list opens an empty store with one warning.
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/texture.h"
#include "engine/ui/ui.h"
#include "framework/state/state.h"

namespace Tovanworks::Kelvane::Generic {

struct CurrencyData {
  CurrencyTypes Currency = CurrencyTypes::Coins;
  int Amount = 0;

  CurrencyData() = default;
  CurrencyData(CurrencyTypes currency, int amount) : Currency(currency), Amount(amount) {}

  template <class V>
  void Visit(V& v) {
    v("Currency", Currency);
    v("Amount", Amount);
  }
};

struct VirtualItem {
  std::string Name;  // shown on the button and in the messages
  std::string Description;
  engine::Ref<engine::Texture> Icon;
  CurrencyData ItemToUse;   // the price
  CurrencyData ItemToGive;  // what the purchase gives

  template <class V>
  void Visit(V& v) {
    v("Name", Name);
    v("Description", Description);
    v("Icon", Icon);
    v("ItemToUse", ItemToUse);
    v("ItemToGive", ItemToGive);
  }
};

// One item's button (on the store's button template).
class KVN_StoreButton : public engine::Behaviour {
  ENGINE_OBJECT(KVN_StoreButton)

 public:
  struct ButtonUI {
    engine::Ref<engine::ui::Text> Name;
    engine::Ref<engine::ui::Image> Icon;
    engine::Ref<engine::ui::Text> Price;
    // Optional marks beside the price: the one of the price's currency is shown.
    engine::Ref<engine::GameObject> CoinsMark, GemsMark;

    template <class V>
    void Visit(V& v) {
      v("Name", Name);
      v("Icon", Icon);
      v("Price", Price);
      v("CoinsMark", CoinsMark);
      v("GemsMark", GemsMark);
    }
  };

  ButtonUI UIReferences;
  VirtualItem virtualData;

  // Shows `data`: its name, icon and price amount.
  void Initialize(const VirtualItem& data);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("UIReferences", UIReferences);
  }
};

class KVN_StoreManager : public engine::Behaviour {
  ENGINE_OBJECT(KVN_StoreManager)

 public:
  // The registered store while alive; null otherwise.
  static KVN_StoreManager* Instance() { return instance_.get(); }

  bool isInitialized = false;
  std::vector<VirtualItem> VirtualItems;  // read once, by the first opening
  // Carries a KVN_StoreButton and a Button; copied once per item under the container.
  engine::Ref<engine::GameObject> VirtualButtonTemplate;
  engine::Ref<engine::Transform> VirtualButtonContainer;
  // Canvas units between the tops of two buttons; each copy is moved down by this from the last.
  float ButtonSpacing = 0;
  engine::Ref<engine::GameObject> StorePanel;
  engine::Ref<engine::ui::Text> Coins, Gems;
  std::vector<engine::Ref<KVN_StoreButton>> VirtualButtons;
  int tempID = -1;  // the item waiting for confirmation

  // Shows the store (building the buttons the first time); with StopTime the game slows to the
  // settings' PauseTimeScale.
  void OpenStore(bool StopTime);
  // Hides the store and restores the settings' DefaultTimeScale, however it was opened.
  void CloseStore();
  void UpdateCurrency();
  // Builds the item buttons; later calls do nothing.
  void Initialize();
  // Tests the balance for item `id` and asks for confirmation (or says what is missing).
  void QueuePurchaseVirtualItem(int id);
  // Completes the purchase of the item waiting for confirmation.
  void PurchaseVirtualItem();

  void Awake() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("isInitialized", isInitialized);
    v("VirtualItems", VirtualItems);
    v("VirtualButtonTemplate", VirtualButtonTemplate);
    v("VirtualButtonContainer", VirtualButtonContainer);
    v("ButtonSpacing", ButtonSpacing);
    v("StorePanel", StorePanel);
    v("Coins", Coins);
    v("Gems", Gems);
    v("VirtualButtons", VirtualButtons);
    v("tempID", tempID);
  }

 private:
  bool duplicate_ = false;
  static inline engine::Ref<KVN_StoreManager> instance_;
};

// Whether an item can be sold: a price and a reward above 0 (anything else would give currency
// for nothing or take it for nothing); `why` gets the reason when not.
bool IsSellable(const VirtualItem& item, std::string* why = nullptr);

void RegisterStoreTypes();

}  // namespace Tovanworks::Kelvane::Generic
