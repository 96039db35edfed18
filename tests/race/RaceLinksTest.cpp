// The race's links for the areas below it: every test program that links the
// race has them installed before its tests run, as the game installs them at
// start-up, and each entry reaches the race's own function.
#include "race/CarHits.h"
#include "race/CheatCodes.h"
#include "race/EngineCommands.h"
#include "race/RaceCars.h"
#include "race/RaceSession.h"
#include "race/drivers/CarResets.h"
#include "race/effects/RaceEffects.h"
#include "race/hud/HudNotices.h"
#include "race/replay/InstantReplay.h"
#include "race/state/RaceLinks.h"

#include <gtest/gtest.h>

namespace {

TEST(RaceLinksTest, InstalledBeforeTheTestsReachTheRacesFunctions) {
  EXPECT_EQ(RaceLinks.QueueFlare, &::QueueFlare);
  EXPECT_EQ(RaceLinks.SpawnParticle, &::SpawnParticle);
  EXPECT_EQ(RaceLinks.EmitParticle, &::EmitParticle);
  EXPECT_EQ(RaceLinks.AddSkidSegment, &::AddSkidSegment);
  EXPECT_EQ(RaceLinks.DrawSkidMarks, &::DrawSkidMarks);
  EXPECT_EQ(RaceLinks.DrawGoalMarker, &::DrawGoalMarker);
  EXPECT_EQ(RaceLinks.MarkInstantReplay, &::MarkInstantReplay);
  EXPECT_EQ(RaceLinks.PlayBoostSound, &::PlayBoostSound);
  EXPECT_EQ(RaceLinks.ClassifyCarHit, &::ClassifyCarHit);
  EXPECT_EQ(RaceLinks.ResetCheatKeys, &::ResetCheatKeys);
  EXPECT_EQ(RaceLinks.UnloadRaceSession, &::UnloadRaceSession);
  EXPECT_EQ(RaceLinks.ExecEngine, &::ExecEngine);
  EXPECT_EQ(RaceLinks.FeelCrash, &::FeelCrash);
}

}  // namespace
