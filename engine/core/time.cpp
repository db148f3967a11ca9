/*
 * Answers time queries from the one clock the Engine holds, keeping no copy of its own. While the
 * clock is in a fixed step, time() and deltaTime() switch to the fixed values; the unscaled and
 * realtime queries ignore that. The setters log a bad value and leave the clock unchanged.
 */
#include "engine/core/time.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine {
namespace {
Engine::Clock& C() { return Engine::Get().clock(); }
}  // namespace

float Time::time() { return static_cast<float>(timeAsDouble()); }
double Time::timeAsDouble() { return C().inFixed ? C().fixedTime : C().time; }
float Time::deltaTime() { return C().inFixed ? C().fixedDelta : static_cast<float>(C().delta); }
float Time::unscaledTime() { return static_cast<float>(C().unscaledTime); }
float Time::unscaledDeltaTime() { return static_cast<float>(C().unscaledDelta); }
float Time::realtimeSinceStartup() { return static_cast<float>(C().realtime); }
double Time::realtimeSinceStartupAsDouble() { return C().realtime; }
float Time::fixedDeltaTime() { return C().fixedDelta; }
void Time::SetFixedDeltaTime(float seconds) {
  if (seconds <= 0) {
    Log::Errorf("time: fixed step must be positive, got {}", seconds);
    return;
  }
  C().fixedDelta = seconds;
}
float Time::fixedTime() { return static_cast<float>(C().fixedTime); }
float Time::timeScale() { return C().timeScale; }
void Time::SetTimeScale(float scale) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is rejected
  // too.
  if (!(scale >= 0)) {
    Log::Errorf("time: time scale must be 0 or more, got {}", scale);
    return;
  }
  C().timeScale = scale;
}
float Time::maximumDeltaTime() { return C().maximumDelta; }
int Time::frameCount() { return C().frameCount; }
bool Time::inFixedTimeStep() { return C().inFixed; }
bool Time::gameTimeHeld() { return C().timeHolds > 0; }

GameTimeHold::GameTimeHold() { ++C().timeHolds; }
GameTimeHold::~GameTimeHold() {
  // TryGet() covers a hold that outlives the engine, and the test keeps the count from going below
  // zero.
  if (Engine* e = Engine::TryGet(); e && e->clock().timeHolds > 0) --e->clock().timeHolds;
}

}  // namespace engine
