/*
 * Fills the RaceLinks function table, through which the areas below the race call up into it
 * without including its headers.
 */
#include "race/RaceLinks.h"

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

void InstallRaceLinks() {
  // The leading :: names the race's global function; the table entry only shares its name.
  RaceLinks.QueueFlare = ::QueueFlare;
  RaceLinks.SpawnParticle = ::SpawnParticle;
  RaceLinks.EmitParticle = ::EmitParticle;
  RaceLinks.AddSkidSegment = ::AddSkidSegment;
  RaceLinks.DrawSkidMarks = ::DrawSkidMarks;
  RaceLinks.DrawGoalMarker = ::DrawGoalMarker;
  RaceLinks.MarkInstantReplay = ::MarkInstantReplay;
  RaceLinks.PlayBoostSound = ::PlayBoostSound;
  RaceLinks.ClassifyCarHit = ::ClassifyCarHit;
  RaceLinks.ResetCheatKeys = ::ResetCheatKeys;
  // Blocks its caller until a running load has ended, so a loader thread must not call it.
  RaceLinks.UnloadRaceSession = ::UnloadRaceSession;
  RaceLinks.ExecEngine = ::ExecEngine;
  RaceLinks.FeelCrash = ::FeelCrash;
}
