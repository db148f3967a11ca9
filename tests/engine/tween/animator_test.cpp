// The animator: triggers start states, clips move properties on game or real time at the
// animator's speed, events fire once at their frame, and a repeated trigger is absorbed.
#include <gtest/gtest.h>

#include "engine/tween/animator.h"
#include "engine/ui/ui.h"
#include "support/engine_fixture.h"

namespace {

// Builds a small state machine in code, steps it frame by frame and checks the current state, the
// properties the clips write and the events they fire. Four clips are registered as resources and
// joined by a controller, which drives an object holding a CanvasGroup, a probe component and a
// child. Curves write the group's alpha or the child's scale, while the "Done" event reaches the
// probe, which counts it and notes the state at that moment. Tests steer the animator with
// triggers, its speed, the time scale or a direct Play.
class EventProbe : public engine::Behaviour {
  ENGINE_OBJECT(EventProbe)
 public:
  int calls = 0;
  std::string lastState;
  void Done() {
    ++calls;
    if (auto* a = GetComponent<engine::Animator>()) lastState = a->currentState();
  }
};

engine::AnimationClip* AddClip(const std::string& path, float length, bool unscaled, engine::AnimationCurveBinding curve,
                               std::vector<engine::AnimationEvent> events = {}) {
  auto clip = std::make_unique<engine::AnimationClip>();
  clip->length = length;
  clip->unscaledTime = unscaled;
  clip->curves.push_back(std::move(curve));
  clip->events = std::move(events);
  // Taken before the move empties `clip`. The controller's states use this raw pointer while
  // Resources holds the object.
  auto* raw = clip.get();
  engine::Resources::Add(path, std::move(clip));
  return raw;
}

class AnimatorTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The clip event refers to its handler by the string "Done", so the name is bound to the
    // method before any clip plays.
    engine::ui::RegisterAction<EventProbe>("Done", &EventProbe::Done);
    engine::AnimationCurveBinding alpha{"", "CanvasGroup", "alpha", {{0, 0}, {1, 1}}};
    // Alpha rises from 0 to 1 over one second of real time, and the event sits at 1 s, exactly on
    // the clip's end. That makes it the edge case for firing once.
    auto* out = AddClip("test/FadeOut", 1, true, alpha, {{1, "Done", ""}});
    engine::AnimationCurveBinding down{"", "CanvasGroup", "alpha", {{0, 1}, {1, 0}}};
    auto* in = AddClip("test/FadeIn", 1, false, down);
    engine::AnimationCurveBinding hold{"", "CanvasGroup", "alpha", {{0, 0}}};
    // A zero-length clip with a single key: Idle just holds alpha at 0.
    auto* idle = AddClip("test/Idle", 0, false, hold);
    engine::AnimationCurveBinding grow{"Child", "Transform", "scale", {{0, 1}, {0.5f, 2}}};
    auto* pulse = AddClip("test/Pulse", 0.5f, false, grow);
    pulse->loop = true;
    auto controller = std::make_unique<engine::AnimatorController>();
    controller->defaultState = "Idle";
    controller->states = {{"Idle", idle, 1}, {"FadeOut", out, 1}, {"FadeIn", in, 1}, {"Pulse", pulse, 1}};
    // Each entry reads from, to, trigger. The empty trigger lets FadeIn go back to Idle at its end
    // without a request, "Any" accepts Pulse from whatever state is current, and the FadeOut
    // self-entry gives a repeated trigger something to match.
    controller->transitions = {{"Idle", "FadeOut", "FadeOut"}, {"FadeOut", "FadeOut", "FadeOut"},
                               {"FadeOut", "FadeIn", "FadeIn"}, {"FadeIn", "FadeOut", "FadeOut"},
                               {"FadeIn", "Idle", ""},          {"Any", "Pulse", "Pulse"}};
    controller_ = controller.get();
    engine::Resources::Add("test/Fader", std::move(controller));
    go = engine::GameObject::Create("Fader");
    engine::GameObject::Create("Child")->transform()->SetParent(go->transform());
    group = go->AddComponent<engine::ui::CanvasGroup>();
    probe = go->AddComponent<EventProbe>();
    animator = go->AddComponent<engine::Animator>();
    animator->runtimeAnimatorController = controller_;
  }
  engine::AnimatorController* controller_ = nullptr;
  engine::GameObject* go = nullptr;
  engine::ui::CanvasGroup* group = nullptr;
  EventProbe* probe = nullptr;
  engine::Animator* animator = nullptr;
};

TEST_F(AnimatorTest, TriggerPlaysTheClipAtItsSpeedAndFiresTheEndEventOnce) {
  animator->speed = 2;
  Frame(0.1);
  EXPECT_EQ(animator->currentState(), "Idle");
  EXPECT_FLOAT_EQ(group->alpha(), 0);
  animator->SetTrigger("FadeOut");
  Frames(3, 0.1);  // 0.6 s of clip time at speed 2
  EXPECT_EQ(animator->currentState(), "FadeOut");
  EXPECT_NEAR(group->alpha(), 0.6f, 1e-4);
  EXPECT_EQ(probe->calls, 0);
  Frames(2, 0.1);
  EXPECT_FLOAT_EQ(group->alpha(), 1) << "the clip reached its end";
  EXPECT_EQ(probe->calls, 1);
  EXPECT_EQ(probe->lastState, "FadeOut");
  Frames(10, 0.1);
  EXPECT_EQ(probe->calls, 1) << "a clip held at its end does not fire again";
  EXPECT_FLOAT_EQ(group->alpha(), 1);
  animator->SetTrigger("FadeIn");
  Frames(6, 0.1);  // the fade-in runs 0.5 s at speed 2, then returns to Idle by its end
  EXPECT_EQ(animator->currentState(), "Idle");
  EXPECT_FLOAT_EQ(group->alpha(), 0);
}

TEST_F(AnimatorTest, ClipsRunOnGameOrRealTimeAsTheySay) {
  engine::Time::SetTimeScale(0);
  animator->SetTrigger("FadeOut");  // real time: runs while the game is stopped
  Frames(5, 0.1);  // the transition and the first step share a frame
  EXPECT_NEAR(group->alpha(), 0.5f, 1e-4);
  // Brings the clip to 1 s of real time, where its event sits, although game time has not moved.
  Frames(5, 0.1);
  EXPECT_EQ(probe->calls, 1);
  animator->SetTrigger("FadeIn");  // game time: held by the time scale
  // The state change itself needs no game time, but the clip stays on its first key, which is
  // alpha 1.
  Frames(10, 0.1);
  EXPECT_EQ(animator->currentState(), "FadeIn");
  EXPECT_FLOAT_EQ(group->alpha(), 1);
  engine::Time::SetTimeScale(1);
  // Twelve frames cover the 1 s clip and leave two for the return to Idle.
  Frames(12, 0.1);
  EXPECT_EQ(animator->currentState(), "Idle");
}

TEST_F(AnimatorTest, ARepeatedTriggerIsAbsorbedNotReplayed) {
  animator->SetTrigger("FadeOut");
  Frames(3, 0.1);
  animator->SetTrigger("FadeOut");  // a second request while covering
  Frames(10, 0.1);
  EXPECT_EQ(probe->calls, 1);
  // The trigger has to be used up by now. If it stayed set, the FadeIn-to-FadeOut transition would
  // pick it up later and start another fade.
  EXPECT_FALSE(animator->IsTriggerSet("FadeOut"));
  animator->SetTrigger("FadeIn");
  Frames(15, 0.1);
  EXPECT_EQ(animator->currentState(), "Idle") << "no second fade-out from a left-over trigger";
  EXPECT_EQ(probe->calls, 1);
}

TEST_F(AnimatorTest, LoopingScaleCurveOnAChildAndBadNamesAreSkipped) {
  animator->SetTrigger("Pulse");  // from any state
  Frames(2, 0.125);
  auto* child = go->transform()->Find("Child");
  // The clip is 0.25 s in, halfway between scale 1 at 0 s and scale 2 at 0.5 s.
  EXPECT_NEAR(child->localScale().x, 1.5f, 1e-4);
  Frames(3, 0.125);  // 0.625 s: wrapped to 0.125 s
  // 0.125 s is a quarter of the 0.5 s rise, so the scale is 1 + 0.25. Without the wrap it would be
  // held at 2.
  EXPECT_NEAR(child->localScale().y, 1.25f, 1e-4);
  animator->Play("NoSuchState");
  // An unknown state name must leave the running state as it was.
  EXPECT_EQ(animator->currentState(), "Pulse");
}

}  // namespace
