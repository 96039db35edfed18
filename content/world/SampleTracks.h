// The tracks of the sample scenario, made by code on its road: track 1 is
// the circuit as a closed track (racing line, section markers, a zone of
// arrow boards at the hairpin, cones and barriers as track objects, and
// waypoints for the waypoint races); track 2 is an open point-to-point run
// from the village's north street through the village, down to the start
// straight and along it to the east sweepers.
#pragma once
#include "world/TrackFiles.h"

#include <string>
#include <vector>

TrackFile SampleCircuitTrack();
std::vector<TrackObject> SampleCircuitObjects();
std::vector<Checkpoint> SampleCircuitWaypoints();
TrackFile SampleTownTrack();
std::vector<TrackObject> SampleTownObjects();

// Writes "Scenarios\Falkenried\V1\Tracks\Falkenried_01.trk", ".tob", ".wtr"
// and "Falkenried_02.trk", ".tob" below runFolder (a native path), and the
// checkpoint files.
bool WriteSampleTracks(const std::string& runFolder);
// Writes the checkpoint files "RaceDat\Falkenried_01.cpt", "Falkenried_01.wpt"
// (the rows of the circuit's waypoints) and "Falkenried_02.cpt" below
// runFolder; WriteSampleTracks writes them too.
bool WriteSampleCheckpoints(const std::string& runFolder);
