// The scenario record's convex-shape slots are constructed before WinMain;
// until the scenario exists there is nothing to construct.
#include "world/Scenario.h"

void InitScenarioConvexSlots() {}
