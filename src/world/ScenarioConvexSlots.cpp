// The scenario record's 64 convex-shape slots are constructed before WinMain
// and destroyed at process end; the scenario's loader rebuilds them from its
// collision files.
#include "world/Scenario.h"

#include "physics/Convex.h"

#include <array>
#include <memory>

namespace {
std::unique_ptr<std::array<Convex, kScenarioConvexSlotCount>>& Slots() {
  static std::unique_ptr<std::array<Convex, kScenarioConvexSlotCount>> slots;
  return slots;
}
}  // namespace

void ConstructScenarioConvexSlots() {
  if (!Slots()) Slots() = std::make_unique<std::array<Convex, kScenarioConvexSlotCount>>();
}

Convex* ScenarioConvexSlot(int index) {
  if (!Slots() || index < 0 || index >= kScenarioConvexSlotCount) return nullptr;
  return &(*Slots())[static_cast<std::size_t>(index)];
}
