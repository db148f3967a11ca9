#pragma once
// --house-ad FORMAT[@FRAME]: asks the facade for one house ad of FORMAT over the gameplay panel,
// at frame FRAME or as soon after it as house ads are initialised and the format is ready, the way
// a placement would. For pictures of the views and checks by hand; the ad then lives as any
// other (the bot closes a full-screen one as a player does). Nothing shows while house ads are not
// initialised (no catalogue from the products server).
#include <optional>
#include <string>

#include "engine/core/core.h"

namespace app {

// The formats by their command-line names: icon, banner, interstitial, interstitial-video, native,
// native-video, video.
bool IsHouseAdFormat(const std::string& name);
void InstallHouseAdShowcase(engine::Engine& engine, std::string format, int frame);

}  // namespace app
