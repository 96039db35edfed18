// The start countdown and the start lights.
#pragma once

// Once per race frame after the views.
void StartCountdown();
// Lamp pair k (0..2) of the start-light model shown or hidden; `all` for the six lamps.
void ShowStartLampPair(int pair, bool shown);
void ShowAllStartLamps(bool shown);
// The six lamps' visibility, bit k for lamp k (0 without the model).
unsigned StartLampMask();
