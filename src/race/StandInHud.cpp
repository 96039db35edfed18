// The heads-up display while it does not exist yet: nothing is drawn.
#include "race/RaceState.h"
#include "race/hud/Hud.h"
#include "race/hud/StartLights.h"

std::uint8_t CarSwitched = 0;

void DrawGoalMarker() {}
void DrawHud() {}
void DrawNameTags() {}
void DrawBlackDip() {}
void DrawResetFade() {}
void DrawViewportFlash() {}
void RestartPlaceBoardFade() {}
void StartCountdown() {}
void ResetHudState() {}
