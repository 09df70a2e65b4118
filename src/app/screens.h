#pragma once
// The game's screens by name, each with the components its factory adds.
#include "platform/engine.h"

void RegisterGameScreens(plat::Engine& engine);

// Every piece of program state that outlives screens, back to process start
// (tests call it between cases).
void ResetGameState();
