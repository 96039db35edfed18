/*
 * Defines the frame's shared values and binds three of the names to storage kept elsewhere, so a
 * write through either name changes both.
 */
#include "race/state/RaceFrame.h"

#include "race/state/RaceState.h"

float RaceFrameTime = 0.05f;
float PrevRaceFrameTime = 0.05f;
std::int32_t ViewportCount = 1;
std::uint8_t MouseLock = 0;
RaceFrameTimerRecord RaceFrameTimer;
float RunClock = 0.0f;
// Binding needs only the address of AnimationClock, so the initialisation order of the two source
// files does not matter.
float& AnimClock = AnimationClock;
std::uint8_t& MenuOpen = RaceFlags.ReplayPaused;
std::uint8_t PauseCamera = 0;
std::uint8_t AttractMode = 0;
float AttractCountdown = 0.0f;
std::uint8_t CameraCut = 0;
float PortCheckDelay = -1.0f;
std::int32_t& WatchedCar = CameraCarIndex;
std::uint8_t RearViewPass = 0;
std::uint8_t LastFrameKind = 0;
std::uint8_t PlayerOut = 0;
std::int32_t HighlightedZoneCar = -1;
