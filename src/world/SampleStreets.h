// The street network of the sample scenario: the village grid inside the
// circuit, two-way streets of one lane each way with junction links at every
// crossing, and one one-way street of two lanes.
#pragma once
#include "world/StreetNetwork.h"
#include "world/TrafficSettings.h"

#include <string>

StreetFileContent SampleStreetNetwork();
// Four vehicle types: a small car, a van, a bus and a lorry.
TrafficSettingsText SampleTrafficSettings();
// Writes "Traffic\Streets\Falkenried.str" and ".slt" below runFolder (a native path).
bool WriteSampleStreets(const std::string& runFolder);
