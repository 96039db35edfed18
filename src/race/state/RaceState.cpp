/*
 * Defines the race's clocks, flags and shared tables. Several names are references into the
 * set-up, options, session and replay records, which own the values.
 */
#include "race/state/RaceState.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/replay/ReplayFiles.h"

std::int32_t& RaceType = RaceSetup.RaceType;
std::int32_t PlayerCarIndex = 0;
std::int32_t CameraCarIndex = 0;
// Refers to the whole array, so PortView must keep exactly kPlayerSlotCount elements or this
// binding will not compile.
std::int32_t (&ViewMode)[kPlayerSlotCount] = GameOptions.PortView;
RaceFlagBytes RaceFlags;
// Refers to the atomic itself rather than a plain byte, so access through this name stays atomic
// between threads.
std::atomic<std::uint8_t>& ReplayMode = RaceSession.ReplayMode;
float RaceTime = 0.0f;
float& ReplayTime = ReplayPlayback.Time;
float RaceClock = 0.0f;
float ReplayClock = 0.0f;
float AnimationClock = 0.0f;
std::uint32_t RaceEventFlags = 0;
std::uint8_t TrafficTouched = 0;
float InstantReplayDelay = 0.0f;
std::uint8_t SplitFakePCMode = 0;
std::uint8_t ArrowBoardsEnabled = 0;
float RainPhase = 0.0f;
StartFinishPointPair StartFinishPoints;
EnvironmentMapState EnvironmentMapInfo;
DamageParamTable DamageParams;
float ViewOverlayDuration = 2.0f;
std::uint8_t FoxHuntDecided = 0;
std::uint8_t ContactHandOverDone = 0;
float RollingStartSpeed = 27.8f;
float CarTyreNoise[8][3] = {};
