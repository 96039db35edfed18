// STAND-IN until the track files are read: a scenario loads without tracks.
#include "world/Tracks.h"

void LoadTrackObjects(const char*, int) {}
void LoadTrackPoints(const char*, int) {}
void LoadScenarioCheckpoints() {}
void FreeTracks() {}
