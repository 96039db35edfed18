// The low-level work of a computer driver: the speed plan along the track
// ahead, the pedals, the steering toward the lateral target, the boost and
// the car's footprint in track coordinates. DriveAiCar calls them every
// frame; the planner and the pedals also serve human cars as a driving
// assist. Units: lateral offsets and distances along the track in world units
// (0.1 m), speeds m/s.
#pragma once
#include <cstdint>

struct CarRecord;
struct TrackPoint;

// The car's computer-driven status bit (the same bit also runs the automatic
// gearbox and the computer grip multiplier).
bool IsComputerDriven(const CarRecord& car);

// Returns the largest ratio of the simulated speed to the allowed speed met
// ahead; writes the brake demand, corner speed limit, boost-allowed byte,
// look-ahead and KurvRad values. assisted: for the hints of the HUD and the
// frame (looks 0.6 x speed further, the grip not scaled by the skill).
float PlanTrackAhead(CarRecord& car, bool assisted);
// Throttle and brake of the car from the plan; ends with UpdateAiBoost.
void ControlAiPedals(CarRecord& car);
// Steering toward the lateral target; direct puts the steered lateral on
// the target at once.
void SteerAiCar(CarRecord& car, bool direct);
void UpdateAiBoost(CarRecord& car);
// The car's extent across and along the track (with its trailer).
void UpdateCarFootprint(CarRecord& car);

// Pieces of the above that need no car.
// The blended signed radius between two points (0 = straight; clamped to
// +-10000).
float BlendCurveRadius(float r0, float r1, float fraction);
// Allowed speed at a point of radius R (m, signed) for the speed v, grip g
// (m/s^2), the car's grip factor and the bank; lateralLoad receives the
// lateral load. The speed word is not applied.
float CornerSpeed(float radius, float v, float g, float gripFactor, float bank, float* lateralLoad);
// The speed word's caps (low byte maximum, high byte minimum; 0 and 255 none).
float ApplySpeedWord(float vmax, std::uint16_t word, bool* raised);
// The throttle for the speed error e = (speed - target) x 3.6 km/h.
float ThrottleRamp(float speed, float target, bool traction);
// The brake from the previous pedal brake and the brake demand.
float BrakeHysteresis(float previous, float demand);

// The driving assist for human cars: 0 off, 1 throttle, 2 throttle and brake.
// The options' own value, so the in-race menu's choice reaches the next step.
extern std::int32_t& DrivingAssist;
