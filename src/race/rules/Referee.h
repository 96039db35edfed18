// The referee: the per-car rules of the running race, its missions and its
// penalty points. The simulation step calls Referee once per car per step,
// after the car's driving and before the stunt scoring.
//
//   Referee(Cars[i]);                     // every car, every step
//   StartElimination(car, 0, 2, 0.0f);    // reason 2 knocked out, no delay
//   DestroyCar(car, crashed);             // engine failure, a wreck, a mission's destruction
#pragma once
#include "system/Math3D.h"

#include <cstdint>

struct CarRecord;

// Out reasons kept in CarRaceFields::OutReason for the results.
enum : std::int32_t {
  kOutTimeRanOut = 1,
  kOutKnockedOut = 2,
  kOutEngineFailure = 3,
  kOutDestroyed = 4,
  kOutSpeedRaceFailed = 5,
  kOutStopped = 6,
};

void Referee(CarRecord& car);
// When the car is not out yet: its out reason, flag and delay (s) until the
// out byte is set by UpdateElimination.
void StartElimination(CarRecord& car, int flag, int reason, float delay);
// Counts the elimination delay down; when it has run out the car is out.
void UpdateElimination(CarRecord& car);
// Starts refilling the car's boost charge to the race's boost amount.
void RefillBoost(CarRecord& car);
// The same to the given amount.
void RefillBoostTo(CarRecord& car, float amount);
// Feeds a running refill into the charge, 0.5 per second.
void UpdateBoostRefill(CarRecord& car);
// Contact mission: true once the car has stayed in the zone ahead of or
// behind another car for the mission time.
bool CheckContactZone(CarRecord& car);
// Takes the car out for good (once per car): engine failure, a speed race
// failed, or crashed to pieces; it burns for 8 s.
void DestroyCar(CarRecord& car, bool crashed);

// Where the goal marker stands (speed race, contact zone): the track point's
// frame, shifted sideways by the point's offset, and the marker's scale per
// axis from the marker's box to the car's (GoalMarkerScale). Placed is 0
// while no marker stands.
struct GoalMarkerPlaceRecord {
  std::uint8_t Placed = 0;
  Triple Position;
  Matrix3 Axes;
  Triple Scale = Triple(1.0f, 1.0f, 1.0f);
  float Colour = 0;  // 0..1, pulses while a car is in the contact zone
  std::uint8_t Warned = 0;  // the missing goal point was logged
};
extern GoalMarkerPlaceRecord GoalMarkerPlace;
// The goal marker's place at a track point: shifted along the point's lateral
// axis by its racing-line offset. The referee judges the car there and the
// marker is drawn there.
struct TrackPoint;
Triple GoalPointPosition(const TrackPoint& p);
// The goal marker's scale along its three axes for the car: the marker's box
// (GoalMarkerBounds) grown to the car's half width, its height and half its
// length, times MarkerSize. The speed trap is judged, the marker drawn and
// the contact zones laid out with it, so a car fits the box it sees.
Triple GoalMarkerScale(const CarRecord& car);
// Puts the goal marker at track point `point` for the car; false (with a log
// line, once per race) when the track has no such point.
bool PlaceGoalMarker(const CarRecord& car, int point);
