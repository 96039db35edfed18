// How a MOX file's version word lays out its records.
#pragma once
#include <cstdint>

struct MoxLayout {
  bool FirstLayout = false;     // versions 0x0001xxxx: no nodes and no light points whatever the counts say
  bool Indices32 = false;       // bit 0: 32-bit face indices
  int PartRecordSize = 12;      // 24 bytes from version 2.00 on
  bool HasNodes = false;        // node records follow the materials when the node count is at least 1
  bool HasLightPoints = false;  // from version 2.02 on
};

// Any value from 0x00010000 to 0x0001FFFF is the first layout; any other is
// (major << 24) | (minor << 16) | flags.
MoxLayout MoxLayoutOf(std::uint32_t version);
