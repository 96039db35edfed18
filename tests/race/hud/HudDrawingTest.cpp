// The display drawn on the game's device with the sample content: the
// atlases' elements at their rectangles, the tachometer faces kept or
// reloaded, the mini map on the sample town and a street network too dense
// for the 2D buffer, and the map's streets in one strip against each drawn
// alone. Pictures go to pictures/hud-*.tga.
#include "graphics/TextureTestDevice.h"

#include "graphics/HudContent.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "race/hud/HudInstruments.h"
#include "race/hud/MiniMap.h"
#include "support/Pictures.h"
#include "vehicles/Cars.h"
#include "world/SampleStreets.h"
#include "world/SampleTracks.h"
#include "world/StreetNetwork.h"
#include "world/TrackFiles.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

class HudDrawing : public TextureDeviceTest {
 protected:
  void SetUp() override {
    savedSetup_ = RaceSetup;
    savedOptions_ = GameOptions;
    savedCount_ = CarCount;
    savedType_ = RaceType;
    savedTracks_ = Tracks;
    savedStreets_ = StreetNetwork;
    savedPoints_ = StartFinishPoints;
    Start(true, 800, 600);
    MainCamera = Camera{};
    MainCamera.CarIndex = 0;
    CurrentCamera = &MainCamera;
  }
  void TearDown() override {
    ReleaseTachoTextures();
    RaceSetup = savedSetup_;
    GameOptions = savedOptions_;
    CarCount = savedCount_;
    RaceType = savedType_;
    Tracks = savedTracks_;
    StreetNetwork = savedStreets_;
    StartFinishPoints = savedPoints_;
    TrafficActive = 0;
    TrafficVehicleCount = 0;
    TrafficVehicles.clear();
    Cars[0].Parameters = &Cars[0].Params;
    TextureDeviceTest::TearDown();
  }
  RaceSetupRecord savedSetup_;
  GameOptionsRecord savedOptions_;
  std::int32_t savedCount_ = 0, savedType_ = 0;
  TrackState savedTracks_;
  StreetNetworkRecord savedStreets_;
  StartFinishPointPair savedPoints_;
};

// Is anything drawn inside the rectangle of the image?
bool HasInk(const TgaImage& img, const AtlasElement& e) {
  for (int y = e.V0; y < e.V1; ++y)
    for (int x = e.U0; x < e.U1; ++x)
      if (img.Pixels[static_cast<std::size_t>(y) * img.Width + static_cast<std::size_t>(x)] >> 24) return true;
  return false;
}

TEST_F(HudDrawing, EveryAtlasElementLiesAtItsRectangle) {
  TgaImage elements = HudElementsImage(), arrows = HudArrowsImage(), symbols = HudSymbolsImage();
  TgaImage big;
  ASSERT_TRUE(LoadTgaFile("stdstuff\\Font1_big.tga", &big));
  auto& g = GraphicsDevice;
  ASSERT_NE(g.HudElements, nullptr);
  ASSERT_NE(g.Arrows, nullptr);
  ASSERT_NE(g.DSymbol, nullptr);
  ASSERT_NE(g.FontBig, nullptr);
  BeginBlack();
  SetHudAnchor(0);
  // Each rectangle drawn 1:1 on a grey cell, in rows across the screen.
  float x = 4, y = 4, rowHeight = 0;
  for (const AtlasElement& e : HudAtlasElements()) {
    const TgaImage* img = !std::strcmp(e.Atlas, "Elemente") ? &elements
                          : !std::strcmp(e.Atlas, "Pfeile") ? &arrows
                          : !std::strcmp(e.Atlas, "d_symbol") ? &symbols
                                                              : &big;
    IDirect3DTexture9* tex = !std::strcmp(e.Atlas, "Elemente") ? g.HudElements
                             : !std::strcmp(e.Atlas, "Pfeile") ? g.Arrows
                             : !std::strcmp(e.Atlas, "d_symbol") ? g.DSymbol
                                                                 : g.FontBig;
    ASSERT_LE(e.U1, static_cast<int>(img->Width)) << e.Name;
    ASSERT_LE(e.V1, static_cast<int>(img->Height)) << e.Name;
    EXPECT_TRUE(HasInk(*img, e)) << e.Name << " is empty in " << e.Atlas;
    const float w = static_cast<float>(e.U1 - e.U0) / 2.0f + 0.0f, h = static_cast<float>(e.V1 - e.V0) / 2.0f;
    if (x + w > 796) {
      x = 4;
      y += rowHeight + 6;
      rowHeight = 0;
    }
    FillRect2D(0xFF505860u, x - 2, y - 2, w + 4, h + 4);
    DrawQuad2D(0xFFFFFFFFu, x, y, w, h, static_cast<float>(e.U0), static_cast<float>(e.V0), static_cast<float>(e.U1),
               static_cast<float>(e.V1), false, tex, 0.0f);
    x += w + 8;
    rowHeight = std::max(rowHeight, h);
  }
  const auto px = Pixels();
  testsupport::SavePicture("hud-atlas-elements", 800, 600, px);
  EndFrame();
  // The background rows of the atlas stay clear between elements: the
  // box plates do not bleed into the arrows beside them.
  EXPECT_FALSE(HasInk(elements, AtlasElement{"gap", "Elemente", 250, 0, 260, 55}));
}

TEST_F(HudDrawing, TachoFacesStayUntilTheirIndexOrUnitChanges) {
  CarCount = 1;
  RaceSetup.PlayerRacer = 0;
  Cars[0].Parameters = &Cars[0].Params;
  Cars[0].Params.EngineColumn41Value = 9;  // clamps to face 6
  Cars[0].Params.Column47Value = 2;
  Cars[0].Params.Column48Value = 2;
  GameOptions.UseMiles = false;
  LoadTachoTextures();
  TachoTextureSet& t = TachoTextures;
  ASSERT_NE(t.RevFace.Texture, nullptr);
  ASSERT_NE(t.SmallFace.Texture, nullptr);
  ASSERT_NE(t.SpeedFace.Texture, nullptr);
  ASSERT_NE(t.CompactFace.Texture, nullptr);
  ASSERT_NE(t.RightBackground, nullptr);
  EXPECT_EQ(t.RevFace.Index, 6);
  EXPECT_EQ(t.SpeedFace.Index, 2);

  // Held by the test too: a face the loader keeps still has the loader's reference afterwards.
  auto keptAcross = [](IDirect3DTexture9* tex) {
    tex->AddRef();
    LoadTachoTextures();
    return tex->Release() > 0;
  };
  EXPECT_TRUE(keptAcross(t.RevFace.Texture));
  EXPECT_TRUE(keptAcross(t.SpeedFace.Texture));
  EXPECT_FALSE(keptAcross(t.RightBackground));  // the backgrounds always load again

  // Miles with the same scale number: the speed faces load again, the rev faces stay.
  GameOptions.UseMiles = true;
  IDirect3DTexture9* speed = t.SpeedFace.Texture;
  IDirect3DTexture9* rev = t.RevFace.Texture;
  speed->AddRef();
  rev->AddRef();
  LoadTachoTextures();
  EXPECT_EQ(speed->Release(), 0u);
  EXPECT_GT(rev->Release(), 0u);
  EXPECT_EQ(t.SpeedFace.Index, 2 + 256);
  EXPECT_NE(t.SpeedFace.Texture, nullptr);

  // A new gauge style reloads the rev faces.
  Cars[0].Params.EngineColumn41Value = 2;
  EXPECT_FALSE(keptAcross(t.RevFace.Texture));
  EXPECT_EQ(t.RevFace.Index, 2);
}

// A watched car at the origin heading +z, with the map option on.
void WatchCarAt(float x, float z) {
  CarCount = 1;
  Cars[0].Position = Triple{x, 0, z};
  Cars[0].Active = 1;
  Cars[0].Status = 0;
  Cars[0].Track = TrackPosition{};
  Cars[0].Race = CarRaceFields{};
  GameOptions.MiniMap = true;
  RaceType = kRaceTypeFreeRide;
  RaceSetup.SplitScreen = 0;
}

TEST_F(HudDrawing, ADenseStreetNetworkNeverPassesTheBuffer) {
  // 4000 short streets around the car: 72,000 ribbon vertices would not fit.
  StreetNetworkRecord& n = StreetNetwork;
  n = StreetNetworkRecord{};
  for (auto& b : n.Buckets) b = -1;
  n.MinX = n.MinZ = -8000;
  n.CellWidth = n.CellDepth = 1000;
  for (int i = 0; i < 4000; ++i) {
    const float x = static_cast<float>((i % 80) * 40 - 1600), z = static_cast<float>((i / 80) * 60 - 1500);
    const auto a = static_cast<std::uint16_t>(n.Points.size());
    n.Points.push_back(StreetPoint{{x, 0, z}, {0, 0, 1}});
    n.Points.push_back(StreetPoint{{x, 0, z + 40}, {0, 0, 1}});
    StreetSegment s;
    s.StartPoint = a;
    s.EndPoint = static_cast<std::uint16_t>(a + 1);
    s.StartScale = s.EndScale = 40;
    n.Segments.push_back(s);
    SpawnSlot slot;
    slot.Segment = i;
    const int bucket = static_cast<int>((x + 8000) / 1000) * 16 + static_cast<int>((z + 8000) / 1000);
    slot.NextInBucket = n.Buckets[bucket];
    n.Buckets[bucket] = static_cast<int>(n.Slots.size());
    n.Slots.push_back(slot);
  }
  WatchCarAt(0, 0);
  BeginBlack();
  // Most of the buffer is already used this frame.
  ASSERT_TRUE(LockQuadVertices());
  GraphicsDevice.QuadCursor.Count = kQuadBufferVertices - 9000;
  GraphicsDevice.QuadVertices->Unlock();
  const float next = DrawMiniMap(796, 4);
  EXPECT_FLOAT_EQ(next, 4 + 213 * 0.8f + 2);
  EXPECT_LE(QuadVerticesThisFrame(), kQuadBufferVertices);
  // As many streets as fit were drawn: the buffer is nearly full now, and
  // the nearest ones went first (every drawn street lost its mark).
  EXPECT_GT(QuadVerticesThisFrame(), kQuadBufferVertices - 200);
  int unmarked = 0;
  for (const StreetSegment& s : n.Segments) unmarked += (s.Flags & 0x8000) ? 0 : 1;
  EXPECT_EQ(unmarked, static_cast<int>(n.Segments.size()));
  EndFrame();
}

// A street network of the given straight streets (world units), each with a
// spawn slot in its bucket so that the map's street walk finds it.
void MakeStreets(const std::vector<std::array<float, 4>>& streets) {
  StreetNetworkRecord& n = StreetNetwork;
  n = StreetNetworkRecord{};
  for (auto& b : n.Buckets) b = -1;
  n.MinX = n.MinZ = -8000;
  n.CellWidth = n.CellDepth = 1000;
  for (const auto& st : streets) {
    const auto a = static_cast<std::uint16_t>(n.Points.size());
    const float dx = st[2] - st[0], dz = st[3] - st[1], len = std::hypot(dx, dz);
    n.Points.push_back(StreetPoint{{st[0], 0, st[1]}, {dx / len, 0, dz / len}});
    n.Points.push_back(StreetPoint{{st[2], 0, st[3]}, {dx / len, 0, dz / len}});
    StreetSegment seg;
    seg.StartPoint = a;
    seg.EndPoint = static_cast<std::uint16_t>(a + 1);
    seg.StartScale = seg.EndScale = len;
    SpawnSlot slot;
    slot.Segment = static_cast<int>(n.Segments.size());
    n.Segments.push_back(seg);
    const int bucket = static_cast<int>((st[0] + 8000) / 1000) * 16 + static_cast<int>((st[1] + 8000) / 1000);
    slot.NextInBucket = n.Buckets[bucket];
    n.Buckets[bucket] = static_cast<int>(n.Slots.size());
    n.Slots.push_back(slot);
  }
}

// The map's ribbons go to the device as one strip: the streets drawn
// together show exactly what each drawn alone shows, and nothing between
// them (a join that drew would fill the space from one street's end to the
// next street's start).
TEST_F(HudDrawing, MiniMapStreetsInOneStripShowWhatEachAloneShows) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 4>> streets;  // x0, z0, x1, z1
  };
  const Case cases[] = {
      {"side by side", {{-1800, -1200, -1800, 1200}, {1800, -1200, 1800, 1200}}},
      {"in a row with gaps", {{-2000, 1500, -900, 1500}, {-400, 1500, 700, 1500}, {1200, 1500, 2300, 1500}}},
      {"apart across", {{-2200, -1800, -600, -300}, {600, 300, 2200, 1800}, {-2200, 1800, -1000, 900}}},
  };
  auto draw = [&](const std::vector<std::array<float, 4>>& streets) {
    MakeStreets(streets);
    WatchCarAt(0, 0);
    BeginBlack();
    DrawMiniMap(796, 4);
    std::vector<std::uint32_t> px = Pixels();
    EndFrame();
    return px;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> none = draw({});
    const std::vector<std::uint32_t> all = draw(c.streets);
    if (&c == &cases[0]) testsupport::SavePicture("hud-minimap-streets-strip", 800, 600, all);
    std::vector<std::vector<std::uint32_t>> alone;
    for (const auto& st : c.streets) alone.push_back(draw({st}));
    int streetPixels = 0, wrong = 0, firstWrong = -1;
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::uint32_t expected = none[i];
      for (const auto& a : alone)
        if (a[i] != none[i]) expected = a[i];
      streetPixels += expected != none[i];
      if (all[i] != expected) {
        if (firstWrong < 0) firstWrong = static_cast<int>(i);
        ++wrong;
      }
    }
    EXPECT_GT(streetPixels, 40 * static_cast<int>(c.streets.size())) << "the streets are not on the map";
    EXPECT_EQ(wrong, 0) << "first at (" << firstWrong % 800 << ", " << firstWrong / 800 << ")";
  }
}

TEST_F(HudDrawing, MiniMapOfTheTownWithStreetsAndTraffic) {
  const std::vector<std::uint8_t> bytes = EncodeStreetFile(SampleStreetNetwork());
  ASSERT_TRUE(ParseStreetFile(bytes.data(), bytes.size(), "town"));
  BuildSpawnSlots(10, 8, 2);
  InstallTrackPoints(SampleTownTrack(), "town");
  FinishTrackPoints();
  ASSERT_GT(Tracks.PointCount, 100);
  ASSERT_FALSE(Tracks.Closed);
  StartFinishPoints.Start = 1;
  StartFinishPoints.Finish = Tracks.PointCount - 2;
  // The car on the open track a third of the way along, facing along it.
  const int at = Tracks.PointCount / 3;
  const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(at)];
  WatchCarAt(p.Position.x, p.Position.z);
  RaceType = kRaceTypeRally;
  Cars[0].Track.PointIndex = at;
  Cars[0].Track.LineOrientation = p.Orientation;
  // A second car behind and traffic on every few spawn slots near by.
  CarCount = 2;
  const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(at - 40)];
  Cars[1].Position = q.Position;
  Cars[1].Active = 1;
  TrafficVehicles.assign(24, TrafficVehicle{});
  int placed = 0;
  for (std::size_t s = 0; s < StreetNetwork.Slots.size() && placed < 24; s += 7) {
    const SpawnSlot& slot = StreetNetwork.Slots[s];
    if (std::hypot(slot.Position[0] - p.Position.x, slot.Position[2] - p.Position.z) > 3000) continue;
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(placed++)];
    v.Active = 1;
    v.Position = Triple{slot.Position[0], slot.Position[1], slot.Position[2]};
  }
  TrafficVehicleCount = placed;
  TrafficActive = 1;
  ASSERT_GT(placed, 3);

  BeginBlack();
  const float next = DrawMiniMap(796, 4);
  EXPECT_FLOAT_EQ(next, 4 + 213 * 0.8f + 2);
  const auto px = Pixels();
  testsupport::SavePicture("hud-minimap-town", 800, 600, px);
  EndFrame();
  // The map's square: white track ribbon, grey streets, the green car in the middle.
  const int cx = static_cast<int>(796 - 213 * 0.8f / 2), cy = static_cast<int>(4 + 213 * 0.8f / 2);
  auto at2 = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)]; };
  const std::uint32_t centre = at2(cx, cy);
  EXPECT_GT((centre >> 8) & 0xFF, 0xC0u) << std::hex << centre;  // green
  EXPECT_LT((centre >> 16) & 0xFF, 0x80u) << std::hex << centre;
  int white = 0, grey = 0, orange = 0;
  for (int y = cy - 80; y < cy + 80; ++y)
    for (int x = cx - 80; x < cx + 80; ++x) {
      const std::uint32_t c = at2(x, y);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      const bool neutral = std::abs(r - g) < 12 && std::abs(r - b) < 12;
      if (neutral && r > 160) ++white;
      if (neutral && r > 40 && r < 150) ++grey;
      if (r > 160 && g > 90 && g < 150 && b < 80) ++orange;
    }
  EXPECT_GT(white, 100);
  EXPECT_GT(grey, 100);
  EXPECT_GT(orange, 0);
  // Nothing is drawn outside the map's clip square (its left edge).
  for (int y = cy - 60; y < cy + 60; ++y) EXPECT_EQ(at2(static_cast<int>(796 - 213 * 0.8f) - 40, y) & 0xFFFFFF, 0u);
}

}  // namespace

namespace {

// The four clusters side by side on one picture: each drawn for a car at
// 4500 rpm, 120 km/h in third with half its boost and the shift lamp on.
TEST_F(HudDrawing, InstrumentClustersInEveryLayout) {
  CarCount = 1;
  RaceSetup.PlayerRacer = 0;
  RaceSetup.BoostEnabled = 1;
  Cars[0].Parameters = &Cars[0].Params;
  Cars[0].Params.EngineColumn41Value = 4;  // 7000 rpm
  Cars[0].Params.Column47Value = 3;        // 260 km/h
  GameOptions.UseMiles = false;
  LoadTachoTextures();
  CarRecord& car = Cars[0];
  car.Rpm = 4500;
  car.MaxRpm = 7000;
  car.Speed = 120.0f / 3.6f;
  car.Drive.DisplayedSpeed = 120;
  car.Gear = 3;
  car.BoostReserve = 0.5f;
  car.Wear.WrongGear = 1;
  RaceType = kRaceTypeRace;
  BeginBlack();
  // Four quarter-screen views; each cluster anchors on its view's corner.
  const struct {
    int mode;
    bool split;
    RECT rect;
  } views[] = {{1, false, {4, 4, 396, 296}}, {0, false, {404, 4, 796, 296}}, {3, false, {4, 304, 396, 596}},
               {1, true, {404, 304, 796, 596}}};
  for (const auto& v : views) {
    MainCamera.ScreenWidth = 800;
    MainCamera.ScreenHeight = 600;
    MainCamera.ScreenRect = v.rect;
    FillRect2D(0xFF304050u, static_cast<float>(v.rect.left), static_cast<float>(v.rect.top),
               static_cast<float>(v.rect.right - v.rect.left), static_cast<float>(v.rect.bottom - v.rect.top));
    DrawInstruments(0, v.mode, v.split);
  }
  const auto px = Pixels();
  testsupport::SavePicture("hud-instruments", 800, 600, px);
  EndFrame();
  car.Wear.WrongGear = 0;
  // Every view shows its cluster near its bottom: lit pixels beside the backdrop.
  for (const auto& v : views) {
    int lit = 0;
    for (int y = v.rect.bottom - 100; y < v.rect.bottom; ++y)
      for (int x = v.rect.left; x < v.rect.right; ++x) {
        const std::uint32_t c = px[static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)] & 0xFFFFFF;
        if (((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0) ++lit;
      }
    EXPECT_GT(lit, 50) << v.mode << (v.split ? " split" : "");
  }
}

}  // namespace
