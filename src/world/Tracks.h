// What the scenario loader calls of the track files: the track objects, the
// track points or waypoints, the checkpoints, and their release.
#pragma once

void LoadTrackObjects(const char* scenarioName, int track);
void LoadTrackPoints(const char* scenarioName, int track);
void LoadScenarioCheckpoints();
void FreeTracks();
