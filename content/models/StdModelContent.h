// Sample content: the race's standard models made by code (start-light
// gantry, ideal-line marker, arrows, pickups, flame, pointer arrow and the
// opponent markers, and the debris, a piece model of a node per shard), each a
// MOX file with its MTL and PTX textures.
#pragma once
#include <string>
#include <vector>

// Game paths of the models written, relative to the run folder.
std::vector<std::string> StdModelPaths();
// The texture folder a standard model's textures lie in.
std::string StdModelTextureFolder(const std::string& modelPath);
// runFolder is a native path; false when a file cannot be written.
bool WriteStdModelContent(const std::string& runFolder);
