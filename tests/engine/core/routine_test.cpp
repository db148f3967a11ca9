// Routines: game-time and real-time waits under the time scale, predicates, nesting, and the rule
// that a routine never outlives its behaviour or its object's activity.
#include "support/engine_fixture.h"

namespace {

// The routines leave their traces in plain fields or through a pointer from the caller, so
// progress can be checked from outside between frames.
class Runner : public engine::Behaviour {
  ENGINE_OBJECT(Runner)
 public:
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
  // Negative means no routine has finished yet. Real time counts up from zero, so no finish time
  // can be mistaken for it.
  double finishedAt = -1;
  int steps = 0;

  engine::Routine WaitReal(float s) {
    co_await engine::WaitForSecondsRealtime(s);
    finishedAt = engine::Time::realtimeSinceStartupAsDouble();
  }
  engine::Routine WaitGame(float s) {
    co_await engine::WaitForSeconds(s);
    finishedAt = engine::Time::realtimeSinceStartupAsDouble();
  }
  // Never ends by itself. StartRoutine runs the body at once up to its first co_await, so steps is
  // 1 before any frame passes and n + 1 after n frames.
  engine::Routine Count() {
    for (;;) {
      ++steps;
      co_await engine::NextFrame();
    }
  }
  // Inner runs as a routine of its own on the same Runner, and this one sleeps until it ends. The
  // flag belongs to the caller and must outlive both.
  engine::Routine Outer(bool* innerDone) {
    co_await StartRoutine(Inner(innerDone));
    finishedAt = engine::Time::realtimeSinceStartupAsDouble();
  }
  engine::Routine Inner(bool* done) {
    co_await engine::WaitForSeconds(1);
    *done = true;
  }
};

class RoutineTest : public testing_support::EngineTest {
 protected:
  Runner* MakeRunner() { return engine::GameObject::Create("R")->AddComponent<Runner>(); }
};

TEST_F(RoutineTest, RealTimeWaitIgnoresTimeScaleAndGameTimeWaitStretches) {
  Runner* real = MakeRunner();
  Runner* game = MakeRunner();
  engine::Time::SetTimeScale(0.01f);
  real->StartRoutine(real->WaitReal(20));
  game->StartRoutine(game->WaitGame(0.2f));  // 0.2 game seconds = 20 real seconds at 0.01
  // At 60 frames a second this is 1140 frames or 19 s, one second short of the wait; the 120
  // frames after it carry the clock to 21 s.
  Frames(60 * 19);
  EXPECT_LT(real->finishedAt, 0) << "not before 20 s of real time";
  Frames(60 * 2);
  EXPECT_NEAR(real->finishedAt, 20.0, 1.0 / 60 + 1e-9);
  // Game time grows by 1/6000 s a frame here, so 0.2 s takes 1200 steps. Rounding over that many
  // steps can shift the end by a frame, which the wider tolerance allows.
  EXPECT_NEAR(game->finishedAt, 20.0, 2.0 / 60 + 1e-9) << "game-time wait stretched by the time scale";
}

TEST_F(RoutineTest, EveryWaitLastsAtLeastOneFrameAndWaitUntilPolls) {
  Runner* r = MakeRunner();
  bool flag = false;
  int resumed = 0;
  // The coroutine reaches its captures through the closure object, not through a copy, so the
  // lambda needs a name that lives as long as the routine runs.
  auto body = [&]() -> engine::Routine {
    co_await engine::WaitForSeconds(0);
    ++resumed;
    co_await engine::WaitUntil([&] { return flag; });
    ++resumed;
  };
  r->StartRoutine(body());
  EXPECT_EQ(resumed, 0) << "a zero wait still yields";
  Frame();
  EXPECT_EQ(resumed, 1);
  Frames(5);
  EXPECT_EQ(resumed, 1);
  flag = true;
  Frame();
  EXPECT_EQ(resumed, 2);
}

TEST_F(RoutineTest, WaitingForAnotherRoutineResumesWhenItEnds) {
  Runner* r = MakeRunner();
  bool innerDone = false;
  r->StartRoutine(r->Outer(&innerDone));
  // 59 frames are just under the one second Inner waits. Three more make 62, enough for Inner to
  // end and for Outer to be resumed after it.
  Frames(59);
  EXPECT_FALSE(innerDone);
  Frames(3);
  EXPECT_TRUE(innerDone);
  EXPECT_GT(r->finishedAt, 0);
}

TEST_F(RoutineTest, RoutinesEndWithDeactivationDestructionAndStop) {
  struct Case {
    const char* what;
    std::function<void(Runner*, engine::RoutineHandle)> end;
  };
  const Case cases[] = {
      {"deactivated object", [](Runner* r, engine::RoutineHandle) { r->gameObject()->SetActive(false); }},
      {"destroyed object", [](Runner* r, engine::RoutineHandle) { engine::Destroy(r->gameObject()); }},
      {"StopRoutine", [](Runner* r, engine::RoutineHandle h) { r->StopRoutine(h); }},
      {"StopAllRoutines", [](Runner* r, engine::RoutineHandle) { r->StopAllRoutines(); }},
  };
  for (const Case& c : cases) {
    Runner* r = MakeRunner();
    auto h = r->StartRoutine(r->Count());
    Frames(3);
    const int before = r->steps;
    EXPECT_EQ(before, 4) << c.what;
    c.end(r, h);
    // A Ref turns false once its object is destroyed, while r would dangle. The frames that follow
    // let a destruction take effect before the branch decides whether r may still be used.
    engine::Ref<Runner> alive(r);
    Frames(3);
    if (alive) {
      EXPECT_EQ(r->steps, before) << c.what;
      EXPECT_FALSE(h.IsRunning()) << c.what;
      // Reactivating does not bring a stopped routine back.
      r->gameObject()->SetActive(true);
      Frames(2);
      EXPECT_EQ(r->steps, before) << c.what;
    } else {
      EXPECT_FALSE(h.IsRunning()) << c.what;
    }
  }
}

TEST_F(RoutineTest, RoutineOnInactiveObjectDoesNotStart) {
  Runner* r = MakeRunner();
  r->gameObject()->SetActive(false);
  engine::LogCapture log;
  auto h = r->StartRoutine(r->Count());
  EXPECT_FALSE(h.IsRunning());
  // Zero rather than one: the body is not even run up to its first co_await.
  EXPECT_EQ(r->steps, 0);
  EXPECT_TRUE(log.Contains("inactive"));
}

TEST_F(RoutineTest, AwaitsAnAsyncOperation) {
  struct Flag : engine::AsyncOperation {
    bool done = false;
    bool isDone() const override { return done; }
  };
  Runner* r = MakeRunner();
  auto op = std::make_shared<Flag>();
  bool resumed = false;
  // The shared pointer is a parameter, so the coroutine frame holds its own copy and the operation
  // stays alive while it is awaited.
  auto body = [&](std::shared_ptr<Flag> held) -> engine::Routine {
    co_await *held;
    resumed = true;
  };
  r->StartRoutine(body(op));
  Frames(3);
  EXPECT_FALSE(resumed);
  op->done = true;
  Frame();
  EXPECT_TRUE(resumed);
}

}  // namespace
