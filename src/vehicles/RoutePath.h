// The route path: before a race starts the camera flies along the track
// towards the player's car on a smoothed line of 20 points taken from the
// track's ideal line ahead of the player and raised above the road.
//
//   BuildRoutePath();                          // race start
//   AdvanceRoutePath(fade, camera, dt);        // each frame while the start camera runs
//   ClearRoutePath();                          // start sequence over or skipped
#pragma once
#include "system/Math3D.h"

#include <cstdint>

struct Camera;

constexpr int kRoutePathPoints = 20;
constexpr float kRoutePathSpeed = 200.0f;  // units per second

struct RoutePathPoint {
  Triple Position;
  Triple ToNext;        // vector to the next point
  std::uint8_t Bounded = 0;
  float Length = 0;     // of ToNext
  float Bank = 0;       // radians
  float Pitch = 0;      // radians
};

struct RoutePathRecord {
  std::uint8_t State = 0;  // 1 while a path exists
  float Elapsed = 0;       // seconds since the path was built
  std::int32_t Segment = 0;
  float Distance = 0;      // into the segment, units
  float Passed = 0;        // lengths of the segments already left
  float TotalLength = 0;
  float Speed = kRoutePathSpeed;
  RoutePathPoint* Points = nullptr;  // owned, PointCount of them
  std::int32_t PointCount = 0;
  std::int32_t ModelIndex = 0;       // 0 none; freed with the path
};
extern RoutePathRecord RoutePath;

// Set by the options: no camera flight before the start.
extern std::uint8_t RouteSkipSetting;

// The player car's current track point (the car record's track index).
int PlayerCarTrackPoint();

// Builds the path for the player's car, or leaves the state 0 when none is
// to be flown (split-screen fake PC, the set-up's stop flag, the options,
// race types 3, 4 and 6, or no track).
void BuildRoutePath();
// The same from the given track point.
void BuildRoutePathFrom(int trackPoint);
// Moves along the path by dt seconds and writes the camera's position,
// orientation, near distance and view width; sets fade to 2 x the seconds
// left once less than one second remains (while fade is not above 0).
void AdvanceRoutePath(float& fade, Camera& camera, float dt);
// Frees the points and the route model, clears the state and the elapsed
// time and lets the sound mixer snap its voices to the new listener.
void ClearRoutePath();
