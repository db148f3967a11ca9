// The virtual item store: its buttons, balances, confirmation and purchase.
#include "framework/store/store.h"

#include "engine/platform/platform.h"
#include "framework/audio/audio.h"
#include "framework/settings/settings.h"

namespace Tovanworks::Kelvane::Generic {
namespace {
using Settings::KVNSettings;

// Purchases run through two steps that share one index, tempID. A button click passes the item's
// position in VirtualItems to QueuePurchaseVirtualItem, which tests the balance, stores the
// position and asks; the alert's Purchase answer calls PurchaseVirtualItem, which reads the
// position back and moves the currency. The buttons are built from VirtualItems on the first
// opening, and ids stay valid only while that list keeps its order. Balances live in SaveData, so
// the labels are refreshed from there on opening, on closing and after a purchase.
std::string CurrencyName(CurrencyTypes currency) { return std::string(engine::EnumToString(currency)); }

}  // namespace

// The price is tested first, so an item with both amounts bad reports only its price: 0 and -5
// give "its price is 0". An empty reason means sellable, and `why` is overwritten in that case
// too, with an empty string.
bool IsSellable(const VirtualItem& item, std::string* why) {
  std::string reason;
  if (item.ItemToUse.Amount <= 0)
    reason = "its price is " + std::to_string(item.ItemToUse.Amount);
  else if (item.ItemToGive.Amount <= 0)
    reason = "it gives " + std::to_string(item.ItemToGive.Amount);
  if (why) *why = reason;
  return reason.empty();
}

void KVN_StoreButton::Initialize(const VirtualItem& data) {
  virtualData = data;
  if (engine::ui::Text* name = UIReferences.Name.get()) name->SetText(data.Name);
  if (engine::ui::Image* icon = UIReferences.Icon.get()) icon->sprite = data.Icon;
  if (engine::ui::Text* price = UIReferences.Price.get()) price->SetText(std::to_string(data.ItemToUse.Amount));
  // Each mark is switched on or off explicitly, so whatever state the template left it in does not
  // matter. Every UI reference may be unset; that part is then skipped.
  if (UIReferences.CoinsMark) UIReferences.CoinsMark->SetActive(data.ItemToUse.Currency == CurrencyTypes::Coins);
  if (UIReferences.GemsMark) UIReferences.GemsMark->SetActive(data.ItemToUse.Currency == CurrencyTypes::Gems);
}

void KVN_StoreManager::Awake() {
  if (KVN_StoreManager* other = instance_.get(); other && other != this) {
    // Set before the object is destroyed, so that OnDestroy knows this copy never registered and
    // leaves the surviving store in instance_. The early return also keeps the copy from being
    // carried across scene loads.
    duplicate_ = true;
    engine::Destroy(gameObject());
    return;
  }
  instance_ = this;
  if (StorePanel) StorePanel->SetActive(false);
  engine::DontDestroyOnLoad(gameObject());
}

void KVN_StoreManager::OnDestroy() {
  if (!duplicate_ && instance_.get() == this) instance_.reset();
}

void KVN_StoreManager::Initialize() {
  if (isInitialized) return;
  tempID = -1;
  UpdateCurrency();
  if (VirtualItems.empty()) engine::Log::Warning("KVN_StoreManager: the store has no items; it opens empty");
  if (!VirtualButtonTemplate && !VirtualItems.empty())
    engine::Log::Error("KVN_StoreManager: no VirtualButtonTemplate; the items get no buttons");
  // Counts the buttons made, not the items read, so a skipped item leaves no gap. With items 0, 1
  // and 2, item 1 unsellable and a spacing of 120, item 2 takes row 1 and sits 120 lower than item
  // 0, while its click still sends id 2.
  int row = 0;
  for (std::size_t i = 0; i < VirtualItems.size() && VirtualButtonTemplate; ++i) {
    const VirtualItem& item = VirtualItems[i];
    if (std::string why; !IsSellable(item, &why)) {
      engine::Log::Warningf("KVN_StoreManager: item {} '{}' is not offered: {}", i, item.Name, why);
      continue;
    }
    engine::GameObject* copy = engine::Instantiate(VirtualButtonTemplate.get(), VirtualButtonContainer.get());
    copy->SetActive(true);
    if (ButtonSpacing != 0)
      if (auto* rect = dynamic_cast<engine::ui::RectTransform*>(copy->transform())) {
        const engine::Vector2 at = rect->anchoredPosition();
        rect->SetAnchoredPosition({at.x, at.y - ButtonSpacing * static_cast<float>(row)});
      }
    ++row;
    auto* storeButton = copy->GetComponent<KVN_StoreButton>();
    // A copy without a KVN_StoreButton shows no item data but still gets its click handler below.
    if (storeButton) {
      storeButton->Initialize(item);
      VirtualButtons.emplace_back(storeButton);
    }
    if (auto* button = copy->GetComponent<engine::ui::Button>()) {
      // Drops listeners the copy may already hold, so that one click queues one purchase.
      button->onClick.RemoveAllListeners();
      const int id = static_cast<int>(i);
      // The handler holds a Ref rather than `this`, so a click that comes after the store is
      // destroyed finds null and does nothing.
      engine::Ref<KVN_StoreManager> self(this);
      button->onClick.AddListener([self, id] {
        if (KVN_StoreManager* store = self.get()) store->QueuePurchaseVirtualItem(id);
      });
    }
  }
  // Also set when the list was empty or the template unset: items added afterwards get no buttons,
  // because later calls return at the top.
  isInitialized = true;
}

void KVN_StoreManager::UpdateCurrency() {
  // Runs before the record is read, so the labels show the mended amounts.
  SaveData::MendNegativeBalances("KVN_StoreManager");
  const SaveData& record = SaveData::CurrentRecord();
  if (Coins) Coins->SetText(std::to_string(record.Coins));
  if (Gems) Gems->SetText(std::to_string(record.Gems));
}

void KVN_StoreManager::OpenStore(bool StopTime) {
  Initialize();
  // Needed for later openings, when Initialize returns before its own refresh and the balances may
  // have changed since.
  UpdateCurrency();
  if (StorePanel) StorePanel->SetActive(true);
  KVN_SFXController::PlayIfAvailable(SoundType::ButtonPressed);
  if (StopTime) engine::Time::SetTimeScale(KVNSettings::GetPauseTimeScale());
}

void KVN_StoreManager::CloseStore() {
  UpdateCurrency();
  if (StorePanel) StorePanel->SetActive(false);
  engine::Time::SetTimeScale(KVNSettings::GetDefaultTimeScale());
  KVN_SFXController::PlayIfAvailable(SoundType::ButtonPressed);
}

void KVN_StoreManager::QueuePurchaseVirtualItem(int id) {
  // The size is cast to int so that the comparison stays signed; against an unsigned size, -1
  // would turn into a huge number.
  if (id < 0 || id >= static_cast<int>(VirtualItems.size())) {
    engine::Log::Warningf("KVN_StoreManager: no item {} among {}", id, VirtualItems.size());
    return;
  }
  const VirtualItem& item = VirtualItems[static_cast<std::size_t>(id)];
  const SaveData& record = SaveData::CurrentRecord();
  const CurrencyData& price = item.ItemToUse;
  // Stays false for a currency that is neither Coins nor Gems, so such an item is refused. A
  // balance equal to the price is enough: 100 coins buy an item that costs 100.
  bool enough = false;
  if (price.Currency == CurrencyTypes::Coins)
    enough = record.Coins >= price.Amount;
  else if (price.Currency == CurrencyTypes::Gems)
    enough = record.Gems >= price.Amount;
  if (!enough) {
    engine::platform::ShowAlert("Uhh Ohh !", "You don't have enough " + CurrencyName(price.Currency) + ".",
                                {{"Ok", nullptr}});
    return;
  }
  // Stored only after the balance test and before the alert, because the Purchase answer carries
  // no id and PurchaseVirtualItem reads this one.
  tempID = id;
  engine::Ref<KVN_StoreManager> self(this);
  engine::platform::ShowAlert("Confirm your purchase",
                              "Do you want to buy " + item.Name + " for " + std::to_string(price.Amount) + " " +
                                  CurrencyName(price.Currency) + "?",
                              {{"Purchase",
                                [self] {
                                  if (KVN_StoreManager* store = self.get()) store->PurchaseVirtualItem();
                                }},
                               {"Cancel", nullptr}});
}

void KVN_StoreManager::PurchaseVirtualItem() {
  // Covers the starting value of -1, when no item has been queued yet, as well as an index beyond
  // the list.
  if (tempID < 0 || tempID >= static_cast<int>(VirtualItems.size())) {
    engine::Log::Warningf("KVN_StoreManager: no purchase waits for confirmation (item {})", tempID);
    return;
  }
  const VirtualItem& item = VirtualItems[static_cast<std::size_t>(tempID)];
  const CurrencyData& price = item.ItemToUse;
  const CurrencyData& reward = item.ItemToGive;
  // The price leaves before the reward arrives, and the two currencies are chosen independently.
  // An item costing 100 Coins that gives 5 Gems runs RemoveCoins(100), then AddGems(5).
  if (price.Currency == CurrencyTypes::Gems)
    SaveData::RemoveGems(price.Amount);
  else if (price.Currency == CurrencyTypes::Coins)
    SaveData::RemoveCoins(price.Amount);
  if (reward.Currency == CurrencyTypes::Gems)
    SaveData::AddGems(reward.Amount);
  else if (reward.Currency == CurrencyTypes::Coins)
    SaveData::AddCoins(reward.Amount);
  KVN_SFXController::PlayIfAvailable(SoundType::VirtualItemPurchased);
  engine::platform::ShowAlert("Item Purchased",
                              item.Name + " has been purchased and " + std::to_string(reward.Amount) + " " +
                                  CurrencyName(reward.Currency) + " have been to your inventory.",
                              {{"Ok", nullptr}});
  // Comes after both movements, so the labels show the final balances.
  UpdateCurrency();
}

void RegisterStoreTypes() {
  engine::TypeRegistry::Register<KVN_StoreButton>();
  engine::TypeRegistry::Register<KVN_StoreManager>();
  using SM = KVN_StoreManager;
  engine::ui::RegisterAction<SM>("CloseStore", &SM::CloseStore);
  engine::ui::RegisterAction<SM>("UpdateCurrency", &SM::UpdateCurrency);
  engine::ui::RegisterAction<SM>("PurchaseVirtualItem", &SM::PurchaseVirtualItem);
  engine::ui::RegisterAction(SM::kTypeName, "OpenStore", [](engine::Object& o, std::string_view arg) {
    // Only the exact text "true" stops time; "True", "1" or an empty argument open the store at
    // normal speed.
    if (auto* store = dynamic_cast<SM*>(&o)) store->OpenStore(arg == "true");
  });
  engine::ui::RegisterAction(SM::kTypeName, "QueuePurchaseVirtualItem", [](engine::Object& o, std::string_view arg) {
    // The argument is the item's position as text, so "2" queues the third entry of VirtualItems;
    // the range test is left to QueuePurchaseVirtualItem.
    if (auto* store = dynamic_cast<SM*>(&o)) store->QueuePurchaseVirtualItem(std::atoi(std::string(arg).c_str()));
  });
}

}  // namespace Tovanworks::Kelvane::Generic
