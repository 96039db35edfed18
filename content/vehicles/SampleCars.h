// The sample cars for a run folder, made by code in the game's own formats:
// for each car of SampleCarData.h its body model (lights, damage parts, the
// two plate shapes, badges), four rims, ".cpo" hull, ".cob" mesh, textures
// and "Motoren2" engine samples; the sample trailer "Haenger\Anhaenger";
// the plate and badge glyph strips and the twelve plate backgrounds.
#pragma once
#include <string>

// runFolder is a native path. false when a file cannot be written.
bool WriteSampleCars(const std::string& runFolder);
