// The street network of the sample scenario: the village grid inside the
// circuit, two-way streets of one lane each way with junction links at every
// crossing, and one one-way street of two lanes.
#pragma once
#include "world/StreetNetwork.h"

#include <string>

StreetFileContent SampleStreetNetwork();
// Writes "Traffic\Streets\Falkenried.str" below runFolder (a native path).
bool WriteSampleStreets(const std::string& runFolder);
