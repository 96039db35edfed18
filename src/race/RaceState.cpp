/*
 * Holds the storage for values shared while a race or replay runs, such as the clocks, the player
 * and camera car indices and the flags, each starting from the default given here.
 */
#include "race/RaceState.h"

// A reference, not a copy, so assigning the whole RaceSetup record changes this value too.
std::int32_t& RaceType = RaceSetup.RaceType;
std::int32_t PlayerCarIndex = 0;
std::int32_t CameraCarIndex = 0;
std::int32_t PortViewMode[4] = {0, 0, 0, 0};
RaceFlagBytes RaceFlags;
std::atomic<std::uint8_t>& ReplayMode = RaceSession.ReplayMode;
float RaceTime = 0.0f;
float ReplayTime = 0.0f;
float RaceClock = 0.0f;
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
std::int32_t CurrentRaceType = 0;
std::int32_t CurrentWeatherKind = 0;
std::uint8_t DemoReplay = 0;
float CarTyreNoise[8][3] = {};
