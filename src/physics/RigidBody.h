// Rigid bodies and their wheels. A body's matrix holds the body's axes in its
// rows: a body-frame vector b is the world vector b x M (row vector times
// matrix), a body-frame point p lies at position + p x M. The velocity of a
// point at offset r from the centre of mass is v + r x w; every operation of
// the physics keeps these signs.
#pragma once
#include "physics/CollShapes.h"
#include "system/Math3D.h"

#include <cstdint>
#include <vector>

// Body kinds, dispatched on by the contact callback.
constexpr int kBodyCar = 1;
constexpr int kBodyTraffic = 2;
constexpr int kBodyStatic = 3;  // the level's triangle body and the four boundary planes
constexpr int kBodyLoose = 4;
constexpr int kBodyTrailer = 5;

// Sleep states.
constexpr int kSleepAwake = 0;
constexpr int kSleepJustAsleep = 1;
constexpr int kSleepAsleep = 2;
constexpr int kSleepWakeRequest = 3;

// A body that falls below this height (metres) may sleep and stays asleep.
constexpr float kSleepFloor = -2048.0f;

struct WheelState {
  Triple MountPoint;      // body frame
  Triple Axle;            // body frame spin axis; (1, 0, 0) for a straight wheel
  Triple SuspensionAxis;  // body frame, pointing up
  float Radius = 0.0f;
  float LowestPosition = 0.0f;   // full droop
  float HighestPosition = 0.0f;  // bump stop
  float RestPosition = 0.0f;     // spring force zero
  float Spring = 0.0f;
  float Damper = 0.0f;
  float AntiRoll = 0.0f;  // couples the wheel with the one whose index differs in bit 0
  float DriveTorque = 0.0f;
  float BrakeTorque = 0.0f;
  float Grip = 0.0f;
  float Friction = 0.0f;
  float SpinInertia = 0.0f;
  float GroundDrag = 0.0f;
  float AligningTorque = 0.0f;
  std::uint8_t Contact = 0;
  std::uint8_t OnBumpStop = 0;
  float BumpStopImpulse = 0.0f;
  int ContactIndex = -1;  // into the world's contact array
  float SpinRate = 0.0f;   // rad/s
  float SpinAngle = 0.0f;  // rad, within (-2 pi, 2 pi)
  float Position = 0.0f;   // wheel centre along the suspension axis
  float SuspensionForceSmoothed = 0.0f;
  float SuspensionForce = 0.0f;
  float AxisVelocity = 0.0f;
  float NormalVelocity = 0.0f;
  float FreePosition = 0.0f;  // before the bump-stop clamp
  Triple TyreForce;
  float LateralMass = 0.0f;
  float NormalMass = 0.0f;
  float RollingMass = 0.0f;
  Triple GroundVelocity;
  float SpinMass = 0.0f;
  float RemainingBrake = 0.0f;
  Triple LateralDirection;
  Triple ContactNormal;
  Triple RollingDirection;
  Triple ContactPoint;
  float TriangleU = 0.0f;
  float TriangleV = 0.0f;
  int TriangleFlags = 0;
  float LateralGrip = 0.0f;
  float LateralSlip = 0.0f;
  float LongitudinalSlip = 0.0f;
  Triple Centre;  // world
  Quaternion WheelOrientation;
  Matrix3 WheelMatrix;
};

struct RigidBody {
  int Kind = 0;
  std::uint8_t Awake = 1;
  Triple Position;  // metres
  Quaternion Orientation;
  Matrix3 Matrix;            // rows: the body's axes in world coordinates
  Matrix3 MatrixTransposed;
  Triple LinearVelocity;
  Triple AngularVelocity;
  std::uint8_t Static = 1;
  Triple LocalCentreOfMass;   // body frame
  Triple CentreOfMassOffset;  // local centre of mass x matrix
  float Mass = 0.0f;
  float InverseMass = 0.0f;
  Matrix3 Inertia;  // body frame
  Matrix3 InverseWorldInertia;
  Matrix3 WorldInertia;
  float Friction = 1.0f;     // a contact uses the smaller of its two bodies'
  float AirDrag = 0.0f;      // quadratic drag coefficient
  float Restitution = 0.0f;  // a contact uses the mean of its two bodies'
  Triple Force;
  Triple Torque;
  Triple SleepDisplacement;
  Triple SleepRotation;
  float SleepTimer = 0.0f;
  int SleepState = kSleepAwake;
  std::uint8_t WheelsTouch = 1;     // other bodies' wheels are probed against this body
  std::uint8_t CentreContacts = 0;
  std::uint8_t Filter = 0;
  std::uint8_t Touched = 0;
  int FilterMask = 0;
  float ShapeScale = 1.0f;
  CollBase* Shapes = nullptr;  // not owned: the owner frees its chain
  int OwnerId = 0;             // equal non-zero ids never collide
  int Group = 1;
  int Mask = -1;
  int WheelCount = 0;
  int WheelsInContact = 0;
  WheelState* Wheels = nullptr;  // the owner's array
  float ExplosionImpulseSum = 0.0f;
  int ContactPartners = 0;
  int ShapeInstanceCount = 0;
  std::vector<ShapeInstance> ShapeInstances;  // owned, rebuilt when the chain length changes
  const CollBase* LargestShape = nullptr;     // cache of the narrow phase
  int SolverIndex = -1;                       // scratch of the contact solver, valid within one step
  int WheelRound = 0;                         // scratch of the wheel contact order, valid within one step

  // Explicit links to the record that embeds the body, in place of reaching
  // past the body in memory: the owning record (a car, traffic vehicle,
  // trailer or loose object) and the owner's water level (world units), null
  // when the owner keeps none.
  void* Owner = nullptr;
  float* WaterLevel = nullptr;
  // A heavy body (mass 40 kg or more), set where loose objects get their mass.
  std::uint8_t Heavy = 0;
};

void InitRigidBody(RigidBody& body);
void SetBodyMass(RigidBody& body, float density, float inertiaFactor);
void ScaleBodyMass(RigidBody& body, float newMass);
void UpdateBodyDerived(RigidBody& body);
// Point and impulse positions are relative to the body position.
// Inline: the solver asks for it at both bodies of every contact.
inline Triple& PointVelocity(Triple& out, const Triple& point, const RigidBody& body) {
  out = body.LinearVelocity + (point - body.CentreOfMassOffset).Cross(body.AngularVelocity);
  return out;
}
void ApplyImpulseAtPoint(RigidBody& body, const Triple& point, const Triple& impulse);
Matrix3& BodyPointMassMatrix(const Triple& point, const RigidBody& body, Matrix3& out);
void IntegrateBody(RigidBody& body, float dt);
void UpdateWheel(RigidBody& body, WheelState& wheel, float dt);
