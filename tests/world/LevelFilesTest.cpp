// The level file readers on small files made by the writers: what they read,
// and that every damaged file fails cleanly.
#include "TinyLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The cell file is checked against the geometry it indexes, so the caller passes the pair that
// belongs together. Several cases below damage only one of the two.
bool ParseCells(const Bytes& bytes, const GeometryFile& geometry, CellFile& out) {
  return ParseCellFile(bytes.data(), bytes.size(), geometry, out, "test.qad");
}

// --- .sky -------------------------------------------------------------------

struct SkyCase {
  const char* Name;
  const char* Text;
  // Picks which of the "#" sections apply, on top of the lines before the first "#".
  std::uint32_t Seed;
  // The expected results begin here: the values after all the applying lines have been read in
  // order, a later line replacing an earlier one.
  std::uint32_t SunCol;
  std::uint32_t FogCol;
  const char* SkyTex;
};

// With three sections the chosen one is seed % 3: 5 gives 2, 4 gives 1 and 3 gives 0. Section 0
// applies as well: at seed 4 its FogCol aaaaaa stays, while section 1 replaces SunCol with bbbbbb.
// At seed 5 section 2 then overwrites that FogCol with cccccc.
TEST(SkyFile, VariantTable) {
  const SkyCase cases[] = {
      // Without "#" lines every line applies.
      {"no sections", "SunCol,111111\nFogCol,222222\nSkyTex,a.tga\n", 7, 0x111111, 0x222222, "a.tga"},
      // One "#": variant 0, the lines before and after it.
      {"one section", "SunCol,111111\n#\nFogCol,333333\n", 9, 0x111111, 0x333333, ""},
      // Three sections, seed 5: before the first "#", section 0 and section 2.
      {"three sections seed 5",
       "SunCol,111111\n#\nFogCol,aaaaaa\n#\nSunCol,bbbbbb\nSkyTex,one.tga\n#\nFogCol,cccccc\nSkyTex,two.tga\n", 5,
       0x111111, 0xcccccc, "two.tga"},
      {"three sections seed 4",
       "SunCol,111111\n#\nFogCol,aaaaaa\n#\nSunCol,bbbbbb\nSkyTex,one.tga\n#\nFogCol,cccccc\nSkyTex,two.tga\n", 4,
       0xbbbbbb, 0xaaaaaa, "one.tga"},
      {"three sections seed 3",
       "SunCol,111111\n#\nFogCol,aaaaaa\n#\nSunCol,bbbbbb\nSkyTex,one.tga\n#\nFogCol,cccccc\nSkyTex,two.tga\n", 3,
       0x111111, 0xaaaaaa, ""},
      // Keys without regard to case; unknown keys and comments are ignored.
      {"case and unknown keys", "sUNcOL,abcdef\nWind,5\n;FogCol,999999\n", 0, 0xabcdef, 0x5b624b, ""},
  };
  for (const SkyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Fresh for each case, because a key that no applying line sets keeps the value it had before
    // the call.
    SkySettings sky;
    ApplySkyText(c.Text, std::strlen(c.Text), c.Seed, sky);
    EXPECT_EQ(sky.SunCol, c.SunCol);
    // The last case expects 0x5b624b, what a new SkySettings holds, since its only FogCol line is
    // commented out with ";".
    EXPECT_EQ(sky.FogCol, c.FogCol);
    EXPECT_EQ(sky.SkyTex, c.SkyTex);
  }
}

TEST(SkyFile, WriterSectionsChooseByTheSeed) {
  // The first argument holds the keys common to all seeds, the second one list of keys per
  // section.
  const std::string text = EncodeSkyText({{"CarShd", "11000000"}}, {{{"SunCol", "aaaaaa"}}, {{"SunCol", "bbbbbb"}}});
  for (std::uint32_t seed : {0u, 1u, 2u, 3u}) {
    SkySettings sky;
    ApplySkyText(text.data(), text.size(), seed, sky);
    EXPECT_EQ(sky.CarShd, 0x11000000u);
    // The seed wraps round the two sections: 0 and 2 give the first, 1 and 3 the second.
    EXPECT_EQ(sky.SunCol, seed % 2 ? 0xbbbbbbu : 0xaaaaaau) << seed;
  }
}

// --- .lvl and .geo ------------------------------------------------------------

TEST(LevelHead, ReadsAndNormalisesTheSun) {
  TinyLevel level;
  const Bytes bytes = EncodeLevelHead(level.Head);
  ASSERT_EQ(bytes.size(), kLevelHeadSize);
  LevelHead head;
  ASSERT_TRUE(ParseLevelHead(bytes.data(), bytes.size(), head, "t.lvl"));
  EXPECT_EQ(head.StartPosition, Triple(10, 20, 30));
  EXPECT_EQ(head.SunDirection, Triple(0, 1, 0));
  // The bytes behind the 63rd are still in the buffer, so the reader has to go by the length it is
  // given.
  EXPECT_FALSE(ParseLevelHead(bytes.data(), 63, head, "t.lvl"));
}

TEST(GeometryFile, VersionOneAndTwoGiveTheSameSlots) {
  TinyLevel level;
  // A second filled slot with empty ones before it, so the readers must keep track of where each
  // slot's vertices begin.
  level.Geometry.Slots[5].resize(3);
  // A marker in the slot's last vertex: a reader that steps by the wrong vertex size would not
  // find it there.
  level.Geometry.Slots[5][2].U1 = 7.5f;
  GeometryFile v1 = level.Geometry, v2 = level.Geometry;
  v1.Version = 1;
  v2.Version = 2;
  const Bytes b1 = EncodeGeometryFile(v1), b2 = EncodeGeometryFile(v2);
  // Version 1 carries 32 more bytes per vertex. With the 16 vertices of the tiny level and the 3
  // added to slot 5 that makes 19 x 32 = 608 bytes.
  EXPECT_EQ(b1.size(), b2.size() + (16 + 3) * 32);
  GeometryFile r1, r2;
  ASSERT_TRUE(ParseGeometryFile(b1.data(), b1.size(), r1, "v1"));
  ASSERT_TRUE(ParseGeometryFile(b2.data(), b2.size(), r2, "v2"));
  for (int s = 0; s < kGeometrySlotCount; ++s) {
    // This has to stop the test on a mismatch, because the memcmp below reads as many bytes from
    // r2 as r1 has.
    ASSERT_EQ(r1.Slots[s].size(), r2.Slots[s].size()) << s;
    // An empty vector may return a null data(), which memcmp must not be given even for a size of
    // 0.
    if (!r1.Slots[s].empty()) {
      EXPECT_EQ(std::memcmp(r1.Slots[s].data(), r2.Slots[s].data(), r1.Slots[s].size() * sizeof(LevelVertex)), 0);
    }
  }
  EXPECT_EQ(r1.Indices, r2.Indices);
  // The two readers could agree on the same wrong indices, so one of them is also held against the
  // source.
  EXPECT_EQ(r1.Indices, level.Geometry.Indices);
  EXPECT_EQ(r2.Slots[5][2].U1, 7.5f);
  EXPECT_TRUE(r2.Slots[6].empty());
}

// Damage done to the encoded bytes, for header fields that are wrong in the file itself.
// CellDamage further down changes the level before it is encoded.
struct ByteDamage {
  const char* Name;
  std::function<void(Bytes&)> Apply;
};

// Writes v low byte first, whatever the machine's byte order: 63 at offset 12 becomes 3F 00 00 00.
// The index is not checked, so at + 4 must not exceed the size of b.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(GeometryFile, DamagedFilesFail) {
  TinyLevel level;
  const Bytes good = EncodeGeometryFile(level.Geometry);
  // The offsets are 8 for the version, 12 for the slot count, 16 for the index count and 32 for a
  // vertex count. 25 indices are one more than the 24 of the level's eight triangles. 0xffffffff
  // and 0x80000000 are negative when read as signed 32-bit numbers, and 0x7fffffff vertices take
  // more bytes than 32 bits can count.
  const ByteDamage cases[] = {
      {"wrong magic", [](Bytes& b) { b[0] = 'X'; }},
      {"version 3", [](Bytes& b) { PutU32(b, 8, 3); }},
      {"63 slots", [](Bytes& b) { PutU32(b, 12, 63); }},
      {"negative index count", [](Bytes& b) { PutU32(b, 16, 0xffffffffu); }},
      {"index count past the end", [](Bytes& b) { PutU32(b, 16, 25); }},
      {"negative vertex count", [](Bytes& b) { PutU32(b, 32, 0x80000000u); }},
      {"vertex count past the end", [](Bytes& b) { PutU32(b, 32, 0x7fffffffu); }},
      {"version 1 without its per-vertex block", [](Bytes& b) { PutU32(b, 8, 1); }},
  };
  for (const ByteDamage& c : cases) {
    // Each case damages its own copy, so that a refusal comes from that one change.
    Bytes bytes = good;
    c.Apply(bytes);
    GeometryFile g;
    EXPECT_FALSE(ParseGeometryFile(bytes.data(), bytes.size(), g, c.Name)) << c.Name;
  }
  // Tries every shorter length from 0 up to one byte missing. The full length is left out because
  // it parses. The assertion ends the test at the first length that is wrongly accepted.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    GeometryFile g;
    ASSERT_FALSE(ParseGeometryFile(good.data(), cut, g, "cut")) << cut;
  }
}

// --- .qad ---------------------------------------------------------------------

TEST(CellFile, RoundTripWidensTheRecords) {
  TinyLevel level;
  level.Cells.Placements[0].Scale = -2.0f;
  level.Cells.Placements[0].Darkening = 7;
  const Bytes bytes = EncodeCellFile(level.Cells);
  CellFile cells;
  ASSERT_TRUE(ParseCells(bytes, level.Geometry, cells));
  EXPECT_EQ(cells.Width, 2);
  // Width 2 and four cells make a 2 x 2 grid. The check must hold before Cells[3] is read.
  ASSERT_EQ(cells.Cells.size(), 4u);
  EXPECT_EQ(cells.Cells[3].PlacementCount, 1);
  // The texture names come first and the object names follow them in the same list: entry 0 is the
  // texture, entry 1 the object.
  EXPECT_STREQ(cells.Names[1].data(), "Haus");
  ASSERT_EQ(cells.Objects.size(), 1u);
  EXPECT_EQ(cells.Objects[0].Type, 1);
  EXPECT_EQ(cells.Objects[0].Kind, 2);
  EXPECT_STREQ(cells.Objects[0].KickSound, "ko_haus");
  EXPECT_EQ(cells.Objects[0].KickSample, -1);
  // A negative scale: drawn at the positive scale, 70 units lower.
  EXPECT_EQ(cells.Placements[0].Scale, 2.0f);
  EXPECT_EQ(cells.Placements[0].Position.y, -70.0f);
  EXPECT_EQ(cells.Placements[0].Darkening, 7);
  EXPECT_EQ(cells.Placements[0].State, -1.0f);
  ASSERT_EQ(cells.SoundSources.size(), 1u);
  EXPECT_STREQ(cells.SoundSources[0].Name, "Bach");
  // Still -1 after reading: the sample is loaded by name in a later step, and a voice of 0 or
  // above would mean that the source is playing.
  EXPECT_EQ(cells.SoundSources[0].SampleSlot, -1);
  EXPECT_EQ(cells.SoundSources[0].Voice, -1);
  // The reader leaves the list empty and does not put the default surface into it.
  EXPECT_TRUE(cells.Surfaces.empty());
  EXPECT_EQ(cells.TriangleCount, 8);
}

TEST(CellFile, ObjectRecordFormats) {
  struct Case {
    std::uint32_t Format;
    std::int16_t Kind;
    const char* Kick;
  };
  // The tiny level's object has a kind and a kick sound, and the format decides how much of them
  // is written. Format 0 keeps the type only, so the kind reads as -1; format 1 adds the kind, and
  // 0x10000 the sound name.
  const Case cases[] = {{0, -1, ""}, {1, 2, ""}, {0x10000, 2, "ko_haus"}};
  for (const Case& c : cases) {
    TinyLevel level;
    level.Cells.ObjectFormat = c.Format;
    const Bytes bytes = EncodeCellFile(level.Cells);
    CellFile cells;
    ASSERT_TRUE(ParseCells(bytes, level.Geometry, cells)) << c.Format;
    EXPECT_EQ(cells.Objects[0].Type, 1);
    EXPECT_EQ(cells.Objects[0].Kind, c.Kind) << c.Format;
    EXPECT_STREQ(cells.Objects[0].KickSound, c.Kick);
  }
}

TEST(CellFile, LightFormatsZeroAndOne) {
  for (std::uint32_t format : {0u, 1u}) {
    SCOPED_TRACE(format);
    TinyLevel level;
    level.Cells.LightFormat = format;
    // Set for both formats, so that format 0 shows the two values being lost.
    level.Cells.Lights[0].Kind = 8;
    level.Cells.Lights[0].Phase = 0.25f;
    const Bytes bytes = EncodeCellFile(level.Cells);
    CellFile cells;
    ASSERT_TRUE(ParseCells(bytes, level.Geometry, cells));
    const LevelLight& l = cells.Lights[0];
    EXPECT_EQ(l.Position, Triple(200, 50, 200));
    // The translation stands in the fourth row of the matrix and repeats the position. For format
    // 0 the reader has to build it, as that record has no matrix.
    EXPECT_EQ(l.Transform[3][0], 200.0f);
    EXPECT_EQ(l.Transform[3][2], 200.0f);
    EXPECT_EQ(l.Transform[0][0], 1.0f);
    // The stored colour had no alpha: it is made opaque.
    EXPECT_EQ(l.Colour, 0xffffeeddu);
    EXPECT_EQ(l.Word2, -1);
    // The short record knows only position and colour.
    EXPECT_EQ(l.Kind, format == 0 ? 0 : 8);
    EXPECT_EQ(l.Phase, format == 0 ? 0.0f : 0.25f);
  }
}

TEST(CellFile, SurfacesAndTheirTextureTable) {
  TinyLevel level;
  SurfaceType asphalt;
  std::strcpy(asphalt.Name, "Asphalt");
  // Different from the default's 100, so a reader that filled in defaults would be noticed.
  asphalt.FrontGrip = 95;
  level.Cells.Surfaces = {DefaultSurfaceType(), asphalt};
  // An index into Surfaces, so it must stay below the two entries set above.
  level.Cells.TextureSurface[0] = 1;
  const Bytes bytes = EncodeCellFile(level.Cells);
  CellFile cells;
  ASSERT_TRUE(ParseCells(bytes, level.Geometry, cells));
  ASSERT_EQ(cells.Surfaces.size(), 2u);
  EXPECT_STREQ(cells.Surfaces[1].Name, "Asphalt");
  EXPECT_EQ(cells.Surfaces[1].FrontGrip, 95);
  EXPECT_EQ(cells.TextureSurface[0], 1);
  // The surface a level without any gets.
  const SurfaceType d = DefaultSurfaceType();
  EXPECT_STREQ(d.Name, "Default");
  EXPECT_EQ(d.Dirt, 0);
  EXPECT_EQ(d.FrontGrip, 100);
  EXPECT_EQ(d.RearGrip, 100);
  EXPECT_EQ(d.GroundDrag, 0);
  EXPECT_EQ(d.ParticleStyle, 0);
  // Flag 1 marks hard ground, where tyre marks need a strong enough slip.
  EXPECT_EQ(d.Flags, 1);
  EXPECT_EQ(d.Rest[0], 0);
}

TEST(CellFile, OldGeometryRaisesHighMaterialKinds) {
  TinyLevel level;
  level.Cells.TexChunks.resize(3);
  level.Cells.TexChunks[0].Material = 0xdf0;
  level.Cells.TexChunks[1].Material = 0xe05;
  level.Cells.TexChunks[2].Material = 0xff0;
  // The sub-version belongs to the geometry file, yet it changes how the cell file is read: the
  // same cell bytes are parsed with both.
  for (std::int32_t sub : {0x10000, 0x10001}) {
    GeometryFile g = level.Geometry;
    g.SubVersion = sub;
    CellFile cells;
    ASSERT_TRUE(ParseCells(EncodeCellFile(level.Cells), g, cells));
    const bool raised = sub < 0x10001;
    EXPECT_EQ(cells.TexChunks[0].Material, 0xdf0);
    // Raising adds 0x100 to the whole value. The kind sits above the low four bits, so 0xe0
    // becomes 0xf0 and the low 5 is kept. 0xdf0 above is under the limit and stays.
    EXPECT_EQ(cells.TexChunks[1].Material, raised ? 0xf05 : 0xe05);
    // The sum 0xff0 + 0x100 = 0x10f0 needs more than 12 bits, so the field must not be masked to
    // three hex digits.
    EXPECT_EQ(cells.TexChunks[2].Material, raised ? 0x10f0 : 0xff0);
  }
}

// Damage done to the level before it is encoded: the file is laid out properly but holds values
// that do not fit together. The cell, moving object and grass tests share it.
struct CellDamage {
  const char* Name;
  std::function<void(TinyLevel&)> Apply;
};

TEST(CellFile, DamagedFilesFail) {
  const CellDamage cases[] = {
      {"width x height is not the cell count", [](TinyLevel& l) { l.Cells.Width = 3; }},
      {"zero width", [](TinyLevel& l) { l.Cells.Width = 0; }},
      {"geometry slot 64", [](TinyLevel& l) { l.Cells.Cells[1].GeometrySlot = 64; }},
      {"cell triangles past the array", [](TinyLevel& l) { l.Cells.Cells[3].TriangleCount = 3; }},
      {"negative first triangle", [](TinyLevel& l) { l.Cells.Cells[0].FirstTriangle = -1; }},
      {"cell quad chunks past the array", [](TinyLevel& l) { l.Cells.Cells[3].QuadChunkCount = 2; }},
      {"cell placements past the array",
       [](TinyLevel& l) {
         // First 1 plus count 1 ends at 2, past the level's single placement.
         l.Cells.Cells[2].FirstPlacement = 1;
         l.Cells.Cells[2].PlacementCount = 1;
       }},
      {"cell lights past the array", [](TinyLevel& l) { l.Cells.Cells[3].FirstLight = 1; }},
      {"quad chunk past the triangles", [](TinyLevel& l) { l.Cells.QuadChunks[2].TriangleCount = 9; }},
      {"quad chunk of an unknown material", [](TinyLevel& l) { l.Cells.QuadChunks[0].TexChunk = 1; }},
      {"more triangles than the geometry", [](TinyLevel& l) { l.Cells.TriangleCount = 9; }},
      {"index past its slot's vertices", [](TinyLevel& l) { l.Geometry.Indices[7] = 16; }},
      {"cell in an empty slot", [](TinyLevel& l) { l.Cells.Cells[0].GeometrySlot = 1; }},
      {"placement of an unknown object", [](TinyLevel& l) { l.Cells.Placements[0].Object = 1; }},
      {"13 surfaces", [](TinyLevel& l) { l.Cells.Surfaces.assign(13, DefaultSurfaceType()); }},
      {"texture of an unknown surface",
       [](TinyLevel& l) {
         l.Cells.Surfaces.assign(2, DefaultSurfaceType());
         // With two surfaces the valid indices are 0 and 1. Entry 9 has no texture name in this
         // level, so the reader must check the table beyond the named textures.
         l.Cells.TextureSurface[9] = 2;
       }},
      {"more objects than object names", [](TinyLevel& l) { l.Cells.Objects.resize(2); }},
      {"257 texture names",
       [](TinyLevel& l) {
         // 256 names in front of the level's own texture name make 257, and the object name stays
         // last.
         l.Cells.Names.insert(l.Cells.Names.begin(), 256, TinyLevel::Name("t"));
         // The count has to follow, or the added names would be taken for object names.
         l.Cells.TextureNameCount = 257;
       }},
      {"fine index shorter than its table", [](TinyLevel& l) { l.Cells.FineIndex.resize(60); }},
      {"fine-cell offset outside the block", [](TinyLevel& l) { l.Cells.FineIndex[1] = 0x40; }},
      {"fine group of an unknown cell",
       [](TinyLevel& l) {
         // 64 lists for 2 x 2 cells: every cell is divided into 4 x 4 fine cells.
         std::vector<std::vector<FineGroup>> fine(64);
         // The group names cell 4, while the grid has cells 0 to 3.
         fine[10].push_back(FineGroup{4, {0}});
         l.Cells.FineIndex = BuildFineIndex(2, 2, fine);
       }},
      {"fine group triangle past its cell",
       [](TinyLevel& l) {
         std::vector<std::vector<FineGroup>> fine(64);
         // Each cell has two triangles, 0 and 1. Triangle 0 is valid, so the reader has to check
         // the whole list to find the 2.
         fine[10].push_back(FineGroup{1, {0, 2}});
         l.Cells.FineIndex = BuildFineIndex(2, 2, fine);
       }},
      {"fine list without its end",
       [](TinyLevel& l) {
         // The table takes 64 x 4 = 256 bytes, which leaves two bytes for a list.
         l.Cells.FineIndex.resize(64 * 4 + 2);
         // Every fine cell points at offset 256, the first byte behind the table, so the list
         // there runs into the end of the block.
         for (int f = 0; f < 64; ++f) PutU32(l.Cells.FineIndex, static_cast<std::size_t>(f) * 4, 256);
         l.Cells.FineIndex[256] = 1;
       }},
  };
  for (const CellDamage& c : cases) {
    TinyLevel level;
    c.Apply(level);
    const Bytes bytes = EncodeCellFile(level.Cells);
    CellFile cells;
    // Uses the geometry after the damage, since one of the cases changes an index in it and not
    // the cell file.
    EXPECT_FALSE(ParseCells(bytes, level.Geometry, cells)) << c.Name;
  }
  TinyLevel level;
  const Bytes good = EncodeCellFile(level.Cells);
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    CellFile cells;
    // The prefix is copied into a buffer of its own, so a read past the cut leaves the allocation,
    // where a memory checker can see it.
    ASSERT_FALSE(ParseCells(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), level.Geometry, cells))
        << cut;
  }
}

TEST(CellFile, NamesWithoutTerminatorStayBounded) {
  TinyLevel level;
  Bytes bytes = EncodeCellFile(level.Cells);
  // The texture name and the sound name fill their fields completely.
  std::memset(bytes.data() + kCellHeaderSize, 'A', 32);
  // The sound source is the last record of the file, and its name starts 12 bytes into it.
  const std::size_t sound = bytes.size() - kSoundSourceRecordSize + 12;
  std::memset(bytes.data() + sound, 'B', 32);
  CellFile cells;
  ASSERT_TRUE(ParseCells(bytes, level.Geometry, cells));
  // All 32 bytes were letters, so the reader gives up the last one for the terminator and 31
  // remain.
  EXPECT_EQ(std::strlen(cells.Names[0].data()), 31u);
  EXPECT_EQ(std::strlen(cells.SoundSources[0].Name), 31u);
}

TEST(CellFile, LongObjectSoundNameIsDropped) {
  TinyLevel level;
  Bytes bytes = EncodeCellFile(level.Cells);
  // The object record follows the header and the two names of 32 bytes each.
  const std::size_t record = kCellHeaderSize + 2 * 32;
  // Copies the 17 characters without their closing zero, over the sound name at offset 20 of the
  // record.
  std::memcpy(bytes.data() + record + 20, "a_name_of_sixteen", 17);
  CellFile cells;
  ASSERT_TRUE(ParseCells(bytes, level.Geometry, cells));
  // Unlike the names in the test before, which are cut to fit, a sound name that is too long is
  // discarded whole.
  EXPECT_STREQ(cells.Objects[0].KickSound, "");
}

// --- .sni -----------------------------------------------------------------------

TEST(MovingObjectFile, ReadsObjectsAndPoints) {
  TinyLevel level;
  level.Moving.Points[2].Speed = 42;
  const Bytes bytes = EncodeMovingObjectFile(level.Moving);
  MovingObjectFile file;
  ASSERT_TRUE(ParseMovingObjectFile(bytes.data(), bytes.size(), file, "t.sni"));
  ASSERT_EQ(file.Objects.size(), 1u);
  EXPECT_STREQ(file.Objects[0].Name, "Brenner");
  EXPECT_EQ(file.Objects[0].SampleSlot, -1);
  // The file gives no direction of travel; UpdateMovingObjects turns the object along its path
  // later.
  EXPECT_EQ(file.Objects[0].Orientation, Matrix3::Identity());
  EXPECT_EQ(file.Points[2].Speed, 42.0f);
}

TEST(MovingObjectFile, DamagedFilesFail) {
  const CellDamage cases[] = {
      {"path past the points", [](TinyLevel& l) { l.Moving.Objects[0].FirstPathPoint = 1; }},
      {"empty path", [](TinyLevel& l) { l.Moving.Objects[0].PathPointCount = 0; }},
      {"model index past the table", [](TinyLevel& l) { l.Moving.Objects[0].ModelIndex = kMaxModels; }},
  };
  for (const CellDamage& c : cases) {
    TinyLevel level;
    c.Apply(level);
    const Bytes bytes = EncodeMovingObjectFile(level.Moving);
    MovingObjectFile file;
    EXPECT_FALSE(ParseMovingObjectFile(bytes.data(), bytes.size(), file, c.Name)) << c.Name;
    // A refused file must not leave objects behind that a caller could go on to use.
    EXPECT_TRUE(file.Objects.empty());
  }
  TinyLevel level;
  const Bytes good = EncodeMovingObjectFile(level.Moving);
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    MovingObjectFile file;
    ASSERT_FALSE(ParseMovingObjectFile(good.data(), cut, file, "cut")) << cut;
  }
}

// --- shadow map ---------------------------------------------------------------

TEST(ShadowMapFile, ShortSamplesLeaveTheHeaderOnly) {
  TinyLevel level;
  const Bytes good = EncodeShadowMap(level.Shadow);
  ShadowMap map;
  ASSERT_TRUE(ParseShadowMap(good.data(), good.size(), map, "t.smp"));
  EXPECT_EQ(map.Width(), 2u);
  EXPECT_EQ(map.Samples.size(), 6u);
  // One byte short is no failure: the call returns true with the header read. The same map is used
  // again, so the six samples of the first call must be gone.
  ASSERT_TRUE(ParseShadowMap(good.data(), good.size() - 1, map, "t.smp"));
  EXPECT_EQ(map.Height(), 3u);
  EXPECT_TRUE(map.Samples.empty());
  // Less than a whole header is the one thing refused here.
  EXPECT_FALSE(ParseShadowMap(good.data(), kShadowMapHeaderSize - 1, map, "t.smp"));
  // Sizes whose product overflows 32 bits are measured in 64.
  Bytes huge = good;
  // 0x10000 x 0x10001 is 0x100010000, which would wrap to 0x10000 in 32 bits.
  PutU32(huge, 0, 0x10000);
  PutU32(huge, 4, 0x10001);
  ASSERT_TRUE(ParseShadowMap(huge.data(), huge.size(), map, "t.smp"));
  EXPECT_TRUE(map.Samples.empty());
}

// --- grass --------------------------------------------------------------------

TEST(GrassFile, BudgetRules) {
  struct Case {
    std::int32_t Stored;
    int Detail;
    std::int32_t Budget;
  };
  // A stored count of 0 or less means 32768. Others are rounded up to a multiple of 1024 and
  // capped at 32768, so 1025 gives 2048 and 40000 gives 32768. Detail 5 doubles the result: 1500
  // becomes 2048, then 4096. Details 1 to 4 change nothing.
  const Case cases[] = {{0, 1, 32768},     {-5, 2, 32768},   {1, 1, 1024},      {1024, 1, 1024},
                        {1025, 3, 2048},   {40000, 1, 32768}, {1500, 5, 4096},  {0, 5, 65536}, {2048, 4, 2048}};
  for (const Case& c : cases)
    EXPECT_EQ(GrassVertexBudget(c.Stored, c.Detail), c.Budget) << c.Stored << " at detail " << c.Detail;
}

TEST(GrassFile, ReadsAndRefusesDamage) {
  TinyLevel level;
  const Bytes good = EncodeGrassFile(level.Grass);
  GrassFile grass;
  ASSERT_TRUE(ParseGrassFile(good.data(), good.size(), grass, "t.ro1"));
  EXPECT_EQ(grass.Patches.size(), 3u);
  EXPECT_STREQ(grass.TextureNames[0].data(), "GrasBueschel");
  const CellDamage cases[] = {
      {"version 0x10001", [](TinyLevel& l) { l.Grass.Version = 0x10001; }},
      {"17 textures", [](TinyLevel& l) { l.Grass.TextureNames.resize(17); }},
      {"no kinds", [](TinyLevel& l) { l.Grass.Kinds.clear(); }},
      {"cell table not width x height", [](TinyLevel& l) { l.Grass.GridWidth = 3; }},
      {"cell patches past the array", [](TinyLevel& l) { l.Grass.Cells[1].PatchCount = 2; }},
      {"negative first patch", [](TinyLevel& l) { l.Grass.Cells[0].FirstPatch = -1; }},
      {"patch of an unknown kind", [](TinyLevel& l) { l.Grass.Patches[0].Kind = 2; }},
      {"no patches",
       [](TinyLevel& l) {
         // The cells are emptied along with the patches, so their ranges stay valid and the
         // missing patches are the only reason to refuse the file.
         l.Grass.Patches.clear();
         l.Grass.Cells = {GrassCell{0, 0}, GrassCell{0, 0}};
       }},
  };
  for (const CellDamage& c : cases) {
    TinyLevel damaged;
    c.Apply(damaged);
    const Bytes bytes = EncodeGrassFile(damaged.Grass);
    GrassFile g;
    EXPECT_FALSE(ParseGrassFile(bytes.data(), bytes.size(), g, c.Name)) << c.Name;
  }
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    GrassFile g;
    ASSERT_FALSE(ParseGrassFile(good.data(), cut, g, "cut")) << cut;
  }
}

TEST(LevelGrid, CellOfAPosition) {
  // The grid is global and must be put back for other tests. The loop below uses EXPECT, which
  // carries on after a failure, so the last line is reached.
  const LevelGrid saved = Scenario.Grid;
  Scenario.Grid.Width = 4;
  Scenario.Grid.Height = 2;
  struct Case {
    float X, Z;
    int Cell;
  };
  // Cells are 1024 units wide and the grid is centred on the origin: x runs from -2048 up to but
  // not including 2048. The index is row x 4 + column, so (0, 0) is row 1, column 2, cell 6. At
  // (-0.5, -0.5) cutting the fraction off first would give 6 instead of 1.
  const Case cases[] = {{0, 0, 6},          {-1, 0, 5},       {-0.5f, -0.5f, 1}, {-2048, -1024, 0}, {2047, 1023, 7},
                        {2048, 0, -1},      {-2049, 0, -1},   {0, 1024, -1},     {0, -1025, -1},    {1e30f, 0, -1},
                        {std::nanf(""), 0, -1}};
  // 1e30 and NaN have no int value, and converting them is undefined in C++, so they have to be
  // turned away while still floats.
  for (const Case& c : cases) EXPECT_EQ(LevelCellIndexAt(c.X, c.Z), c.Cell) << c.X << ", " << c.Z;
  Scenario.Grid = saved;
}

}  // namespace
