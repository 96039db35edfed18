// The drivetrain of a race car and the engines of the cars and the traffic.
//
//   UpdateDriveForces(car);            // per car and step, after the inputs, before the physics step
//   CarEngineTorque(car, rpm, 1.0f);   // the car's net engine torque (also the race's displays)
//   EngineTorqueAtRpm(curve, drag, rpm, throttle);   // a traffic vehicle type's engine
//
// Torques in N*m, engine speeds in rpm (rad/s x 9.55), dt in seconds.
#pragma once
#include <cstdint>

struct CarRecord;

// Net engine torque of the car at rpm and throttle (0..1): the 22-point
// torque curve (stretched by 1.2 in rpm and tripled while the boost is
// latched) times the throttle, less the engine friction. Negative rpm gives 0.
float CarEngineTorque(const CarRecord& car, float rpm, float throttle);

// Points of a traffic vehicle type's torque curve, 1000 rpm apart.
constexpr int kTrafficTorquePoints = 16;
// Net engine torque of a traffic vehicle type: its 16-point curve
// interpolated at rpm x 0.001 (0 from 15000 rpm on) times the throttle, less
// the type's engine drag per rad/s. Negative rpm gives 0.
float EngineTorqueAtRpm(const float (&curve)[kTrafficTorquePoints], float engineDrag, float rpm, float throttle);

// One step of the drivetrain with the race's frame time (RaceFrameTime):
// brakes, slip, boost, driven axles, automatic gearbox, clutch, engine and
// the drive torque and spin inertia of every wheel.
void UpdateDriveForces(CarRecord& car);
// The same with an explicit step length.
void UpdateDriveForces(CarRecord& car, float dt);

// The front end's all-wheel assist option: all wheels drive above first gear.
extern std::uint8_t AllWheelAssist;

// The vehicles' own random numbers (the automatic gearbox and the wheel
// effects): state x 52137 with 32-bit wrap-around, result (state >> 8) & 0x7fff;
// a state of 0 becomes 7 first.
extern std::uint32_t VehicleRandomState;
int VehicleRandom();
