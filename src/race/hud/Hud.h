// The race's heads-up display: what the rules and the in-race keys ask of it.
#pragma once

// Restarts the place board's fade (the Tab key, a change of the player's place).
void RestartPlaceBoardFade();
// The display's state at each race start.
void ResetHudState();
// The tachometer textures of the player's car.
void LoadTachoTextures();
