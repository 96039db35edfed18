// The sample level's ground as the game's readers read it from the files
// makecontent writes: its geometry and cell files, each cell's triangles
// with the water left out (it lies in the middle of the valley, and the
// wheels do not stand on it), and the height of a triangle over a point.
#pragma once

#include "world/LevelFiles.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sample_level_ground {

// The geometry and cell files of the sample level in `folder` (its "V1").
inline bool LoadLevelFiles(const std::filesystem::path& folder, GeometryFile& geometry, CellFile& cells) {
  std::vector<std::uint8_t> geoBytes, cellBytes;
  const std::string base = (folder / kSampleScenarioName).string();
  if (!ReadContentFile((base + ".geo").c_str(), geoBytes) || !ReadContentFile((base + ".qad").c_str(), cellBytes))
    return false;
  return ParseGeometryFile(geoBytes.data(), geoBytes.size(), geometry, "geo") &&
         ParseCellFile(cellBytes.data(), cellBytes.size(), geometry, cells, "qad");
}

// Calls visit(cellIndex, v) for every triangle of every cell but the
// water's, v its three corners.
template <typename Visit>
void ForEachGroundTriangle(const GeometryFile& geometry, const CellFile& cells, Visit visit) {
  for (std::size_t ci = 0; ci < cells.Cells.size(); ++ci) {
    const LevelCell& cell = cells.Cells[ci];
    for (std::int32_t q = cell.FirstQuadChunk; q < cell.FirstQuadChunk + cell.QuadChunkCount; ++q) {
      const QuadChunk& chunk = cells.QuadChunks[static_cast<std::size_t>(q)];
      if (IsWaterMaterial(cells.TexChunks[static_cast<std::size_t>(chunk.TexChunk)].Material)) continue;
      for (std::int32_t t = chunk.FirstTriangle; t < chunk.FirstTriangle + chunk.TriangleCount; ++t) {
        const LevelVertex* v[3];
        for (int k = 0; k < 3; ++k)
          v[k] = &geometry.Slots[cell.GeometrySlot][geometry.Indices[static_cast<std::size_t>(t * 3 + k)]];
        visit(ci, v);
      }
    }
  }
}

// The height of triangle p over (x, z) into `height`; false where (x, z)
// lies outside it (seen from above) or the triangle stands on edge.
inline bool HeightOnTriangle(const Triple p[3], float x, float z, float& height) {
  auto turn = [](float ax, float az, float bx, float bz, float cx, float cz) {
    return (bz - az) * (cx - ax) - (bx - ax) * (cz - az);
  };
  const float area = turn(p[0].x, p[0].z, p[1].x, p[1].z, p[2].x, p[2].z);
  if (area == 0.0f) return false;
  const float w0 = turn(x, z, p[1].x, p[1].z, p[2].x, p[2].z) / area;
  const float w1 = turn(p[0].x, p[0].z, x, z, p[2].x, p[2].z) / area;
  const float w2 = 1.0f - w0 - w1;
  if (w0 < -1e-5f || w1 < -1e-5f || w2 < -1e-5f) return false;
  height = w0 * p[0].y + w1 * p[1].y + w2 * p[2].y;
  return true;
}

}  // namespace sample_level_ground
