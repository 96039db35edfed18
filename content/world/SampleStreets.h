// The street network of the sample scenario: the village grid inside the
// circuit, two-way streets of one lane each way with junction links at every
// crossing (the streets along x have the right of way), one one-way street
// of two lanes, and the circuit itself as a one-way ring road of two lanes
// whose lane 1 a lane-closure box closes along its straightest stretch.
#pragma once
#include "world/StreetNetwork.h"
#include "world/TrafficSettings.h"
#include "world/TriggerBoxes.h"

#include <cstddef>
#include <string>
#include <utility>

// Units from a crossing's centre to where its roads begin, and the radius of
// the corners the junction links turn along. A right turn's lane runs 3.5 m
// inside it: the bus (7 m between its axles, 0.6 rad at full lock) needs some
// 11 m to stay in its lane.
constexpr float kSampleCornerRadius = 160.0f;

StreetFileContent SampleStreetNetwork();
// Four vehicle types: a small car, a van, a bus and a lorry in colour variants.
TrafficSettingsText SampleTrafficSettings();
// Writes "Traffic\Streets\Falkenried.str" and ".slt" below runFolder (a native path).
bool WriteSampleStreets(const std::string& runFolder);
// The circuit samples (first, count) along which lane 1 of the ring road can
// be closed, and the type-18 box (track 1) that closes it.
std::pair<std::size_t, std::size_t> SampleClosableStretch();
TriggerBox SampleClosableLaneBox();
