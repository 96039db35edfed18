// The race step's benchmark scene on the sample content: the circuit, 8
// computer-driven cars, 160 traffic vehicles of the four sample types (the
// per-car limit of 20 around each of the 8 cars) on the sample street
// network, the replay recording open. The benchmark and the tests that hold
// the step to its budget run the same scene.
#pragma once
#include <string>

namespace VGK {
class CQ_NDDataSet;
}

constexpr int kRaceStepSceneCars = 8;
constexpr int kRaceStepSceneTraffic = 160;

// Writes the sample scenario, cars, streets and traffic types into dir (the
// current folder, with a graphics device open) and loads the race from them;
// the data set serves the cars' data. False when anything does not load or
// the recording cannot be opened.
bool SetUpRaceStepScene(const std::string& dir, VGK::CQ_NDDataSet& data);
// Puts the cars back on the race start's grid, released as the countdown
// leaves them.
void PlaceRaceStepGrid();
// Frees the scene's streets and traffic vehicles (before the world goes),
// so that the scene can be set up again in the same program.
void FreeRaceStepSceneTraffic();
