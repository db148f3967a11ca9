#pragma once
// Process-wide state of the framework (GameManager, the current save record, the SharedUtils
// copies) lives as long as the engine that runs the process. A game has one engine; a test that
// makes a new engine starts from the initial values, as a new launch would.
namespace Tovanworks::Shared::detail {

// `reset` runs when the current engine goes away (once per registration; duplicates are ignored).
void AddProcessReset(void (*reset)());
// Ties the registered resets to the current engine; call whenever process-wide state is set.
void TouchProcessState();

}  // namespace Tovanworks::Shared::detail
