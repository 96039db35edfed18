// Laps, checkpoints and waypoints: counting a car's laps and timing them,
// deciding when it has finished, and the gate races (checkpoint races,
// rallies and waypoint races) over the track's gates (Tracks.Checkpoints:
// Shown is the gate's active byte, Fade its highlight, Value the time it was
// passed). The referee runs the lap and gate steps once per car per step.
#pragma once
#include "system/Math3D.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct CarRecord;

void UpdateLaps(CarRecord& car);
// How far the car has come in the race (world units): on a closed track the
// lap being counted times the track length plus the distance along the
// track, on an open one the distance along it. The standings order by it.
float RaceProgressOf(const CarRecord& car);
// Race types 5 and 9.
void UpdateCheckpointGates(CarRecord& car);
// Race types 3 and 4, by the set-up's waypoint mode (ScenarioVariant).
void UpdateWaypointGates(CarRecord& car);
// Adds gate k's time bonus to the car's checkpoint time.
void AddCheckpointTime(int gate, CarRecord& car);
// Shows the split against the gate's reference (green ahead, red behind).
void ShowSplitTime(CarRecord& car, float difference);

// The goal marker model's extent (units) that CarInGateBox scales; its
// height is only drawn.
struct GateBoxBounds {
  float MinX = -1.0f, MaxX = 1.0f, MinZ = -1.0f, MaxZ = 1.0f;
  float MaxY = 1.0f;
};
extern GateBoxBounds GoalMarkerBounds;
// True when all four corners of the car lie inside the box: axes are the
// box's frame (columns), centre its middle, the bounds scaled by xScale and zScale.
bool CarInGateBox(const CarRecord& car, const Matrix3& axes, const Triple& centre, float xScale, float zScale);

// "m:ss.hh" of a time in seconds ("m:ss>hh" with the arrow).
std::string FormatLapTime(float seconds, bool arrow = false);

// Writes a message into the car's message line.
void SetCarMessage(CarRecord& car, const char* text, float time, std::uint8_t shortFlag, std::uint32_t colour);
// The standard text of the given id from the front end's data set ("" without one).
std::string StandardText(int id);
