// The sample traffic vehicle types, made by code in the game's own formats:
// a small car, a van, a bus and a lorry in four colour folders that tows the
// sample trailer, each with its description text, body and wheel models,
// ".cpo" box and ".cob" mesh, textures, and the engine and extra sounds in
// "Traffic\TRmotoren".
#pragma once
#include <string>

// runFolder is a native path; false when a file cannot be written.
bool WriteSampleTrafficTypes(const std::string& runFolder);
