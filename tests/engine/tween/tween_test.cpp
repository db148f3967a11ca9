// Tweens: timing on game and real time, loops and sequences, kill by target, destroyed targets,
// transform moves and jumps, and the text reveal.
#include <gtest/gtest.h>

#include "engine/tween/detail/tween_local.h"
#include "engine/tween/tween.h"
#include "support/engine_fixture.h"

namespace {

using engine::Ease;
using engine::Tweens;
using engine::Vector3;

// Steps the engine by known frame lengths and compares tweened values, callback counts and
// callback order with figures worked out by hand. Tweens come from the Tweens factory, are set up
// through chained calls and move only when a test runs frames, which last 1/60 s unless a length
// is given. The tween system has to be installed before the first tween is made, so SetUp does
// that and then creates the shared target. Many callbacks write to locals of the test, so a tween
// must have ended before those locals go out of scope.
class TweenTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::InstallTweens(engine());
    go = engine::GameObject::Create("Target");
    t = go->transform();
  }
  void TearDown() override {
    // The time scale is set through a static call and a test leaves it at 2. Resetting it here
    // also works when a failed ASSERT ends a test early.
    engine::Time::SetTimeScale(1);
    EngineTest::TearDown();
  }
  // A linear float tween on a plain value, owned by `owner`.
  engine::TweenPtr FloatTween(engine::Object* owner, float& value, float to, float duration) {
    // Getter and setter both hold a reference to the caller's variable, which must outlive the
    // tween. `owner` is only the handle used for killing by target and for noticing a destroyed
    // target.
    return Tweens::To(owner, [&value] { return value; }, [&value](const float& v) { value = v; }, to, duration)
        ->SetEase(Ease::Linear);
  }
  engine::GameObject* go = nullptr;
  engine::Transform* t = nullptr;
};

TEST_F(TweenTest, GameTimeTweensHoldAtTimeScaleZeroAndRealTimeTweensDoNot) {
  float game = 0, real = 0;
  int gameDone = 0, realDone = 0;
  FloatTween(go, game, 1, 1)->OnComplete([&] { ++gameDone; });
  FloatTween(go, real, 1, 1)->SetUpdate(true)->OnComplete([&] { ++realDone; });
  engine::Time::SetTimeScale(0);
  Frames(30);
  EXPECT_EQ(game, 0.0f);
  EXPECT_NEAR(real, 0.5f, 1e-5f);
  Frames(30);
  EXPECT_EQ(game, 0.0f);
  EXPECT_EQ(real, 1.0f);
  EXPECT_EQ(realDone, 1);
  engine::Time::SetTimeScale(2);  // game time now runs twice as fast
  // At scale 2 a frame adds 1/30 s of game time, so the 1 s tween needs 30 frames: still open
  // after 29, done on the next.
  Frames(29);
  EXPECT_EQ(gameDone, 0);
  Frame();
  EXPECT_EQ(game, 1.0f);
  EXPECT_EQ(gameDone, 1);
  Frames(10);
  EXPECT_EQ(gameDone, 1) << "completion fires once";
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, DelaysAndLoopsDecideWhenATweenCompletesAndWhereItEnds) {
  // Frames of 1/60 s after the creating frame until OnComplete, and the value left behind.
  struct Case {
    float duration, delay;
    int loops;
    engine::LoopType type;
    int frames;
    float endValue;
  } cases[] = {
      {1, 0, 1, engine::LoopType::Restart, 60, 1},
      {0.5f, 0.25f, 2, engine::LoopType::Restart, 75, 1},
      {0.5f, 0, 2, engine::LoopType::Yoyo, 60, 0},  // there and back
      {0.5f, 0, 3, engine::LoopType::Yoyo, 90, 1},
      {0, 0, 1, engine::LoopType::Restart, 1, 1},  // zero length: done on its first step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration << " s, delay " << c.delay << ", " << c.loops << " loops");
    float v = 0;
    int completed = -1, steps = 0;
    FloatTween(go, v, 1, c.duration)->SetDelay(c.delay)->SetLoops(c.loops, c.type)->OnStepComplete([&] {
      ++steps;
    })->OnComplete([&] { completed = engine::Time::frameCount(); });
    const int created = engine::Time::frameCount();
    // Outlasts the longest case, 90 frames, so the tween no longer refers to `v` when the loop
    // body ends.
    Frames(200);
    // The delay counts once, not per loop: 0.25 + 2 x 0.5 = 1.25 s is 75 frames, where a delay
    // before each loop would give 1.5 s, or 90 frames.
    EXPECT_EQ(completed - created, c.frames);
    // The zero-length tween also reports one step.
    EXPECT_EQ(steps, c.loops);
    // Yoyo ends where its last leg ends: two legs come back to 0, three finish at 1.
    EXPECT_EQ(v, c.endValue);
  }
}

TEST_F(TweenTest, EndlessLoopsRestartFromTheStartValue) {
  // A relative move by +1 looped: restart means back to the start each second, not drifting.
  t->SetPosition({0, 0, 0});
  int laps = 0;
  auto tw = Tweens::MoveY(t, 1, 1)->SetRelative()->SetEase(Ease::Linear)->SetLoops(-1)->OnStepComplete([&] { ++laps; });
  Frames(150);  // 2.5 s
  // Two full laps and half of the third. If each lap started from where the last one ended, y
  // would be 2.5.
  EXPECT_NEAR(t->position().y, 0.5f, 1e-4f);
  EXPECT_EQ(laps, 2);
  EXPECT_TRUE(tw->IsActive());
  // An endless tween does not finish by itself, and its callback refers to the local `laps`.
  tw->Kill();
  Frames(5);
  EXPECT_NEAR(t->position().y, 0.5f, 1e-4f) << "a killed tween stays where it was";
}

TEST_F(TweenTest, ALoopingSequenceRestartsFromItsBeginningEveryLoop) {
  // The tutorial hand: shrink, move down, grow back (while the line fades), move up; endless.
  auto* line = engine::GameObject::Create("Line");
  float alpha = 1;
  int lineStarts = 0, fades = 0;
  t->SetLocalPosition({5, 10, 0});
  auto seq = Tweens::NewSequence();
  seq->Append(Tweens::Scale(t, 0.8f, 0.6f)->OnComplete([&] { ++lineStarts; }))
      ->Append(Tweens::LocalMoveY(t, -3, 1)->SetRelative()->SetEase(Ease::OutSine))
      ->Append(Tweens::Scale(t, 1, 0.6f))
      ->Join(FloatTween(line, alpha, 0, 0.6f)->OnComplete([&] {
        ++fades;
        alpha = 1;
      }))
      ->Append(Tweens::LocalMoveY(t, 3, 1)->SetRelative()->SetEase(Ease::OutSine))
      ->SetLoops(-1);
  // 0.6 + 1 + 0.6 + 1. The joined fade runs alongside the grow step and adds no time.
  EXPECT_FLOAT_EQ(seq->Duration(), 3.2f);
  EXPECT_EQ(Tweens::ActiveCount(), 1) << "children run inside the sequence, not on their own";

  Frames(66);  // 1.1 s: halfway down
  // The shrink takes 0.6 s, which leaves 0.5 s of the move. OutSine is then at about 0.71, so y is
  // near 10 - 2.12 = 7.88, inside both bounds; a linear move would only have reached 8.5.
  EXPECT_LT(t->localPosition().y, 10 - 1.5f);
  EXPECT_GT(t->localPosition().y, 7);
  EXPECT_FLOAT_EQ(t->localScale().x, 0.8f);

  // One loop is 3.2 s, or 192 frames, and 66 of them have already run.
  Frames(192 * 10 - 66);  // ten whole loops
  EXPECT_NEAR(t->localPosition().y, 10, 1e-3f) << "back where it started, no drift";
  EXPECT_NEAR(t->localScale().x, 1, 1e-3f);
  EXPECT_EQ(lineStarts, 10);
  EXPECT_EQ(fades, 10);

  Frames(18);  // 0.3 s into loop 11: shrinking again from 1, not holding the last state
  EXPECT_LT(t->localScale().x, 1);
  EXPECT_GT(t->localScale().x, 0.8f);
  EXPECT_EQ(lineStarts, 10);
  // Reaches 0.6 s into the loop, where the shrink step ends and its callback is due.
  Frames(18);
  EXPECT_EQ(lineStarts, 11) << "child callbacks fire again each loop";
}

TEST_F(TweenTest, SequenceCallbacksAndJoinsRunInOrderWhenLongFramesCrossSeveral) {
  std::vector<std::string> order;
  float a = 0, b = 0;
  auto seq = Tweens::NewSequence();
  // The callback sits at 0 s. `a` and the joined `b` start together and end at 0.5 s and 0.25 s,
  // and the interval then puts "end" at 1 s.
  seq->AppendCallback([&] { order.push_back("start"); })
      ->Append(FloatTween(go, a, 1, 0.5f)->OnComplete([&] { order.push_back("a"); }))
      ->Join(FloatTween(go, b, 1, 0.25f)->OnComplete([&] { order.push_back("b"); }))
      ->AppendInterval(0.5f)
      ->AppendCallback([&] { order.push_back("end"); });
  seq->OnComplete([&] { order.push_back("sequence"); });
  EXPECT_FLOAT_EQ(seq->Duration(), 1.0f);
  // One frame crosses both the callback at 0 s and the end of `b` at 0.25 s, while `a` gets to 0.3
  // / 0.5 = 0.6.
  Frame(0.3);
  EXPECT_EQ(b, 1.0f);
  EXPECT_NEAR(a, 0.6f, 1e-5f);
  Frame(0.7);  // one long frame (0.33 s once maximumDelta caps it) past the longer joined tween
  // `b` comes before `a` although it was added later, because callbacks follow the time at which
  // they fall due. The clock is at about 0.63 s, so "end" must not have run yet.
  EXPECT_EQ(order, (std::vector<std::string>{"start", "b", "a"}));
  // Both frames are capped too: the first only gets to about 0.97 s, so the second is needed to
  // pass 1 s. The sequence reports its own completion after its last callback.
  Frames(2, 0.7);
  EXPECT_EQ(order, (std::vector<std::string>{"start", "b", "a", "end", "sequence"}));
}

TEST_F(TweenTest, KillByTargetEndsOnlyThatTargetsTweens) {
  auto* other = engine::GameObject::Create("Other");
  float a1 = 0, a2 = 0, b = 0, inSeq = 0;
  int completions = 0;
  auto count = [&] { ++completions; };
  FloatTween(go, a1, 1, 1)->OnComplete(count);
  FloatTween(go, a2, 1, 1)->OnComplete(count);
  FloatTween(other, b, 1, 1)->OnComplete(count);
  auto seq = Tweens::NewSequence();
  // This callback belongs to the sequence and not to `go`, so it still runs after the kill has
  // taken the child away.
  seq->Append(FloatTween(go, inSeq, 1, 1))->AppendCallback(count);
  Frames(30);
  EXPECT_EQ(Tweens::Kill(go), 3) << "two tweens and the sequence's child";
  const float held = a1;
  Frames(60);
  EXPECT_EQ(a1, held);
  EXPECT_EQ(a2, held);
  EXPECT_LT(inSeq, 1.0f);
  EXPECT_EQ(b, 1.0f) << "the other target's tween ran on";
  EXPECT_EQ(completions, 2) << "the other tween and the sequence's callback; killed ones never complete";
  // Killed tweens are gone for good and are not counted again.
  EXPECT_EQ(Tweens::Kill(go), 0);

  // Killing with completion jumps to the end and reports it.
  float c = 0;
  bool done = false;
  FloatTween(go, c, 4, 1)->OnComplete([&] { done = true; });
  // One frame moves `c` only to a small part of 4, so the exact 4 below can come only from the
  // completing kill.
  Frame();
  EXPECT_EQ(Tweens::Kill(go, /*complete=*/true), 1);
  EXPECT_EQ(c, 4.0f);
  EXPECT_TRUE(done);
}

TEST_F(TweenTest, ADestroyedTargetEndsItsTweensWithoutBeingTouched) {
  auto* doomed = engine::GameObject::Create("Doomed");
  // Parented to `doomed`, so destroying that one object ends the targets of all three animations.
  auto* child = engine::GameObject::Create("Child", doomed->transform());
  bool completed = false, laterStep = false;
  Tweens::Scale(doomed->transform(), 3, 1)->OnComplete([&] { completed = true; });
  Tweens::Jump(child->transform(), {0, 0, 5}, 1, 2, 1);
  auto seq = Tweens::NewSequence();
  seq->Append(Tweens::Move(child->transform(), {1, 1, 1}, 0.5f))->AppendCallback([&] { laterStep = true; });
  // About 0.17 s, which leaves the scale, the jump and the move all unfinished when their targets
  // go.
  Frames(10);
  engine::Destroy(doomed);
  Frames(60);  // under AddressSanitizer any write into the freed transforms would stop here
  EXPECT_FALSE(completed);
  EXPECT_TRUE(laterStep) << "a sequence outlives one dead child and still runs its later steps";
  EXPECT_EQ(Tweens::ActiveCount(), 0);

  // A linked owner dying ends a tween whose callback would use it.
  auto* owner = engine::GameObject::Create("Owner");
  float v = 0;
  bool ran = false;
  // The tween's target `go` stays alive, so only the link to `owner` can end it.
  FloatTween(go, v, 1, 0.5f)->SetLink(owner)->OnComplete([&] { ran = true; });
  Frame();
  engine::Destroy(owner);
  Frames(60);
  EXPECT_FALSE(ran);
}

TEST_F(TweenTest, MovesWorkInWorldOrParentAxesAndRelativeToTheStart) {
  auto* parent = engine::GameObject::Create("Parent");
  parent->transform()->SetLocalRotation(engine::EulerDegrees({0, 0, 90}));  // parent's +y is world -x
  t->SetParent(parent->transform(), false);
  t->SetLocalPosition({0, 0, 0});
  struct Case {
    const char* name;
    // A function rather than a tween, so each move is created at its turn. Four tweens made up
    // front would all pull on the same transform at once.
    std::function<engine::TweenPtr()> make;
    Vector3 world;
  } cases[] = {
      {"absolute world", [&] { return Tweens::Move(t, {1, 2, 3}, 0.5f); }, {1, 2, 3}},
      {"world y relative", [&] { return Tweens::MoveY(t, -2, 0.5f)->SetRelative(); }, {1, 0, 3}},
      {"local y relative", [&] { return Tweens::LocalMoveY(t, 2, 0.5f)->SetRelative(); }, {-1, 0, 3}},
      {"local absolute", [&] { return Tweens::LocalMove(t, {0, 0, 0}, 0.5f); }, {0, 0, 0}},
  };
  // The cases build on each other, as a relative move starts where the previous case ended. From
  // {1, 2, 3}, world y -2 gives {1, 0, 3}; local y +2 then goes along world -x and gives {-1, 0,
  // 3}.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // The moves take 30 frames; one more is margin.
    Frames(31);
    EXPECT_NEAR(t->position().x, c.world.x, 1e-4f);
    EXPECT_NEAR(t->position().y, c.world.y, 1e-4f);
    EXPECT_NEAR(t->position().z, c.world.z, 1e-4f);
  }
}

TEST_F(TweenTest, AJumpHopsAndLandsExactlyOnItsEnd) {
  for (int jumps : {1, 3}) {
    SCOPED_TRACE(jumps);
    t->SetPosition({0, 0, 0});
    const Vector3 end{2, 0, 0};
    Tweens::Jump(t, end, 0.5f, jumps, 0.6f)->SetEase(Ease::Linear);
    float highest = 0;
    int landings = 0;
    bool up = false;
    // 36 frames are the full 0.6 s of the jump, whatever the number of hops.
    for (int i = 0; i < 36; ++i) {
      Frame();
      const float y = t->position().y;
      highest = std::max(highest, y);
      // A landing counts only after the target has been clearly above the ground, so the start at
      // y = 0 and several low frames in a row are not counted as extra landings.
      if (y > 0.05f) up = true;
      if (up && y < 0.05f) {
        ++landings;
        up = false;
      }
    }
    // Compared exactly, with no tolerance: the last step must set the end value and not a rounded
    // sum.
    EXPECT_EQ(t->position(), end);
    // Height is sampled once a frame, so the true peak may fall between two samples.
    EXPECT_NEAR(highest, 0.5f, 0.02f);
    EXPECT_EQ(landings, jumps);
  }
  // A cup's hit jump: in place, 0.1 high, once, 0.3 s.
  t->SetPosition({4, 1, 2});
  bool done = false;
  Tweens::Jump(t, t->position(), 0.1f, 1, 0.3f)->OnComplete([&] { done = true; });
  // Half of the jump's 18 frames, so the target is in the air; the other nine bring it back down.
  Frames(9);
  EXPECT_GT(t->position().y, 1.0f);
  Frames(9);
  EXPECT_TRUE(done);
  EXPECT_EQ(t->position(), Vector3(4, 1, 2));
}

// Walks the string letter by letter and checks byte structure, which is enough to catch a letter
// cut in half. The high bits of the first byte give the length. For "ö", bytes C3 B6, C3 >> 5 is
// 6, so two bytes are expected, and B6 >> 6 is 2, which marks a continuation byte.
bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Length 0 means the byte cannot start a letter, and it must be refused here because `i += n`
    // would never advance. The size check keeps the inner loop inside the string.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

TEST_F(TweenTest, TextRevealEndsOnExactlyTheTargetText) {
  struct Case {
    const char* name;
    std::string start, end;
    bool rich;
    engine::ScrambleMode scramble;
    std::string midway;  // at half time with a linear ease; "" when scrambled (checked by rule)
  } cases[] = {
      {"scrambled upper case", "", "ACCURACY 80%", true, engine::ScrambleMode::Uppercase, ""},
      {"over an old text", "Hello World", "Bye!", false, engine::ScrambleMode::None, "Byllo World"},
      {"rich tags appear whole", "", "<color=#FF0000>Go</color>!!", true, engine::ScrambleMode::None,
       "<color=#FF0000>Go</color>"},
      {"rich off: tags are letters", "", "<b>x</b>", false, engine::ScrambleMode::None, "<b>x"},
      {"multi-byte letters", "", "Größe ünd", true, engine::ScrambleMode::Custom, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.start;
    bool done = false;
    Tweens::Text(go, [&] { return text; }, [&](const std::string& s) { text = s; }, c.end, 1, c.rich, c.scramble,
                 "äöü")
        ->SetEase(Ease::Linear)
        ->OnComplete([&] { done = true; });
    Frames(31);  // 0.5 s of movement (the first frame only starts it... and moves it by its delta)
    if (!c.midway.empty()) {
      // Just past half way, two of the four letters of "Bye!" cover the start of "Hello World". In
      // the rich case "Go" is two of four visible letters and brings its tags along, while with
      // rich off "<b>x" is four of eight plain letters.
      EXPECT_EQ(text, c.midway);
    } else {
      EXPECT_TRUE(ValidUtf8(text)) << text;
      // Counted in letters, not bytes: "Größe ünd" has 9 letters in 12 bytes, and two-byte
      // scramble letters may stand in for one-byte ones.
      EXPECT_EQ(engine::detail::SplitCodePoints(text).size(), engine::detail::SplitCodePoints(c.end).size())
          << "scrambling keeps the final length: " << text;
      EXPECT_NE(text, c.end);
    }
    for (int i = 0; i < 30; ++i) {
      EXPECT_TRUE(ValidUtf8(text)) << text;
      if (c.rich) {
        // Equal counts mean that no frame shows a tag cut in the middle.
        EXPECT_EQ(std::count(text.begin(), text.end(), '<'), std::count(text.begin(), text.end(), '>'));
      }
      Frame();
    }
    EXPECT_TRUE(done);
    // Writing "Bye!" over the old text alone would leave "Bye!o World", so the finished reveal
    // must also drop the old tail.
    EXPECT_EQ(text, c.end);
  }
}

TEST_F(TweenTest, ScrambledRevealsRepeatForTheSameRun) {
  auto run = [this] {
    std::string text;
    std::vector<std::string> frames;
    Tweens::Text(go, [&] { return text; }, [&](const std::string& s) { text = s; }, "ACCURACY 88%", 1.25f, true,
                 engine::ScrambleMode::Uppercase);
    // The reveal takes 75 frames. Running 80 finishes it before `text`, which it refers to, goes
    // out of scope.
    for (int i = 0; i < 80; ++i) {
      Frame();
      frames.push_back(text);
    }
    return frames;
  };
  const auto first = run();
  // The second run needs an engine with no state left from the first, so the tweens are installed
  // and the target is created again.
  TearDownEngineKeepingData();
  engine::InstallTweens(engine());
  go = engine::GameObject::Create("Target");
  EXPECT_EQ(run(), first) << "headless runs must repeat frame for frame";
  EXPECT_EQ(first.back(), "ACCURACY 88%");
}

TEST(TweenEaseTest, CurvesStartAtZeroAndEndAtOne) {
  // Relies on the enumerators running from 0 without gaps; an ease placed after InOutBounce would
  // not be reached.
  for (int e = 0; e <= static_cast<int>(Ease::InOutBounce); ++e) {
    SCOPED_TRACE(e);
    EXPECT_NEAR(engine::Evaluate(static_cast<Ease>(e), 0), 0, 1e-4f);
    EXPECT_NEAR(engine::Evaluate(static_cast<Ease>(e), 1), 1, 1e-4f);
  }
  // The end points are the same for each curve, so a midpoint is checked as well: about 0.707,
  // where a linear ease would give 0.5.
  EXPECT_NEAR(engine::Evaluate(Ease::OutSine, 0.5f), std::sin(3.14159265f / 4), 1e-5f);
}

}  // namespace
