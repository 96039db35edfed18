// A tiny level made with the level writers: a 2 x 2 grid of cells, each a
// square of two triangles in geometry slot 0, one material, one texture,
// one object placed once, one light and one sound source. Tests change the
// records before writing them to show one fault at a time.
#pragma once
#include "world/LevelFiles.h"
#include "world/TriggerBoxes.h"

#include <cstring>
#include <string>
#include <vector>

struct TinyLevel {
  LevelHead Head;
  GeometryFile Geometry;
  CellFile Cells;
  MovingObjectFile Moving;
  ShadowMap Shadow;
  GrassFile Grass;

  TinyLevel() {
    Head.StartPosition = Triple(10, 20, 30);
    Head.SunDirection = Triple(0, 2, 0);
    auto& slot = Geometry.Slots[0];
    Cells.Width = 2;
    Cells.Height = 2;
    Cells.Cells.resize(4);
    for (int c = 0; c < 4; ++c) {
      const float x0 = (c % 2 - 1) * 1024.0f, z0 = (c / 2 - 1) * 1024.0f;
      const auto base = static_cast<std::uint16_t>(slot.size());
      for (int k = 0; k < 4; ++k) {
        LevelVertex v;
        v.X = x0 + (k == 1 || k == 2 ? 1024.0f : 0.0f);
        v.Z = z0 + (k >= 2 ? 1024.0f : 0.0f);
        v.Y = static_cast<float>(c);
        slot.push_back(v);
      }
      // Corners 0, 3, 2 and 0, 2, 1: both triangles face up.
      for (std::uint16_t i : {0, 3, 2, 0, 2, 1}) Geometry.Indices.push_back(static_cast<std::uint16_t>(base + i));
      LevelCell& cell = Cells.Cells[static_cast<std::size_t>(c)];
      cell.FirstTriangle = 2 * c;
      cell.TriangleCount = 2;
      cell.FirstQuadChunk = c;
      cell.QuadChunkCount = 1;
      cell.GeometrySlot = 0;
      Cells.QuadChunks.push_back(QuadChunk{2 * c, 2, 0, 0});
    }
    Cells.TriangleCount = 8;
    Cells.TextureNameCount = 1;
    Cells.Names.push_back(Name("Gras01"));
    Cells.Names.push_back(Name("Haus"));
    Cells.ObjectFormat = 0x10000;
    LevelObject o;
    o.Type = 1;
    o.Kind = 2;
    std::strcpy(o.KickSound, "ko_haus");
    Cells.Objects.push_back(o);
    Cells.TexChunks.resize(1);
    ObjectPlacement p;
    p.Object = 0;
    p.Position = Triple(100, 0, 100);
    p.Scale = 1.5f;
    Cells.Placements.push_back(p);
    Cells.Cells[3].FirstPlacement = 0;
    Cells.Cells[3].PlacementCount = 1;
    LevelLight l;
    l.Kind = kLightPoint;
    l.Colour = 0x00ffeedd;
    l.Position = Triple(200, 50, 200);
    Cells.Lights.push_back(l);
    Cells.Cells[3].FirstLight = 0;
    Cells.Cells[3].LightCount = 1;
    LevelSoundSource s;
    s.Position = Triple(1, 2, 3);
    std::strcpy(s.Name, "Bach");
    s.Volume = 80;
    Cells.SoundSources.push_back(s);
    // The fine index: every triangle of each cell in the fine cells below it.
    std::vector<std::vector<FineGroup>> fine(64);
    for (int f = 0; f < 64; ++f) {
      const int fx = f % 8, fz = f / 8;
      const int cell = (fz / 4) * 2 + fx / 4;
      fine[static_cast<std::size_t>(f)].push_back(FineGroup{static_cast<std::uint16_t>(cell), {0, 1}});
    }
    Cells.FineIndex = BuildFineIndex(2, 2, fine);

    MovingObject m;
    m.PathPointCount = 3;
    m.ModelIndex = 0;
    std::strcpy(m.Name, "Brenner");
    Moving.Objects.push_back(m);
    Moving.Points.resize(3);

    Shadow.Header[0] = 2;
    Shadow.Header[1] = 3;
    Shadow.Samples.assign(6, 0x3f800000u);

    Grass.TextureNames.push_back(Name("GrasBueschel"));
    Grass.Kinds.resize(2);
    Grass.GridWidth = 2;
    Grass.GridHeight = 1;
    Grass.Cells = {GrassCell{0, 2}, GrassCell{2, 1}};
    Grass.Patches.resize(3);
    Grass.Patches[2].Kind = 1;
    Grass.VertexBudget = 1500;
  }

  static std::array<char, 32> Name(const char* text) {
    std::array<char, 32> n{};
    std::strncpy(n.data(), text, 31);
    return n;
  }
};
