// What a race car keeps for its computer driver, for being put back on the
// track, for the walls, its destruction, its messages and its sounds. One of
// each lives in every CarRecord (CarRecord::Ai and CarRecord::Resets); car
// initialisation clears them.
#pragma once
#include "system/Math3D.h"

#include <cstdint>

// Status bit of a car that is out of the race.
constexpr std::uint32_t kCarStatusOutOfRace = 1u << 23;

// Computer driver modes (CarDriverRecord::Mode).
enum AiModeKind : std::int32_t {
  kAiRace = 0,
  kAiWander = 1,
  kAiBlock = 2,
  kAiHunt = 3,
  kAiEscort = 4,
  kAiEvade = 5,
  kAiChase = 6,
};

struct CarDriverRecord {
  // Set by the race start rules; DriveAiCar switches escort to evade.
  std::int32_t Mode = kAiRace;  // AiMode
  std::int32_t TargetCar = -1;
  std::int32_t TargetSide = 0;
  float BaseSkill = 1.0f;  // moved by the catch-up rule
  float Skill = 1.0f;      // effective AiSkill of this frame

  // Overtaking: a car index 0..7 or 8 + traffic vehicle index, -1 none.
  std::int32_t OvertakeTarget = -1;
  float OvertakeSide = 0;      // -1 or +1
  float OvertakeDistance = 0;  // m, when chosen (moves only toward zero)
  std::uint8_t InsideGap = 0;

  // Planner, pedals and steering.
  float BrakeDemand = 0;
  float CornerLimit = 1000.0f;  // m/s
  float SpeedCap = 1000.0f;     // m/s
  float TargetSpeed = 1000.0f;
  float BrakeFloor = 0;
  float LateralRate = 4.0f;
  float SmoothedRate = 4.0f;
  float PedalBrake = 0, PedalThrottle = 0;
  float BrakeEase = 1.0f;  // 0.4..1: eased off while an axle locks under braking
  float KurvRad = 0, KurvRadIdeal = 0;
  std::int32_t RevState = 0;  // 0 not started, 1 rising, -1 falling
  float RevTarget = 0;
  float StuckTimer = 0;
  float StuckReference = 0;  // centre-line distance (units)
  float LookAheadLength = 0;  // m
  std::int32_t LookAheadPoints = 0;
  float StopDistance = -1.0f;  // ideal-line distance (units), negative none
  float ThrottleCut = 0;
  float Hesitation = 0;  // s
  float LateralTarget = 0;  // units from the centre line
  float SteerLateral = 0;
  std::int32_t Avoid = 0;
  float Blend = 0;
  float FootLateralMin = 0, FootLateralMax = 0, FootAlongMin = 0, FootAlongMax = 0;  // units
  float RampTimers[2] = {};
  float YawIntegrator = 0;
  float HoldUpTimer = 0;  // the race sound's horn of computer drivers

  // Boost.
  std::uint8_t BoostAllowed = 0;
  std::uint8_t BoostOn = 0;
  float BoostTime = 0, BoostCooldown = 0, BoostHoldTime = 0, BoostStartDelay = 0;
  std::uint16_t BoostUses = 0, BoostMaxUses = 15;

  // Race values the rules keep and the driver reads.
  float AirTime = 0;            // s; 20 asks the step for a reset
  std::int32_t Place = 1;       // standings position, 1 leading
  std::uint8_t Eliminated = 0;  // out of the race
  std::uint8_t Trigger17 = 0, Trigger20 = 0, Trigger22 = 0, Trigger23 = 0;  // trigger boxes entered
  float EngineHeat = 0;         // 0..1
};

// A reset position a trigger box left for the car.
struct CarResetPointRecord {
  std::uint8_t Set = 0;
  float Values[4] = {};  // position (units) and a payload value
  Matrix3 Axes;
};

struct CarResetRecord {
  float OffRoadTimer = 0;
  float Countdown = 0;  // -1 while out of the race; also the reset fade
  std::uint8_t Done = 0;
  std::uint8_t NearRoad = 0;
  std::int32_t Pending = 0;
  CarResetPointRecord ResetPoint;
  // Last safe position, kept by the referee (track point -1 none).
  Triple SafePosition;
  Matrix3 SafeOrientation;
  std::int32_t SafeTrackPoint = -1;
  std::int32_t Waypoint = 0;  // race types 3 and 4
  float RideHeight = 0, BodyHeight = 0;  // their difference lifts a placed car

  float LaunchTimer = 0;
  Triple LaunchTarget;
  std::uint8_t LaunchDone = 0;

  std::uint8_t WallReleased = 0;

  std::int32_t DestructionStage = 0;  // 0 none, 1..4 running, 5 done
  float StageTimer = 0;
  float BurnTime = 0;

  char Message[68] = {};
  float MessageTime = 0;
  std::uint8_t MessageShort = 0;
  std::int32_t MessageColour = -1;
  char RadioCaption[99] = {};
  float RadioCaptionTime = 0;

  std::int16_t BoostVoice = -1, SirenVoice = -1, TimedVoice = -1;
  std::int32_t SirenState = 0;
  float SirenPitch = 0;
  std::int16_t TimedSample = -1;
  float TimedTime = 0, TimedPause = 0;
  float SpeechBlock = 0;  // s
};

// The countdown a reset starts with (the reset key, the rules): 2.0 s.
extern float ResetDelay;
// The fade of a car put back: the reset countdown of a car off the track runs
// over it, the HUD fades the view out and in by it, and the chase camera
// holds its lift for it.
constexpr float kResetFadeLength = 2.0f;
