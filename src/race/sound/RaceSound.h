// The race sound as the rules use it: the gate sample and the announcer's state.
#pragma once
#include "system/Math3D.h"

#include <cstdint>

// Plays the gate sample at the gate's position (units) for a human driver.
void PlayGateSound(const Triple& position);

// The announcer's memory of a race: phrases said once, the destroy mission's
// state and the seconds until the next chatter.
extern std::uint32_t AnnouncedOnce;
extern std::int32_t DestroyAnnounceState;
extern float ChatterTimer;
