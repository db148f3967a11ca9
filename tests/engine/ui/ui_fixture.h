#pragma once
// A fresh headless engine with the toolkit registered, a 540x960 screen and a clean pointer.
#include <string>
#include <vector>

#include "engine/input/detail/input_state.h"
#include "engine/input/input.h"
#include "engine/render/screen.h"
#include "engine/ui/ui.h"
#include "support/engine_fixture.h"

namespace ui_testing {

class UiTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::RegisterUiTypes();
    engine::Screen::SetResolution(540, 960);
    engine::detail::GetInputState().Reset();
  }

  template <class T = engine::GameObject>
  T* Find(const std::string& name) {
    engine::GameObject* go = engine::GameObject::Find(name);
    EXPECT_NE(go, nullptr) << name;
    if constexpr (std::is_same_v<T, engine::GameObject>) return go;
    else return go ? go->GetComponent<T>() : nullptr;
  }

  // A press and release at one screen point, one frame each, through the real input path.
  void Tap(engine::Vector2 p) { Tap(p, p); }
  void Tap(engine::Vector2 down, engine::Vector2 up) {
    engine::Input::Feed(engine::PointerEventType::Down, down);
    Frame();
    engine::Input::Feed(engine::PointerEventType::Move, up);
    Frame();
    engine::Input::Feed(engine::PointerEventType::Up, up);
    Frame();
  }
  void MoveTo(engine::Vector2 p) {
    engine::Input::Feed(engine::PointerEventType::Move, p);
    Frame();
  }
};

// Total area of the triangles in batches, in square pixels.
inline float Area(const std::vector<engine::OverlayBatch>& batches) {
  float a = 0;
  for (const auto& b : batches)
    for (std::size_t i = 0; i + 2 < b.indices.size(); i += 3) {
      const auto& p0 = b.vertices[b.indices[i]].position;
      const auto& p1 = b.vertices[b.indices[i + 1]].position;
      const auto& p2 = b.vertices[b.indices[i + 2]].position;
      a += std::abs((p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y)) * 0.5f;
    }
  return a;
}

}  // namespace ui_testing
