// Replay files: what a replay holds beyond the racers' set-up, opened into the
// race set-up and the car records before a replay plays.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What OpenReplay found in the file besides the set-up and the racers: the
// traffic, trailer and model lists the replay loader rebuilds.
struct ReplayContentsRecord {
  std::vector<std::string> TrafficTypes;       // by name
  std::vector<std::int32_t> TrafficVehicleTypes;  // per recorded vehicle its type index
  std::vector<std::string> TrailerTypes;
  // Recorded model number of each car and of each moving scenario object.
  std::uint8_t CarModelNumbers[8] = {};
  std::vector<std::uint8_t> ObjectModelNumbers;
};
extern ReplayContentsRecord ReplayContents;

// Fills RaceSetup, CarCount, CurrentRaceType, the racer descriptors and
// ReplayContents from the replay; afterRace: the recording of the race just
// driven, opened into the loaded world. False when the file is missing or bad.
bool OpenReplay(const char* fileName, bool afterRace);
void CloseReplay();
