// The front end's choice lists built from what lies on disk: the car list
// reset, the complete rim sets and every car's vinyl textures. Paths are
// relative to the current directory; results are rows of data-set tables.
#pragma once

namespace VGK {
class CQ_NDDataSet;
}

constexpr int kFrontEndTableCars = 108;
constexpr int kFrontEndTableRims = 136;
constexpr int kFrontEndTableVinylSlots = 120;
constexpr int kFrontEndTableVinyls = 140;
constexpr int kFrontEndTableVehicle3D = 30;

// True when the eight model and material files of rim set `name` exist below `folder`.
bool IsRimSetComplete(const char* name, const char* folder);

void ScanCars(VGK::CQ_NDDataSet& dataSet);
void ScanRims(VGK::CQ_NDDataSet& dataSet);
void ScanVinyls(VGK::CQ_NDDataSet& dataSet);
