// The scenario's convex slots exist from start-up, each the default hull.
#include "physics/Convex.h"
#include "world/Scenario.h"

#include <gtest/gtest.h>

// Initialises the slots, checks each hull and the indices just outside the range, then alters slot
// 0 and initialises again to see the change kept.
TEST(ScenarioConvexSlots, SixtyFourDefaultHullsThatStayAcrossASecondInit) {
  InitScenarioConvexSlots();
  Convex* first = ScenarioConvexSlot(0);
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < kScenarioConvexSlotCount; ++i) {
    const Convex* slot = ScenarioConvexSlot(i);
    ASSERT_NE(slot, nullptr) << i;
    EXPECT_EQ(slot->FaceCount, 6) << i;  // the default box
    EXPECT_EQ(slot->VertexCount, 8) << i;
  }
  EXPECT_EQ(ScenarioConvexSlot(-1), nullptr);
  EXPECT_EQ(ScenarioConvexSlot(kScenarioConvexSlotCount), nullptr);
  // 5 differs from the default 6, so a second init that rebuilt the hull in place would show even
  // with the pointer unchanged.
  first->FaceCount = 5;
  InitScenarioConvexSlots();
  EXPECT_EQ(ScenarioConvexSlot(0), first);
  EXPECT_EQ(first->FaceCount, 5);
}
