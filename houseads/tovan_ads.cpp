#include "houseads/tovan_ads.h"

namespace Tovanworks::TovanAds {

void TovanAds::Initialize() {
  if (initializeCalls_++ == 0)
    Shared::SharedUtils::ShowMessage_NB("TovanAds: no house-ad catalogue in this build; house ads stay unavailable.");
}

}  // namespace Tovanworks::TovanAds
