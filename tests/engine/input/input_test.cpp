// Pointer input: per-frame states of the primary pointer, and scripts and live events (fed by the
// window during the frame start) producing exactly the same states.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "support/engine_fixture.h"

namespace {

using engine::Input;
using engine::PointerEventType;
using engine::ScriptedPointerEvent;
using engine::TouchPhase;
using engine::Vector2;

// Samples the pointer once per frame through the static Input queries and compares the samples
// with those of another run or with fixed expectations. Events reach Input along two paths: a
// parsed script handed to the engine, or Input::Feed calls made while a frame begins. Run steps
// the fixture's engine and collects one State per frame, so index i holds frame i + 1 when it
// starts on a fresh engine. The last test covers the parser alone, which reports failure through
// an optional message and success through an empty one.
struct State {
  bool held, down, up;
  Vector2 position;
  int touches;
  TouchPhase phase;
  Vector2 delta;
  // Compares phase and delta even when no touch exists, so Read must give them fixed values in
  // that case.
  bool operator==(const State&) const = default;
};

State Read() {
  State s{Input::GetMouseButton(0), Input::GetMouseButtonDown(0), Input::GetMouseButtonUp(0),
          Vector2(Input::mousePosition()), Input::touchCount(), TouchPhase::Canceled, Vector2(0)};
  // GetTouch(0) is asked only when a touch exists; otherwise phase stays Canceled and delta zero,
  // which keeps idle frames equal between runs.
  if (s.touches) {
    const engine::Touch t = Input::GetTouch(0);
    s.phase = t.phase;
    s.delta = t.deltaPosition;
  }
  return s;
}

// Stands in for the window: feeds its events during BeginFrame, before the input subsystem runs.
class FakeWindow : public engine::Subsystem {
 public:
  explicit FakeWindow(std::vector<ScriptedPointerEvent> events) : events_(std::move(events)) {}
  void BeginFrame() override {
    // The whole list is scanned every frame, so events sharing a frame are fed in list order: both
    // moves of frame 4, then in frame 8 the down before the up. An event without a frame number is
    // never fed.
    for (const auto& e : events_)
      if (e.frame && *e.frame == engine::Time::frameCount()) Input::Feed(e.type, e.position);
  }

 private:
  std::vector<ScriptedPointerEvent> events_;
};

class InputTest : public testing_support::EngineTest {
 protected:
  // Reads after Frame() returns, so a state includes whatever was fed during that frame's start.
  std::vector<State> Run(int frames) {
    std::vector<State> out;
    for (int i = 0; i < frames; ++i) {
      Frame();
      out.push_back(Read());
    }
    return out;
  }
};

// Covers a gap after the press (frame 3), two moves in one frame, a release without movement, and
// a press and release within frame 8.
const char* kDrag = R"([
  {"frame": 2, "type": "down", "x": 100, "y": 200},
  {"frame": 4, "type": "move", "x": 110, "y": 205},
  {"frame": 4, "type": "move", "x": 130, "y": 215},
  {"frame": 6, "type": "up",   "x": 130, "y": 215},
  {"frame": 8, "type": "down", "x": 50,  "y": 60},
  {"frame": 8, "type": "up",   "x": 50,  "y": 60}
])";

TEST_F(InputTest, ScriptAndLiveEventsGiveTheSameStates) {
  std::vector<ScriptedPointerEvent> events;
  ASSERT_FALSE(engine::ParseInputScript(kDrag, events));

  engine::SetInputScript(engine(), events);
  const std::vector<State> scripted = Run(10);

  // The second run needs a fresh engine: the frame count starts over, so FakeWindow matches the
  // same frame numbers, and no script is left to add events.
  TearDownEngineKeepingData();
  // Must be added before InstallInput, so that its feeds come before the input subsystem's turn in
  // the same frame; later ones would show a frame late.
  engine().AddSubsystem(std::make_unique<FakeWindow>(events));
  engine::InstallInput(engine());
  const std::vector<State> live = Run(10);
  ASSERT_EQ(scripted.size(), live.size());
  for (std::size_t i = 0; i < live.size(); ++i) EXPECT_TRUE(scripted[i] == live[i]) << "frame " << i + 1;

  // What a frame shows, as a player's finger produces it.
  const State& pressed = scripted[1];  // frame 2
  EXPECT_TRUE(pressed.down && pressed.held && !pressed.up);
  EXPECT_EQ(pressed.phase, TouchPhase::Began);
  EXPECT_EQ(pressed.position, Vector2(100, 200));
  EXPECT_EQ(scripted[2].phase, TouchPhase::Stationary);
  EXPECT_FALSE(scripted[2].down) << "down lasts one frame";
  EXPECT_EQ(scripted[3].phase, TouchPhase::Moved);
  // From (100, 200) through (110, 205) to (130, 215): 10 + 20 and 5 + 10.
  EXPECT_EQ(scripted[3].delta, Vector2(30, 15)) << "two moves in a frame add up";
  const State& released = scripted[5];  // frame 6
  EXPECT_TRUE(released.up && !released.held);
  // The touch is still counted in the frame it ends, so callers can see Ended; it is gone in frame
  // 7.
  EXPECT_EQ(released.touches, 1);
  EXPECT_EQ(released.phase, TouchPhase::Ended);
  EXPECT_EQ(scripted[6].touches, 0);
  const State& tap = scripted[7];  // down and up in one frame: both edges seen
  EXPECT_TRUE(tap.down && tap.up && !tap.held);
  EXPECT_EQ(tap.phase, TouchPhase::Ended);
}

TEST_F(InputTest, TimedEventsAndFeedsBetweenFrames) {
  // Time-based events fall in the first frame whose clock reached them, in file order.
  std::vector<ScriptedPointerEvent> events;
  // The second event is due first, in frame 1, but stands behind one due at 0.05 s, which tells
  // file order apart from sorting by due time.
  ASSERT_FALSE(engine::ParseInputScript(R"([{"time": 0.05, "type": "down", "x": 1, "y": 2},
                                           {"frame": 1, "type": "up", "x": 1, "y": 2}])", events));
  engine::SetInputScript(engine(), events);
  const auto states = Run(4);
  EXPECT_TRUE(states[2].down) << "0.05 s is reached in frame 3 at 1/60 s per frame";
  EXPECT_FALSE(states[1].up) << "the overdue up waits for the down before it";
  EXPECT_TRUE(states[2].up) << "and then follows it in the same frame";

  // Without any input subsystem, a fed event still shows from the next frame on.
  TearDownEngineKeepingData();
  Frame();
  Input::Feed(PointerEventType::Down, {5, 6});
  EXPECT_FALSE(Input::GetMouseButton(0)) << "not in the frame it was fed";
  Frame();
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  Frame();
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  // No up was fed, so the button stays held after its down edge has passed.
  EXPECT_TRUE(Input::GetMouseButton(0));
}

TEST_F(InputTest, BadScriptsAreRefusedWithAReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "not valid JSON"},
      {R"({"frame": 1})", "JSON list"},
      {R"([{"type": "down", "x": 1, "y": 1}])", "exactly one of"},
      {R"([{"frame": 1, "time": 2, "type": "down", "x": 1, "y": 1}])", "exactly one of"},
      {R"([{"frame": -1, "type": "down", "x": 1, "y": 1}])", "whole number"},
      {R"([{"frame": 1.5, "type": "down", "x": 1, "y": 1}])", "whole number"},
      {R"([{"time": -0.1, "type": "down", "x": 1, "y": 1}])", "\"time\""},
      {R"([{"frame": 1, "type": "tap", "x": 1, "y": 1}])", "\"tap\""},
      {R"([{"frame": 1, "type": "down", "x": "1", "y": 1}])", "\"x\""},
      {R"([{"frame": 1, "type": "down", "x": 1}])", "\"y\""},
  };
  for (const auto& [text, reason] : cases) {
    // Starts with one element, so the emptiness check below proves that a failed parse clears the
    // caller's list.
    std::vector<ScriptedPointerEvent> out{ScriptedPointerEvent{}};
    auto error = engine::ParseInputScript(text, out);
    // Stops here without a message, since the next line dereferences it.
    ASSERT_TRUE(error) << text;
    EXPECT_NE(error->find(reason), std::string::npos) << text << " -> " << *error;
    EXPECT_TRUE(out.empty()) << "nothing half-parsed is kept";
  }
  // An unreadable path is reported the same way as a bad script, by a returned message.
  EXPECT_TRUE(engine::LoadInputScript(engine(), (dataDir() / "missing.json").string()));
}

}  // namespace
