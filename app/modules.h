#pragma once
// What each module contributes to the program: its content types and its subsystems.
#include <optional>
#include <string>

#include "app/options.h"
#include "engine/core/engine.h"

namespace app {

// Registers every component and asset type of the engine modules and the system (once per process).
void RegisterTypes();
// Plugs the modules' subsystems into the engine (rendering or its null backend, physics, ...).
// Returns the reason when one cannot start (a window that does not open).
std::optional<std::string> InstallSubsystems(engine::Engine& engine, const Options& options);

}  // namespace app
