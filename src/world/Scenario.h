#pragma once

// Constructs the 64 convex-shape slots of the scenario record (static initialisation).
void InitScenarioConvexSlots();
