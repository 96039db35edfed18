// Results, score counters and mission goals.
#pragma once

// The mission goals of the player's car, once per step.
void UpdateMissionGoals();
