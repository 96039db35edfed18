// The race sound while it does not exist yet: nothing is played.
#include "race/RaceState.h"
#include "race/sound/RaceSound.h"

void PlayBoostSound(CarRecord&) {}
void RaceSoundUpdate() {}
