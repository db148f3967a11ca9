/*
 * Static accessors without state of their own: all but the constant names and version go to the
 * single Engine through Engine::Get(), which aborts when none exists. Quit only raises a flag,
 * read between frames.
 */
#include "engine/core/application.h"

#include "engine/core/engine.h"

#ifndef CASCADE_VERSION
#define CASCADE_VERSION "0.0.0"
#endif

namespace engine {

const std::string& Application::persistentDataPath() { return Engine::Get().dataPath(); }
std::string Application::version() { return CASCADE_VERSION; }
std::string Application::productName() { return "Cascade Cups"; }
std::string Application::companyName() { return "Tovanworks"; }
int Application::targetFrameRate() { return Engine::Get().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { Engine::Get().targetFrameRate = fps; }
void Application::Quit() { Engine::Get().quitRequested = true; }
bool Application::isQuitting() { return Engine::Get().quitRequested; }
bool Application::isHeadless() { return Engine::Get().config().headless; }
void Application::NotifyPause(bool paused) {
  // A repeated report of the same state ends here, so behaviours hear changes only.
  if (Engine::Get().paused == paused) return;
  Engine::Get().NotifyPause(paused);
}
bool Application::isPaused() { return Engine::Get().paused; }

}  // namespace engine
