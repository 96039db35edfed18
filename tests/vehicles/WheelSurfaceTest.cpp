// The surface under a wheel from a one-triangle level, and the marks, dust
// and dirt the wheels leave, on bare car records.
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/Controllers.h"
#include "models/MoxModel.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/PlayerControls.h"
#include "vehicles/WheelSurface.h"
#include "world/Scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace wheel_surface_test {

namespace {

constexpr float kStep = 1.0f / 60.0f;

// One triangle of material kind 0 (blend layers 1 and 2) over textures red,
// green and blue, with surface types 0, 1 and 2.
class WheelSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScenarioRecord& s = Scenario;
    TexChunk t;
    t.Textures[0] = 0;
    t.Textures[1] = 1;
    t.Textures[2] = 2;
    t.Material = 0 << 4;
    s.TexChunks = {t};
    QuadChunk q;
    q.FirstTriangle = 0;
    q.TriangleCount = 1;
    q.TexChunk = 0;
    q.GeometrySlot = 0;
    s.QuadChunks = {q};
    s.Indices = {0, 1, 2};
    s.Slots[0].Vertices.assign(3, LevelVertex{});
    s.TextureColours[0] = 0xFF0000;
    s.TextureColours[1] = 0x00FF00;
    s.TextureColours[2] = 0x0000FF;
    s.TextureSurface[0] = 0;
    s.TextureSurface[1] = 1;
    s.TextureSurface[2] = 2;
    s.Surfaces.assign(3, SurfaceType{});
    s.Surfaces[0].Flags = 1;  // hard
    s.Surfaces[1].Flags = 2;  // loose
    s.Surfaces[1].Dirt = 50;
    s.Surfaces[2].Dirt = 100;
    savedWeather_ = RaceSetup.WeatherKind;
    RaceSetup.WeatherKind = 0;
    ResetEffects();
  }
  void TearDown() override {
    ScenarioRecord& s = Scenario;
    s.TexChunks.clear();
    s.QuadChunks.clear();
    s.Indices.clear();
    s.Slots[0].Vertices.clear();
    s.Surfaces.clear();
    s.TextureSurface.fill(0);
    s.TextureColours.fill(0);
    RaceSetup.WeatherKind = savedWeather_;
    ResetEffects();
  }
  static void SetColours(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    Scenario.Slots[0].Vertices[0].Colour = a;
    Scenario.Slots[0].Vertices[1].Colour = b;
    Scenario.Slots[0].Vertices[2].Colour = c;
  }
  std::int32_t savedWeather_ = 0;
};

TEST_F(WheelSurfaceTest, VertexColoursBlendTheLayers) {
  struct Case {
    const char* what;
    std::uint32_t c0, c1, c2;
    float u, v;
    std::uint32_t colour;
    int material;
    int type;
  } cases[] = {
      // Layer weights (byte 0 layer 1, byte 1 layer 2) at 112 or below: the base.
      {"base only", 0x70707070, 0x70707070, 0x70707070, 0.3f, 0.3f, 0xFF0000, 0, 0},
      // Layer 1 weight 255 everywhere: fully green, its material.
      {"layer 1 full", 0x8F0000FF, 0x8F0000FF, 0x8F0000FF, 0.0f, 0.0f, 0x01FE00, 1, 1},
      // Weight 128 at the middle of an edge: t = 128, halfway, base material kept.
      {"halfway keeps the base", 0x70, 0x90, 0x70, 0.5f, 0.0f, 0x807F00, 0, 0},
      // One more step: t = 136 > 128 takes layer 1's material.
      {"past half takes the layer", 0x70, 0x92, 0x70, 0.5f, 0.0f, 0x788700, 1, 1},
      // Both layers full: green then blue, layer 2 wins.
      {"layer 2 over layer 1", 0xFFFF, 0xFFFF, 0xFFFF, 0.2f, 0.2f, 0x0101FE, 2, 2},
      // Weight from the third corner only, read at v = 1.
      {"third corner", 0x00, 0x00, 0xFF00, 0.0f, 1.0f, 0x0100FE, 2, 2},
  };
  for (const Case& c : cases) {
    SetColours(c.c0, c.c1, c.c2);
    WheelSurfaceRecord r;
    r.Chunk = 0;
    r.Triangle = 0;
    r.U = c.u;
    r.V = c.v;
    WheelSurfaceAtContact(r);
    EXPECT_EQ(r.Valid, 1) << c.what;
    EXPECT_EQ(r.Colour, c.colour) << c.what << std::hex << " got " << r.Colour;
    EXPECT_EQ(r.Material, c.material) << c.what;
    EXPECT_EQ(r.SurfaceType, c.type) << c.what;
  }
}

TEST_F(WheelSurfaceTest, ShadeFromTheFourthByte) {
  struct Case {
    std::uint32_t alpha;
    std::uint32_t shaded;
  } cases[] = {
      {143, 0x7F0000},  // t = 0: factor 128, half
      {0, 0xFE0000},    // t = 255: factor 255
      {127, 0xBF0000},  // t = 128: factor 192
  };
  for (const Case& c : cases) {
    SetColours(c.alpha << 24, c.alpha << 24, c.alpha << 24);
    WheelSurfaceRecord r;
    r.Chunk = 0;
    WheelSurfaceAtContact(r);
    EXPECT_EQ(r.ShadedColour, c.shaded) << c.alpha << std::hex << " got " << r.ShadedColour;
  }
}

TEST_F(WheelSurfaceTest, RecordsOutsideTheLevelStayInvalid) {
  struct Case {
    int chunk, triangle;
  } cases[] = {{-1, 0}, {1, 0}, {0x3FFF, 0}, {0, 1}, {0, -1}};
  for (const Case& c : cases) {
    WheelSurfaceRecord r;
    r.Chunk = c.chunk;
    r.Triangle = c.triangle;
    WheelSurfaceAtContact(r);
    EXPECT_EQ(r.Valid, 0) << c.chunk << " " << c.triangle;
  }
  // A vertex index past the slot's vertices.
  Scenario.Indices[2] = 9;
  WheelSurfaceRecord r;
  r.Chunk = 0;
  WheelSurfaceAtContact(r);
  EXPECT_EQ(r.Valid, 0);
  // A level without surface types: the default surface.
  Scenario.Indices[2] = 2;
  Scenario.Surfaces.clear();
  WheelSurfaceAtContact(r);
  EXPECT_EQ(r.Valid, 0);
}

// A car whose wheel 0 slides forward (+z) on the ground, one unit per step.
struct SkidCar {
  std::unique_ptr<CarRecord> car = std::make_unique<CarRecord>();
  SkidCar() {
    car->Body.Owner = car.get();
    car->Body.Wheels = car->Wheels;
    car->Body.WheelCount = 4;
    for (WheelState& w : car->Wheels) w.Contact = 1;
    car->Matrix = Matrix3{};
    for (auto& s : car->Drive.Surface) s.Normal = Triple(0, 1, 0);
  }
  void Step(float x, float intensity, bool contact = true) {
    for (int i = 0; i < 4; ++i) {
      car->Wheels[i].Contact = contact ? 1 : 0;
      car->Drive.SkidIntensity[i] = i == 0 ? intensity : 0.0f;
      car->Drive.PreviousContactPoint[i] = car->Drive.ContactPoint[i];
      car->Drive.ContactPoint[i] = Triple(static_cast<float>(i) * 50.0f, 0, x);
    }
    WheelSkidEffects(car->Body, kStep);
  }
  const WheelSkidRecord& Skid() const { return car->Drive.Skids[0].Skid; }
};

TEST_F(WheelSurfaceTest, SkidSegmentsOpenExtendAndClose) {
  SkidCar c;
  c.Step(0.0f, 0.9f);
  EXPECT_EQ(c.Skid().State, 1) << "started";
  c.Step(1.0f, 0.9f);
  EXPECT_EQ(c.Skid().State, kWheelSkidOpen) << "with content";
  EXPECT_EQ(SkidMarks.Count, 0);
  // Black, alpha min((0.9 - 0.4) x 1.6666, 0.7).
  EXPECT_EQ(c.Skid().Segment.Corners[2].Colour, static_cast<std::uint32_t>(0.7f * 255.0f) << 24);
  for (int x = 2; x <= 8; ++x) c.Step(static_cast<float>(x), 0.9f);
  EXPECT_EQ(SkidMarks.Count, 0) << "8 units long: still open";
  c.Step(9.0f, 0.9f);
  EXPECT_EQ(SkidMarks.Count, 1) << "longer than 8: closed, a new one starts at its end";
  EXPECT_EQ(c.Skid().State, 1);
  EXPECT_NEAR(c.Skid().Segment.Corners[0].Position.z, 8.0f, 1e-5f);
  c.Step(10.0f, 0.9f);
  EXPECT_EQ(c.Skid().State, kWheelSkidOpen);
  // The wheel leaves the ground: the mark ends there.
  c.Step(11.0f, 0.9f, false);
  EXPECT_EQ(SkidMarks.Count, 2);
  EXPECT_EQ(c.Skid().State, 0);
  // Marks run across the car: the edges lie 1.067 units either side on x.
  const SkidSegment& s = SkidMarks.Segments[0];
  EXPECT_NEAR(std::fabs(s.Corners[0].Position.x - s.Corners[1].Position.x), 2.0f * 1.067f, 1e-4f);
  EXPECT_NEAR(s.Corners[0].Position.y, 0.1f, 1e-5f) << "raised off the ground";
  // Other wheels did not skid.
  EXPECT_EQ(c.car->Drive.Skids[1].Skid.State, 0);
}

TEST_F(WheelSurfaceTest, MarksNeedHardGroundAndEnoughSlipOrLooseGroundAndNoRain) {
  struct Case {
    const char* what;
    int surface;  // -1: no level surface (default, hard)
    float intensity;
    int weather;
    bool mark;
    std::uint32_t colour;
  } cases[] = {
      {"default surface, hard skid", -1, 0.8f, 0, true, static_cast<std::uint32_t>(0.6666f * 255.0f) << 24},
      {"default surface, light skid", -1, 0.5f, 0, false, 0},
      {"hard surface, light skid", 0, 0.4f, 0, false, 0},
      {"loose surface, any slip", 1, 0.1f, 0, true, ((0x806040u >> 1) & 0x7f7f7f) | 63u << 24},
      {"rain: no marks", 0, 1.0f, 3, false, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    RaceSetup.WeatherKind = c.weather;
    SkidCar car;
    WheelSurfaceRecord& s = car.car->Drive.Surface[0];
    if (c.surface >= 0) {
      s.Valid = 1;
      s.SurfaceType = c.surface;
      s.Colour = 0x806040;
    }
    car.Step(0.0f, c.intensity);
    car.Step(0.5f, c.intensity);
    EXPECT_EQ(car.Skid().State == kWheelSkidOpen, c.mark) << c.what;
    if (c.mark) { EXPECT_EQ(car.Skid().Segment.Corners[2].Colour, c.colour) << c.what; }
    TearDown();
  }
}

TEST_F(WheelSurfaceTest, DirtGrowsEverSlowerAndStopsAtOne) {
  const int slot = 9;
  Models[slot] = new MoxModel;
  auto car = std::make_unique<CarRecord>();
  car->Body.Owner = car.get();
  car->Body.Wheels = car->Wheels;
  car->Body.WheelCount = 4;
  car->CarModel = slot;
  for (int i = 0; i < 4; ++i) {
    car->Wheels[i].Contact = 1;
    car->Drive.Surface[i].Valid = 1;
    car->Drive.Surface[i].SurfaceType = 2;
    car->Drive.Surface[i].Value0 = 1.0f;
    car->Drive.LateralSpeed[i] = 4000.0f;  // a wild slide, to get there in a few steps
  }
  float last = 0.0f, lastGain = 1.0f;
  for (int step = 0; step < 400; ++step) {
    WheelSurfaceEffects(car->Body, kStep);
    const float dirt = Models[slot]->DirtAmount;
    ASSERT_LE(dirt, 1.0f);
    const float gain = dirt - last;
    if (step > 0 && dirt < 1.0f) { EXPECT_LE(gain, lastGain + 1e-7f) << step; }
    last = dirt;
    lastGain = gain;
  }
  EXPECT_GT(last, 0.9f);
  EXPECT_GT(Particles.Live, 0) << "dust thrown";
  // A step of no time does nothing.
  const float before = Models[slot]->DirtAmount = 0.5f;
  WheelSurfaceEffects(car->Body, 0.0f);
  EXPECT_EQ(Models[slot]->DirtAmount, before);
  delete Models[slot];
  Models[slot] = nullptr;
}

TEST_F(WheelSurfaceTest, RainSprayComesFromRearWheelsOnlyInTheCockpitView) {
  RaceSetup.WeatherKind = 3;
  auto car = std::make_unique<CarRecord>();
  car->Body.Owner = car.get();
  car->Body.Wheels = car->Wheels;
  car->Body.WheelCount = 4;
  car->InputPort = 1;
  car->TyreRadius[0] = car->TyreRadius[1] = 3.0f;
  ViewMode[1] = 3;
  for (int i = 0; i < 4; ++i) {
    car->Wheels[i].Contact = 1;
    car->Wheels[i].SpinRate = 100.0f;
    car->Drive.Surface[i].Valid = 1;
    car->Drive.Surface[i].SurfaceType = 0;  // hard: sprays in rain
    car->Drive.LongitudinalSpeed[i] = 30.0f;
    car->Drive.ContactPoint[i] = Triple(static_cast<float>(i) * 1000.0f, 0, 0);
    car->Drive.PreviousContactPoint[i] = car->Drive.ContactPoint[i];
  }
  for (int step = 0; step < 10; ++step) WheelSurfaceEffects(car->Body, kStep);
  int front = 0, rear = 0;
  for (const Particle& p : Particles.Entries) {
    if (p.Kind == kParticleFree) continue;
    (p.Start.x < 1500.0f ? front : rear)++;
    EXPECT_EQ(p.Colour & 0xFF, (p.Colour >> 8) & 0xFF) << "grey";
  }
  EXPECT_EQ(front, 0);
  EXPECT_GT(rear, 0);
  ViewMode[1] = 0;
}

// The default port's view is one value, whichever controller is the default:
// cycled to the cockpit by the player on controller 2, the front wheels
// throw no spray, and the options hold that view for the next race.
TEST_F(WheelSurfaceTest, TheDefaultPortsCockpitViewIsTheOneTheWheelsRead) {
  RaceSetup.WeatherKind = 3;
  const int savedActive = ActivePort;
  const GameOptionsRecord savedOptions = GameOptions;
  ActivePort = 2;
  auto car = std::make_unique<CarRecord>();
  car->Body.Owner = car.get();
  car->Body.Wheels = car->Wheels;
  car->Body.WheelCount = 4;
  car->InputPort = 0;
  car->CockpitModel = 1;
  for (auto& v : ViewMode) v = 0;
  for (int press = 0; press < 3; ++press) {
    ActivePortControls.Buttons = ActivePortControls.Changed = 1u << kActionView;
    ApplyPlayerControls(*car, true, kStep);
    ActivePortControls.Buttons = 0;
    ActivePortControls.Changed = 1u << kActionView;
    ApplyPlayerControls(*car, true, kStep);
  }
  ActivePortControls = PortControlsRecord{};
  EXPECT_EQ(GameOptions.PortView[0], 3) << "the options' default-port view";
  car->TyreRadius[0] = car->TyreRadius[1] = 3.0f;
  for (int i = 0; i < 4; ++i) {
    car->Wheels[i].Contact = 1;
    car->Wheels[i].SpinRate = 100.0f;
    car->Drive.Surface[i].Valid = 1;
    car->Drive.Surface[i].SurfaceType = 0;
    car->Drive.LongitudinalSpeed[i] = 30.0f;
    car->Drive.ContactPoint[i] = Triple(static_cast<float>(i) * 1000.0f, 0, 0);
    car->Drive.PreviousContactPoint[i] = car->Drive.ContactPoint[i];
  }
  for (int step = 0; step < 10; ++step) WheelSurfaceEffects(car->Body, kStep);
  int front = 0, rear = 0;
  for (const Particle& p : Particles.Entries) {
    if (p.Kind == kParticleFree) continue;
    (p.Start.x < 1500.0f ? front : rear)++;
  }
  EXPECT_EQ(front, 0) << "the cockpit view hides the front wheels' spray";
  EXPECT_GT(rear, 0);
  GameOptions = savedOptions;
  ActivePort = savedActive;
}

}  // namespace

}  // namespace wheel_surface_test
