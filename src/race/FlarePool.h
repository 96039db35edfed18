// The race's pool of light flares that vehicles, traffic, the scenario and
// model light points queue while they are drawn.
#pragma once
#include <cstdint>

// Adds one flare to the frame's pool (lists 1..3); nothing when no slot is free.
void QueueFlare(int owner, int list, float x, float y, float z, float dx, float dy, float dz, float size,
                std::uint32_t colour);
