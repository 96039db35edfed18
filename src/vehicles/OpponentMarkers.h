// Helpers that let the player find the other cars, drawn once per view after
// the scene: an arrow in front of the camera pointing at the nearest car
// behind the view, a bobbing marker above every opponent, and brackets at the
// sides of the cars to be hit.
//
//   if (pointer option on && !paused && !mirror && !looking back && !route flight)
//     DrawNearestOpponentPointer();
//   race types 8, 13, 14, 15, 16, 18 and no route flight: DrawOpponentMarkers();
//   race type 16: DrawTargetBrackets();
#pragma once
#include "system/Math3D.h"

#include <cstdint>

struct Camera;
struct CarRecord;

// What the race's set-up gives the markers: the scale of the brackets, the
// mission's car limit (0 none), the fox hunt's racer-ID limit and the two
// switches of race type 16 that hide markers and brackets.
struct OpponentMarkerSettingsRecord {
  float MarkerScale = 1.2f;
  std::int32_t CarLimit = 0;
  std::int32_t FoxHuntIdLimit = 0;
  std::uint8_t Suppress[2] = {0, 0};
};
extern OpponentMarkerSettingsRecord OpponentMarkerSettings;

// The pointer's choice for the camera car: the nearest other car within 500
// units behind the view, with the arrow's alpha, scale, colour and frame.
struct PointerChoice {
  int Car = -1;  // -1 none
  float Distance = 0.0f;
  float Alpha = 0.0f;
  float Scale = 0.0f;
  float Red = 0.0f, Green = 0.0f;
  Triple Side;    // s: the horizontal normal to the direction (camera frame)
  Triple Toward;  // h: the horizontal direction towards the car (camera frame)
};
PointerChoice ChooseNearestOpponent(const Camera& camera);

// The cars that get a marker (in order, at most 8); 0 when none are drawn.
int OpponentMarkerCars(int out[8]);
// Where car i's marker floats at the clock (seconds).
Triple OpponentMarkerPosition(const CarRecord& car, float clock);
// The marker model slot 0..2 of a racer ID.
int OpponentMarkerSlot(std::int32_t racerId);
// The cars that get brackets (in order, at most 8).
int TargetBracketCars(int out[8]);

void DrawNearestOpponentPointer();
void DrawOpponentMarkers();
void DrawTargetBrackets();
