// Registration of the puzzle's types and UI actions.
#include "puzzle/puzzle.h"

// Registers the puzzle's classes with the engine, then ties BoxGrid's asset name to its resource
// path and the HUD's action names to manager methods. A function-local flag makes repeat calls
// return at once. Two actions use lambdas that turn their text argument into a number or bool
// before forwarding it.
void RegisterPuzzleTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::TypeRegistry::Register<LevelManager>();
  engine::TypeRegistry::Register<DeformManager>();
  engine::TypeRegistry::Register<DeformPlane>();
  engine::TypeRegistry::Register<BoxBeh>();
  engine::TypeRegistry::Register<BallBeh>();
  engine::TypeRegistry::Register<HoleBeh>();
  engine::TypeRegistry::Register<RingBeh>();
  engine::TypeRegistry::Register<SelfDeactive>();
  engine::TypeRegistry::Register<SelfDestory>();
  engine::TypeRegistry::Register<BucketBeh>();
  engine::TypeRegistry::Register<UIManager>();
  engine::TypeRegistry::Register<AudioManager>();
  engine::TypeRegistry::Register<GroundGrid>();
  engine::TypeRegistry::Register<SandField>();
  engine::TypeRegistry::Register<SandCut>();
  engine::TypeRegistry::Register<BoxGrid>();
  engine::Resources::RegisterNamedAsset(BoxGrid::kAssetName, BoxGrid::kResourcePath);

  // Controls of the HUD call these by name from content files.
  engine::ui::RegisterAction<UIManager>("ToggleSocialButtons", &UIManager::ToggleSocialButtons);
  engine::ui::RegisterAction("UIManager", "UpateLevelProgress", [](engine::Object& o, std::string_view arg) {
    auto* ui = dynamic_cast<UIManager*>(&o);
    LevelManager* level = LevelManager::Instance();
    // An empty argument takes the current droppedBalls, or 0 from atoi when there is no
    // LevelManager; "12" gives 12. The std::string copy supplies the terminator a string_view may
    // lack.
    if (ui) ui->UpateLevelProgress(arg.empty() && level ? level->droppedBalls : std::atoi(std::string(arg).c_str()));
  });
  engine::ui::RegisterAction("LevelManager", "ToggleGame", [](engine::Object& o, std::string_view arg) {
    // The match is exact and case-sensitive, so "True" or an empty argument passes false.
    if (auto* level = dynamic_cast<LevelManager*>(&o)) level->ToggleGame(arg == "true" || arg == "1");
  });
  engine::ui::RegisterAction<LevelManager>("StartGame", &LevelManager::StartGame);
}
