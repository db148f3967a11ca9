// The desktop audio-ad service: an audio ad is loaded from the test-ad network and "plays" for
// its configured length (the desktop has no ad audio to play; the records show the slot).
#include "engine/sdk/sdk.h"

namespace engine::sdk {

void DesktopAudioAds::RequestAudioAd(const std::string& slot, std::function<void(bool)> done) {
  TestAdServer& server = TestAdServer::Get();
  server.Load("audio", kNetwork, slot, [slot, done = std::move(done)](bool filled) {
    TestAdServer& s = TestAdServer::Get();
    if (!filled) {
      if (done) done(false);
      return;
    }
    s.Record({0, "impression", "audio", kNetwork, slot, ""});
    s.After(s.config().AudioAdLength, [slot, done] {
      TestAdServer::Get().Record({0, "close", "audio", kNetwork, slot, "played"});
      if (done) done(true);
    });
  });
}

AudioAdService& AudioAds() {
  Engine& engine = Engine::Get();
  if (auto* s = engine.GetSubsystem<AudioAdService>()) return *s;
  return *engine.AddSubsystem(std::make_unique<DesktopAudioAds>());
}

}  // namespace engine::sdk
