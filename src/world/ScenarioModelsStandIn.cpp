// STAND-IN until the model table exists: every model load reports a missing
// file, so that a scenario loads without its objects, trees and markers.
#include "world/ScenarioModels.h"

#include "physics/CpoFile.h"

namespace {
int NoModel(const char*, const char*) { return -1; }
void NoFree(int) {}
void NoBuffers() {}
bool NoSource(int, ScenarioBatchSource&) { return false; }
}  // namespace

ScenarioModelTable DefaultScenarioModels() { return {NoModel, NoModel, NoFree, NoFree, NoBuffers, NoSource, LoadCpoShapes}; }
ScenarioModelTable ScenarioModels = DefaultScenarioModels();
