// The sand field holds its undug cells with a few merged boxes: the sand must keep exactly the
// shape a piece per cell gives through any digging, and no box of several cells may lie where a
// ring's trigger reaches (a trigger takes the whole box it touches).
#include "puzzle_fixture.h"

using namespace puzzle_testing;
using engine::Vector2;
using engine::Vector3;

namespace {

std::string Field(const char* name, int tileColumns, int tileRows) {
  return fmt::format(R"({{"name": "{}", "position": [0, 0, 0.5], "components": [{{"component": "SandField",
      "size": [3, 2.4], "pieceSize": 0.15, "tileColumns": {}, "tileRows": {}}}]}})",
                     name, tileColumns, tileRows);
}

bool Inside(const engine::BoxCollider* box, Vector3 world) {
  const Vector3 local = box->transform()->InverseTransformPoint(world) - box->center();
  const Vector3 half = box->size() * 0.5f;
  return std::abs(local.x) <= half.x && std::abs(local.y) <= half.y;
}

}  // namespace

class SandTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    LoadScene("Sand", Scene({Field("Merged", 16, 4), Field("PerCell", 1, 1)}));
    Step();
    merged = Find<SandField>("Merged");
    perCell = Find<SandField>("PerCell");
    ASSERT_TRUE(merged && perCell);
  }
  // Both fields hold sand at the same points, sampled 4 x 4 per cell away from the cell edges.
  void ExpectSameShape(const std::string& when) {
    const auto a = merged->boxes(), b = perCell->boxes();
    int differ = 0, solid = 0;
    for (float y = -1.2f + 0.15f / 8; y < 1.2f; y += 0.15f / 4)
      for (float x = -1.5f + 0.15f / 8; x < 1.5f; x += 0.15f / 4) {
        const Vector3 p(x, y, 0.5f);
        const bool inA = std::any_of(a.begin(), a.end(), [&](auto* box) { return Inside(box, p); });
        const bool inB = std::any_of(b.begin(), b.end(), [&](auto* box) { return Inside(box, p); });
        differ += inA != inB;
        solid += inB;
      }
    EXPECT_EQ(differ, 0) << when;
    EXPECT_GT(solid, 0) << when;
  }
  // No box of several cells lies where a carved circle reaches.
  void ExpectClearOfTheCircles() {
    const Vector2 cell(0.15f, 0.15f);
    for (const engine::BoxCollider* box : merged->boxes()) {
      const Vector2 size(box->size());
      // Pieces of their own (trimmed ones hang elsewhere, turned) may lie there.
      if (box->transform()->parent() != merged->transform() || (size.x < cell.x * 1.5f && size.y < cell.y * 1.5f)) continue;
      const Vector2 centre(box->transform()->position());
      for (const Circle& c : circles) {
        const Vector2 d = glm::max(glm::abs(c.at - centre) - size * 0.5f, Vector2(0));
        EXPECT_GT(glm::length(d), c.radius) << "a box of " << size.x << " x " << size.y << " at (" << centre.x << ", "
                                            << centre.y << ") within a carved circle's reach";
      }
    }
  }
  void Carve(Vector2 at, float radius) {
    SandField::CarveAll(Vector3(at, 0.5f), radius);
    circles.push_back({at, radius});
    Step();  // the carved pieces go at the end of the frame
  }
  SandField* merged = nullptr;
  SandField* perCell = nullptr;
  struct Circle {
    Vector2 at;
    float radius;
  };
  std::vector<Circle> circles;
};

TEST_F(SandTest, MergedBoxesKeepTheShapeOfAPiecePerCellAndStayClearOfTheCircles) {
  EXPECT_EQ(perCell->boxes().size(), 20u * 16u);
  EXPECT_EQ(merged->boxes().size(), 2u * 4u) << "one box per tile";
  ExpectSameShape("undug");

  // A stroke (circles joined along it), a separate hole, a hole at the field's corner and one
  // across the line between two tiles.
  for (int i = 0; i <= 10; ++i) Carve({-1.2f + 0.12f * static_cast<float>(i), 0.6f - 0.09f * static_cast<float>(i)}, 0.2f);
  ExpectSameShape("after a stroke");
  Carve({0.9f, -0.6f}, 0.25f);
  Carve({1.5f, 1.2f}, 0.3f);
  Carve({0.9f, 0.0f}, 0.17f);
  ExpectSameShape("after the holes");

  EXPECT_LT(merged->boxes().size() * 2, perCell->boxes().size());
  ExpectClearOfTheCircles();
}

// A circle that bulges 0.01 over a cell's lower edge between its two corners: the cell stays
// whole, but the circle reaches into it, so it must not join the boxes beside it.
TEST_F(SandTest, AWholeCellACircleReachesIntoKeepsAPieceOfItsOwn) {
  Carve({0.075f, -0.79f}, 0.2f);
  ExpectSameShape("after the bulge");
  ExpectClearOfTheCircles();
}

// A box that something else took (a ring's trigger) took its cells: the next carve there gives
// them no piece back.
TEST_F(SandTest, ABoxTakenByATriggerTakesItsCells) {
  engine::BoxCollider* whole = merged->boxes().front();
  const Vector3 inside = whole->transform()->position();
  engine::Destroy(whole->gameObject());
  Step();
  Carve({inside.x + 0.9f, inside.y}, 0.2f);
  for (const engine::BoxCollider* box : merged->boxes()) EXPECT_FALSE(Inside(box, inside));
}
