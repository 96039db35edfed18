// The driving state of a race car that the controls, the drivetrain, the
// wheel contacts and the wheel effects keep from step to step. One lives in
// each CarRecord (CarRecord::Drive).
#pragma once
#include "race/state/RaceEffects.h"
#include "system/Math3D.h"

#include <cstdint>

// What lies under one wheel, filled at each contact.
struct WheelSurfaceRecord {
  std::int32_t TriangleFlags = -1;  // of the level triangle; negative: none
  std::int32_t Chunk = -1;          // global QuadChunk index
  std::int32_t Triangle = 0;        // within the chunk
  float U = 0, V = 0;               // weights of the second and third corner
  std::uint32_t Colour = 0;         // 0x00RRGGBB
  std::uint32_t ShadedColour = 0;
  std::int32_t Material = 0;     // level texture index
  std::uint8_t TextureFlags = 0;  // that texture's flag byte (grass, kerb, ...)
  std::int32_t SurfaceType = 0;  // index into the level's surface types
  std::uint8_t Valid = 0;
  Triple Normal;
  float Value0 = 0;  // the surface type's dirt field x 0.01
};

// One wheel's open skid mark and what decides where it ends.
struct WheelSkidTrack {
  WheelSkidRecord Skid;  // State: 0 none, 1 started, 2 with content
  Triple StartPoint;  // units
  Triple StartDirection;
  Triple Normal;
  std::int32_t Triangle = -1;
};

struct CarDriveState {
  // Controls.
  std::uint8_t LookBack = 0;
  std::uint8_t IndicatorRequest = 0;  // 0 none, 1 left, 2 right, 3 both
  std::uint8_t BeaconMode = 0;        // 0..2
  std::uint8_t BeaconsOn = 0;
  std::uint8_t Action28 = 0;
  float SteeringAid = 0;
  float SteeringTargetCopy = 0;
  float ShiftDelay = 0;
  std::int32_t BoostUses = 0;
  // The steering value the computer driver keeps, and that value relative to
  // this step's steering limit (worked out afresh each step, so it never
  // compounds while nothing rewrites the driver's value).
  float ComputerSteeringInput = 0;
  float ComputerSteering = 0;
  std::uint8_t RainSprayBlock = 0;

  // Drivetrain.
  std::int16_t DriveType = 0;  // current: 0 rear, 1 front, 2 all wheels
  float PreviousRpm = 1000.0f;
  float PreviousImpliedRpm = 0;
  float PreviousDt = 0;
  float ShiftTimer = 0;  // positive after a downshift, negative after an upshift
  float EffectiveThrottle = 0;
  float EngineTorque = 0;
  float ClutchTorque = 0;
  float FrontSlip = 0, RearSlip = 0;  // effective, with the speed reduction
  float ThrottleLimitTimer = 0;       // kept by the race

  // Wheels (0 front left, 1 front right, 2 rear left, 3 rear right).
  float LongitudinalSpeed[4] = {};
  float LateralSpeed[4] = {};
  Triple GroundVelocity[4];
  std::uint8_t SkidState[4] = {};  // 0 rolling, 1 spinning or in the air, 2 slower than the ground
  float SuspensionPosition[4] = {};  // units
  float FreePosition[4] = {};        // units
  float Load[4] = {};
  float SkidIntensity[4] = {};
  float LateralForce[4] = {};
  float LongitudinalForce[4] = {};
  Triple ContactPoint[4], PreviousContactPoint[4];  // units
  WheelSurfaceRecord Surface[4];
  float WheelAngles[2] = {};  // steering angles of wheels 0 and 1

  // Body values after the step.
  Triple PreviousVelocity;
  Triple Acceleration;       // m/s^2, world
  Triple AccelerationLocal;  // along right, up, forward
  float LateralG = 0, LongitudinalG = 0;
  float GripCopy = 0;
  float SteeringFeedback = 0;
  std::int32_t DisplayedSpeed = 0;  // km/h or mph

  // Wheel effects.
  float DustTimer[4] = {}, NextDust[4] = {};
  float SprayTimer[4] = {}, NextSpray[4] = {};
  float SmokeTimer[4] = {};
  WheelSkidTrack Skids[4];
};
