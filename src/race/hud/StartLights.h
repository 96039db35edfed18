// The start countdown and the start lights.
#pragma once

// Once per race frame after the views.
void StartCountdown();
