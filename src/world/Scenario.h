#pragma once

class Convex;

constexpr int kScenarioConvexSlotCount = 64;

// Constructs the 64 convex-shape slots of the scenario record (static
// initialisation; a second call keeps the slots).
void InitScenarioConvexSlots();
// Slot 0..63; null before InitScenarioConvexSlots and for other indices.
Convex* ScenarioConvexSlot(int index);
