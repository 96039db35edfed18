// Small street networks made with the writer, for the street and traffic tests.
#pragma once
#include "world/StreetNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

// Small networks made with the writer. Straight segments have tangents equal
// to their chord, so the curve is linear in t.
struct NetBuilder {
  StreetFileContent c;
  NetBuilder() {
    StreetProfile two;
    two.Offset[0] = -20.0f;
    two.Offset[1] = 20.0f;
    two.LaneCount = 2;
    c.Profiles.push_back(two);
  }
  std::uint16_t Point(float x, float z, float tx = 0, float tz = 1) {
    StreetPoint p;
    p.Position[0] = x;
    p.Position[2] = z;
    p.Tangent[0] = tx;
    p.Tangent[2] = tz;
    c.Points.push_back(p);
    return static_cast<std::uint16_t>(c.Points.size() - 1);
  }
  // A straight road from (x0, z0) to (x1, z1) with one section of profile 0.
  int Straight(float x0, float z0, float x1, float z1, std::uint16_t flags = 0, float length = -1.0f) {
    const float dx = x1 - x0, dz = z1 - z0, d = std::sqrt(dx * dx + dz * dz);
    const std::uint16_t a = Point(x0, z0, dx / d, dz / d), b = Point(x1, z1, dx / d, dz / d);
    StreetSegment s;
    s.StartPoint = a;
    s.EndPoint = b;
    s.FirstSection = static_cast<std::uint16_t>(c.Sections.size());
    s.SectionCount = 1;
    s.StartScale = d;
    s.EndScale = d;
    s.Length = length < 0.0f ? d : length;
    s.Weight = 1;
    s.Flags = flags;
    c.Sections.push_back(StreetSection{0, 50, 0.0f});
    c.Segments.push_back(s);
    return static_cast<int>(c.Segments.size() - 1);
  }
  StreetSegment& Seg(int i) { return c.Segments[static_cast<std::size_t>(i)]; }
  void Successors(int segment, int first, int count) {
    Seg(segment).FirstSuccessor = static_cast<std::uint16_t>(first);
    Seg(segment).SuccessorCount = static_cast<std::uint16_t>(count);
  }
  bool Load() {
    const std::vector<std::uint8_t> bytes = EncodeStreetFile(c);
    return ParseStreetFile(bytes.data(), bytes.size(), "test.str");
  }
  // A 4 x 4 cell area: x and z in [-2048, 2048].
  void LoadWithSlots(int track = 1) {
    ASSERT_TRUE(Load());
    BuildSpawnSlots(4, 4, track);
  }
};
