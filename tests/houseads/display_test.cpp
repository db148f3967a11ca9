// Shows from the cache into the views, the textures they decode, the views they reuse or make,
// and what a display or click leaves in the run's report.
#include "houseads_fixture.h"

namespace {

using namespace houseads_testing;

TEST_F(HouseAdsTest, DisplaysAndClicksThroughTheFacadeAreCountedInTheReport) {
  auto* facade = engine::GameObject::Create("Nimbrel")->AddComponent<Nimbrel>();
  facade->CrossPromoAdDisplayed(AdTypes::ICON, "Marble Meadow");
  facade->CrossPromoAdDisplayed(AdTypes::ICON, "Tide Tiles");
  facade->CrossPromoAdDisplayed(AdTypes::NATIVE, "Tide Tiles");
  facade->CrossPromoAdClicked(AdTypes::ICON, "Tide Tiles");
  const auto& house = engine().report()["house_ads"];
  EXPECT_EQ(house["displays"]["ICON"], 2);
  EXPECT_EQ(house["displays"]["NATIVE"], 1);
  EXPECT_EQ(house["clicks"]["ICON"], 1);
  ASSERT_EQ(house["events"].size(), 4u);
  EXPECT_EQ(house["events"][3]["event"], "clicks");
  EXPECT_EQ(house["events"][3]["app"], "Tide Tiles");
}

}  // namespace
