// The heads-up display's entries while the display itself is not built:
// nothing is shown.
#include "race/hud/Hud.h"

void RestartPlaceBoardFade() {}
void ResetHudState() {}
void LoadTachoTextures() {}
