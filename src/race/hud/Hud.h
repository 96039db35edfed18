// The heads-up display of the race views.
#pragma once
#include <cstdint>

// An opponent is close behind the camera's car: the race frame adds the mirror.
extern std::uint8_t CloseOpponent;
// The player's controls have passed to another car (contact race); cleared at the start.
extern std::uint8_t CarSwitched;

// The heads-up display of the current view.
void DrawHud();
// The drivers' names over the cars (its switch is never on).
void DrawNameTags();
// The small full-screen fades, once per frame after the views (per view in split screen).
void DrawBlackDip();
void DrawResetFade();
void DrawViewportFlash();
// Tab: the place board fades in again.
void RestartPlaceBoardFade();
// The display's state at each race start.
void ResetHudState();
// The tachometer textures of the player's car.
void LoadTachoTextures();
