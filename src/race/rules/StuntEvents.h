// Stunt, overtaking and crash-replay events.
//
// Human-driven cars earn style counters during a race: jumps, drifts,
// overtakes and combos of them. Each car keeps a ring of eight running
// events that the heads-up display shows as they grow, finish or fail; the
// counters end up in the car's result fields.
//
//   ClearStuntEvents(car);     // race start
//   UpdateStuntScoring(car);   // every simulation step and car, after the referee
#pragma once
#include "race/state/StuntEvents.h"

#include <cstdint>

struct CarRecord;

// The i-th event in ring order (0 the oldest).
StuntEvent& StuntEventAt(StuntEventRing& ring, int i);
// A new event at the ring's end; with eight events the oldest is overwritten.
StuntEvent& AddStuntEvent(StuntEventRing& ring);

void UpdateStuntScoring(CarRecord& car);
void UpdateStuntScoring(CarRecord& car, float dt);
// Forgets every running stunt event of the car (race start).
void ClearStuntEvents(CarRecord& car);
void AbortStuntEvents(CarRecord& car);
void UpdateOvertakeEvents(CarRecord& car, float dt);
void UpdateDriftEvents(CarRecord& car, float dt);
void UpdateJumpEvents(CarRecord& car, bool stopped, int lifted, float dt);
void UpdateStuntEvents(CarRecord& car, float dt);
// Frees faded and empty entries and closes the gaps; true while an event fades.
bool CompactStuntEvents(CarRecord& car);
void CheckCrashReplay(CarRecord& car, float dt);
// The replay camera mode (8..13) for a crash, from the rotating table.
int PickCrashCameraMode();
// Back to the table's first order (race start, tests).
void ResetCrashCameraModes();
