#include "race/replay/ReplayFiles.h"

#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayPlayer.h"
#include "support/LogTap.h"
#include "support/TempDir.h"
#include "vehicles/Cars.h"
#include "system/Camera.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// ------------------------------------------------------------ quantisation

TEST(ReplayQuantisation, Triple5RoundTripsItsEdges) {
  struct Case {
    float in, out;
  };
  const Case cases[] = {
      {-16.0f / 15.0f, -16.0f / 15.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {-1.0f, -1.0f},
      {0.5f, 7.0f / 15.0f},  // toward zero
      {-0.5f, -7.0f / 15.0f},
      {3.0f, 1.0f},    // held at the ends
      {-3.0f, -16.0f / 15.0f},
  };
  for (const Case& c : cases) {
    const float v[3] = {c.in, 0.0f, -c.in > 1.0f ? 1.0f : -c.in};
    float out[3];
    DecodeTriple5(EncodeTriple5(v), out);
    EXPECT_FLOAT_EQ(out[0], c.out) << c.in;
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);
  }
  // Each value has its own field: bits 10-14, 5-9, 0-4.
  const float fields[3] = {1.0f, -16.0f / 15.0f, 1.0f / 15.0f};
  EXPECT_EQ(EncodeTriple5(fields), (15u << 10) | (16u << 5) | 1u);
}

TEST(ReplayQuantisation, UnitAndTravelBytes) {
  EXPECT_EQ(EncodeUnitByte(1.0f), 255);
  EXPECT_EQ(EncodeUnitByte(0.999f), 254);
  EXPECT_EQ(EncodeUnitByte(0.0f), 0);
  EXPECT_EQ(EncodeUnitByte(-0.5f), 0);
  EXPECT_EQ(EncodeUnitByte(7.0f), 255);
  EXPECT_FLOAT_EQ(DecodeUnitByte(EncodeUnitByte(1.0f)), 1.0f);
  EXPECT_EQ(EncodeTravelByte(-2.0f, -2.0f, 3.0f), 0);
  EXPECT_EQ(EncodeTravelByte(3.0f, -2.0f, 3.0f), 255);
  EXPECT_NEAR(DecodeTravelByte(EncodeTravelByte(0.5f, -2.0f, 3.0f), -2.0f, 3.0f), 0.5f, 5.0f / 255.0f);
  EXPECT_EQ(EncodeTravelByte(1.0f, 2.0f, 2.0f), 0);  // no travel: no division by zero
}

TEST(ReplayQuantisation, WheelSpinKeepsAngleAndTurns) {
  struct Case {
    float angle;
    int turns;
    std::uint16_t bits;
  };
  const Case cases[] = {
      {0.0f, 0, 32u << 10},
      {0.0f, -32, 0},
      {0.0f, 31, 63u << 10},
      {kTwoPi * 512.0f / 1024.0f, 1, (33u << 10) | 512u},
      {kTwoPi * 0.99999f, -1, (31u << 10) | 1023u},
  };
  for (const Case& c : cases) {
    const std::uint16_t v = EncodeWheelSpin(c.angle, c.turns);
    EXPECT_EQ(v, c.bits) << c.angle << " " << c.turns;
    float angle;
    int turns;
    DecodeWheelSpin(v, &angle, &turns);
    EXPECT_EQ(turns, c.turns);
    EXPECT_NEAR(angle, c.angle, kTwoPi / 1024.0f);
  }
}

TEST(ReplayQuantisation, OrientationKeepsTwoColumnsAtScale16384) {
  Matrix3 m;
  EulerToMatrix3(m, 0.3f, -1.1f, 2.0f);
  std::int16_t o[6];
  EncodeReplayOrientation(m, o);
  EXPECT_EQ(o[0], static_cast<std::int16_t>(m.m[0][0] * 16384.0f));
  EXPECT_EQ(o[3], static_cast<std::int16_t>(m.m[1][1] * 16384.0f));
  EXPECT_EQ(o[5], static_cast<std::int16_t>(m.m[2][1] * 16384.0f));
  const Matrix3 d = DecodeReplayOrientation(o);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(d.m[r][c], m.m[r][c], 4.0f / 16384.0f) << r << c;
  Matrix3 identity;
  EncodeReplayOrientation(identity, o);
  EXPECT_EQ(o[0], 16384);
  EXPECT_EQ(o[3], 16384);
  EXPECT_EQ(o[1], 0);
}

TEST(ReplayQuantisation, SkidColoursKeepHighNibbles) {
  SkidSegment s;
  const float xs[4] = {10.0f, 10.5f, 20.25f, 20.0f};
  for (int k = 0; k < 4; ++k) s.Corners[k].Position = {xs[k], -3.0f, 1000.0f + k};
  s.Corners[0].Colour = 0xA1B2C3D4u;
  s.Corners[3].Colour = 0x5F6E7D8Cu;
  std::uint8_t bytes[kReplaySkidRecordBytes];
  WriteReplaySkidRecord(MakeReplaySkidRecord(s, 7.0f, 6.5f), bytes);
  SkidSegment d;
  DecodeReplaySkidRecord(ReadReplaySkidRecord(bytes), d);
  EXPECT_EQ(d.Corners[0].Colour, 0xAABBCCDDu);
  EXPECT_EQ(d.Corners[1].Colour, 0xAABBCCDDu);
  EXPECT_EQ(d.Corners[2].Colour, 0x55667788u);
  EXPECT_EQ(d.Corners[3].Colour, 0x55667788u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(d.Corners[k].Position.x, xs[k], 1.0f / 32.0f) << k;
    EXPECT_NEAR(d.Corners[k].Position.z, 1000.0f + k, 1.0f / 32.0f) << k;
  }
}

// ------------------------------------------------------------ record sizes

TEST(ReplayFormat, RecordSizeFromCounts) {
  struct Case {
    int cars, traffic, trailers, parts;
    std::int64_t size;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 84}, {6, 0, 0, 0, 364}, {8, 250, 64, 0, 28 + 448 + 11500 + 2688},
      {2, 3, 1, 10, 28 + 112 + 138 + 42 + 20},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplayRecordSize(c.cars, c.traffic, c.trailers, c.parts), c.size);
}

ReplayMainHead SmallHead(int frames) {
  ReplayMainHead h;
  h.Header.FrameCount = frames;
  h.Header.CarCount = 2;
  h.Header.TrafficCount = 2;
  h.Header.TrailerCount = 1;
  h.Header.TrackNumber = 1;
  h.Header.RaceType = 1;
  h.Header.WeatherKind = 3;
  h.Header.PlayerCar = 1;
  h.Header.TypeCounts = (1 << 16) | 2;
  h.Header.TrafficCapacity = 4;
  std::strcpy(h.TrackName, "Falkenried");
  for (int i = 0; i < 2; ++i) {
    std::strcpy(h.Cars[i].FolderName, "auto");
    std::strcpy(h.Cars[i].PlateText, "M 42");
    h.Cars[i].CarNumber = 3 + i;
    h.Cars[i].PlateStyleIndex = 4;
    h.Cars[i].DriverIndex = 7;
  }
  h.Cars[1].Parts.Count = 3;
  h.Cars[1].Parts.Numbers[0] = 2;
  h.Cars[1].Parts.Numbers[1] = 5;
  h.Cars[1].Parts.Numbers[2] = 63;
  h.TrafficTypes.resize(2);
  std::strcpy(h.TrafficTypes[0].Name, "bus");
  std::strcpy(h.TrafficTypes[1].Name, "lkw");
  h.Traffic.resize(2);
  h.Traffic[1].TypeIndex = 1;
  h.Traffic[1].Parts.Count = 1;
  h.TrailerTypes.resize(1);
  std::strcpy(h.TrailerTypes[0].Name, "anh");
  h.Trailers.resize(1);
  return h;
}

TEST(ReplayFormat, HeadSizeAndRecordSizeFromTheCounts) {
  const ReplayMainHead h = SmallHead(10);
  std::vector<std::uint8_t> bytes;
  WriteReplayMainHead(h, bytes);
  // 48 + 64, two cars (76, the second with 32 part numbers), two traffic
  // types (64 each), two vehicles (32, the second with parts), one trailer
  // type and one trailer.
  EXPECT_EQ(bytes.size(), 48u + 64 + 76 + 108 + 128 + 32 + 64 + 64 + 32);
  EXPECT_EQ(ReplayRecordSize(h), 28 + 2 * 56 + 2 * 46 + 42 + 2 * 4);
  ReplayByteReader in{bytes.data(), bytes.size()};
  ReplayMainHead back;
  ASSERT_TRUE(ReadReplayMainHead(in, back));
  EXPECT_EQ(in.Position, bytes.size());
  EXPECT_EQ(back.Cars[1].Parts.Count, 3);
  EXPECT_EQ(back.Cars[1].Parts.Numbers[2], 63);
  EXPECT_STREQ(back.TrafficTypes[1].Name, "lkw");
  EXPECT_EQ(back.Traffic[1].TypeIndex, 1);
}

TEST(ReplayFormat, NoTrafficMeansNoTypeDescriptors) {
  ReplayMainHead h = SmallHead(10);
  h.Header.TrafficCount = 0;
  h.Header.TrailerCount = 0;
  h.Traffic.clear();
  h.Trailers.clear();
  std::vector<std::uint8_t> bytes;
  WriteReplayMainHead(h, bytes);
  EXPECT_EQ(bytes.size(), 48u + 64 + 76 + 108);
}

TEST(ReplayFormat, SisterNames) {
  struct Case {
    const char* name;
    const char* sister;
  };
  const Case cases[] = {
      {"x.rpy", "x.rps"},
      {"a.b\\c", "a.b\\c.rps"},
      {"ReplayRec\\last.rpy", "ReplayRec\\last.rps"},
      {"Replays\\Replay1.rpy", "Replays\\Replay1.rps"},
      {"noext", "noext.rps"},
      {"a.b/c", "a.b/c.rps"},
      {"two.dots.rpy", "two.dots.rps"},
  };
  for (const Case& c : cases) {
    char out[64];
    ReplaySisterName(c.name, "rps", out, sizeof out);
    EXPECT_STREQ(out, c.sister) << c.name;
  }
}

// ------------------------------------------------------------- frames

TEST(ReplayFormat, FrameRecordRoundTripsWithinTheSteps) {
  ReplayFrameLayout layout;
  layout.Cars = 1;
  layout.Traffic = 1;
  layout.Trailers = 1;
  layout.TrafficTypes = 3;
  layout.CarParts[0] = 2;
  layout.TrafficParts = {0};
  layout.TrailerParts = {1};
  layout.TrailerWheels = {2};
  layout.CarTravel[0] = {-1.0f, 1.0f};
  layout.TrafficTravel = {{0.0f, 4.0f}};
  layout.TrailerTravel = {{0.0f, 2.0f}};
  auto s = std::make_unique<ReplaySnapshot>();
  s->InCar = 1;
  s->CameraNear = 1.25f;
  s->CameraPosition = {1, 2, 3};
  ReplayCarSnapshot& c = s->Cars[0];
  c.Position = {1000.5f, -20.25f, 3.0f};
  EulerToMatrix3(c.Orientation, 0.1f, 0.2f, 0.3f);
  c.Steering = -0.4f;
  c.Rpm = 6543.9f;
  c.Throttle = 0.5f;
  c.Brake = 1.0f;
  c.TyreNoise = (1023u << 20) | (5u << 10) | 7u;
  c.Status = 0x7f;
  c.TrackPoint = -3;
  c.LightState = 0xbeef;
  c.Suspension[2] = 0.5f;
  c.SpinAngle[1] = 3.0f;
  c.SpinSpeed[1] = -2.0f;
  c.Pose[0] = 0.2f;
  c.Dirt = 0.75f;
  c.Parts[1].Values[0] = 0.6f;
  c.Parts[1].State = -1;
  ReplayTrafficSnapshot& t = s->Traffic[0];
  t.Type = 2;
  t.Status = kReplayTrafficActive | 5;
  t.LightBits = 0x1c3;
  t.SpinAngle[3] = 6.0f;
  t.Suspension[0] = 3.0f;
  s->Trailers[0].Position = {5, 6, 7};
  s->Trailers[0].SpinAngle[1] = 1.0f;
  s->Trailers[0].Suspension[2] = 1.0f;  // beyond its two wheels: stored as 0
  const std::int64_t S = layout.RecordSize();
  ASSERT_EQ(S, 28 + 56 + 46 + 42 + 6);
  std::vector<std::uint8_t> bytes(S);
  EncodeReplayFrame(*s, layout, 65537, bytes.data());
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 1);  // frame number mod 65536
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 0x4000 | 5120);
  auto d = std::make_unique<ReplaySnapshot>();
  int frame = -1;
  ASSERT_TRUE(DecodeReplayFrame(bytes.data(), bytes.size(), layout, *d, &frame));
  EXPECT_FALSE(DecodeReplayFrame(bytes.data(), bytes.size() - 1, layout, *d, &frame));
  EXPECT_EQ(frame, 1);
  EXPECT_EQ(d->InCar, 1);
  EXPECT_FLOAT_EQ(d->CameraNear, 1.25f);
  const ReplayCarSnapshot& dc = d->Cars[0];
  EXPECT_FLOAT_EQ(dc.Position.x, 1000.5f);
  EXPECT_FLOAT_EQ(dc.Position.y, -20.25f);
  EXPECT_NEAR(dc.Steering, -0.4f, 1.0f / 16384.0f);
  EXPECT_FLOAT_EQ(dc.Rpm, 6543.0f);
  EXPECT_EQ(dc.TyreNoise, c.TyreNoise);
  EXPECT_EQ(dc.Status, 0x7f);
  EXPECT_EQ(dc.TrackPoint, -3);
  EXPECT_EQ(dc.LightState, 0xbeef);
  EXPECT_NEAR(dc.Suspension[2], 0.5f, 2.0f / 255.0f);
  EXPECT_NEAR(dc.SpinAngle[1], 3.0f, kTwoPi / 1024.0f);
  EXPECT_FLOAT_EQ(dc.SpinSpeed[1], -2.0f);
  EXPECT_NEAR(dc.Throttle, 0.5f, 1.0f / 255.0f);
  EXPECT_FLOAT_EQ(dc.Brake, 1.0f);
  EXPECT_NEAR(dc.Pose[0], 0.2f, 1.0f / 15.0f);
  EXPECT_NEAR(dc.Dirt, 0.75f, 1.0f / 255.0f);
  EXPECT_EQ(dc.PartCount, 2);
  EXPECT_EQ(dc.Parts[0].State, 0);
  EXPECT_EQ(dc.Parts[1].State, -1);
  EXPECT_NEAR(dc.Parts[1].Values[0], 0.6f, 1.0f / 15.0f);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(dc.Orientation.m[r][k], c.Orientation.m[r][k], 1e-3f);
  const ReplayTrafficSnapshot& dt = d->Traffic[0];
  EXPECT_EQ(dt.Type, 2);
  EXPECT_EQ(dt.Status, kReplayTrafficActive | 5);
  EXPECT_EQ(dt.LightBits, 0x1c3);
  EXPECT_NEAR(dt.SpinAngle[3], 6.0f, kTwoPi / 255.0f);
  EXPECT_NEAR(dt.Suspension[0], 3.0f, 4.0f / 255.0f);
  EXPECT_NEAR(d->Trailers[0].SpinAngle[1], 1.0f, kTwoPi / 255.0f);
  EXPECT_FLOAT_EQ(d->Trailers[0].Suspension[2], 0.0f);
  // A hidden vehicle is stored with a type past the type count and decodes absent.
  s->Traffic[0].Visible = 0;
  EncodeReplayFrame(*s, layout, 0, bytes.data());
  ASSERT_TRUE(DecodeReplayFrame(bytes.data(), bytes.size(), layout, *d, &frame));
  EXPECT_EQ(d->Traffic[0].Type, -1);
}

// ------------------------------------------------------------- OpenReplay

struct ReplayFileSet {
  ReplayMainHead head = SmallHead(12);
  int frames = 12;
  std::vector<std::uint8_t> Main() const {
    std::vector<std::uint8_t> bytes;
    WriteReplayMainHead(head, bytes);
    bytes.resize(bytes.size() + ReplayRecordSize(head) * frames, 0);
    return bytes;
  }
};

std::string AsString(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::vector<std::uint8_t> StreamFile(std::uint32_t magic, int count, int recordBytes, int records) {
  std::vector<std::uint8_t> bytes;
  ReplayByteWriter w{bytes};
  w.U32(magic);
  w.S32(count);
  w.Zeros(8);
  w.Zeros(static_cast<std::size_t>(records) * recordBytes);
  return bytes;
}

std::vector<std::uint8_t> PyloFile(int frames) {
  std::vector<std::uint8_t> bytes;
  ReplayByteWriter w{bytes};
  w.U32(kReplayMagicPylo);
  w.S32(frames);
  w.S32(kReplayPyloDataOffset + 4);
  w.S32(0);
  w.U8(0);
  w.U8(9);  // car 1's model number
  w.Zeros(kReplayPyloModelBytes - 2);
  w.S32(kReplayPyloDataOffset);
  for (int k = 1; k < kReplayMaxFrames; ++k) w.S32(-1);
  w.U16(0);
  w.U16(0);
  return bytes;
}

class OpenReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RaceSession.DemoReplay = 0;
    CarCount = 2;
    TrafficVehicleCount = 2;
    RaceSetup.TrackNumber = 1;
    CurrentRaceType = 1;
    std::strcpy(Scenario.Name, "falkenRIED");
  }
  void TearDown() override {
    CloseReplay();
    TrafficVehicles.clear();
    TrafficVehicleTypes.clear();
    TrafficVehicleCount = 0;
    std::strcpy(Scenario.Name, "nix");
  }
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd{dir.Path()};
};

TEST_F(OpenReplayTest, AcceptsAWholeReplayWithItsStreams) {
  ReplayFileSet set;
  dir.Write("r.rpy", AsString(set.Main()));
  dir.Write("r.rps", AsString(StreamFile(kReplayMagicSkid, 2, kReplaySkidRecordBytes, 2)));
  dir.Write("r.rpc", AsString(StreamFile(kReplayMagicClouds, 3, kReplayParticleRecordBytes, 3)));
  dir.Write("r.rpp", AsString(PyloFile(12)));
  RaceFlags.ReplayPaused = 0;
  ASSERT_TRUE(OpenReplay("r.rpy", true));
  EXPECT_EQ(RaceFlags.ReplayPaused, 1) << "a replay opens paused";
  RaceFlags.ReplayPaused = 0;
  EXPECT_TRUE(ReplayFiles.Main.IsOpen());
  EXPECT_TRUE(ReplayFiles.Skid.IsOpen());
  EXPECT_TRUE(ReplayFiles.Clouds.IsOpen());
  EXPECT_TRUE(ReplayFiles.Pylo.IsOpen());
  EXPECT_EQ(ReplayFiles.Skid.Count, 2);
  EXPECT_EQ(ReplayFiles.Clouds.Count, 3);
  EXPECT_EQ(ReplayFiles.FrameIndex[0], kReplayPyloDataOffset);
  EXPECT_EQ(ReplayFiles.S, ReplayRecordSize(set.head));
  EXPECT_EQ(ReplayFiles.Main.Buffer.size(), static_cast<std::size_t>(kReplayMainBufferBytes));
  EXPECT_EQ(ReplayFiles.Skid.Buffer.size(), 16u + 2 * 36);
  EXPECT_EQ(PlayerCarIndex, 1);
  EXPECT_EQ(CurrentWeatherKind, 3);
  EXPECT_EQ(RaceSetup.ScenarioVariant, -1);
  EXPECT_EQ(ReplayRacers[0].PlateStyle, 5);
  EXPECT_STREQ(ReplayRacers[0].PlateText, "M 42");
  EXPECT_STREQ(ReplayRacers[0].VinylName, "::");
  EXPECT_EQ(ReplayRacers[1].CarNumber, 4);
  EXPECT_STREQ(TrafficVehicleTypes[1].Name, "lkw");
  // What the replay load reads: the set-up's racers and the contents.
  EXPECT_EQ(RaceSetup.Racers[1].CarNumber, 4);
  EXPECT_EQ(RaceSetup.Racers[0].PlateStyle, 5);
  EXPECT_STREQ(RaceSetup.Racers[0].VinylName, "::");
  ASSERT_EQ(ReplayContents.TrafficTypes.size(), 2u);
  EXPECT_EQ(ReplayContents.TrafficTypes[1], "lkw");
  EXPECT_EQ(ReplayContents.TrafficVehicleTypes, (std::vector<std::int32_t>{0, 1}));
  ASSERT_EQ(ReplayContents.TrailerTypes.size(), 1u);
  EXPECT_EQ(ReplayContents.TrailerTypes[0], "anh");
  EXPECT_EQ(ReplayContents.CarModelNumbers[1], 9);
  EXPECT_EQ(TrafficVehicles.size(), 4u);
  EXPECT_EQ(TrafficVehicles[1].Type, 1);
  EXPECT_FLOAT_EQ(ReplayPlayback.EndTime, 10 * 0.04f);
  CloseReplay();
  EXPECT_FALSE(ReplayFiles.Main.IsOpen());
  EXPECT_FALSE(ReplayFiles.Pylo.IsOpen());
}

// A replay opened after another starts its camera afresh at its own
// watched car: the trackside camera left by the last replay (its point, its
// turning) does not carry over into the first shots of the next.
TEST_F(OpenReplayTest, ANewReplayStartsItsCameraAfresh) {
  const auto savedTracks = std::make_unique<TrackState>(Tracks);
  Tracks = TrackState{};
  Tracks.Points.assign(101, TrackPoint{});
  for (int i = 0; i <= 100; ++i) {
    Tracks.Points[static_cast<std::size_t>(i)].Position = Triple(0.0f, 0.0f, 100.0f * static_cast<float>(i));
    Tracks.Points[static_cast<std::size_t>(i)].LineDistance = 100.0f * static_cast<float>(i);
  }
  Tracks.PointCount = 100;
  Tracks.LineLength = 10000.0f;
  CarRecord& car = Cars[0];
  car.ModelMinZ = -20.0f;
  car.ModelMaxZ = 20.0f;
  const auto at = [&](float x, float z) {
    car.Position = Triple(x, 0.0f, z);
    car.Track.PointIndex = static_cast<int>(z / 100.0f);
    car.Track.LineDistance = z;
  };
  // The last replay's camera (the viewer's choice, so no cut changes its
  // mode), left turning after its car.
  ReplaySnapshot* blended = new ReplaySnapshot;
  ReplayCameraMode = 1;
  UserChoseCamera = 1;
  RestartReplayCamera();
  for (int f = 0; f < 20; ++f) {
    at(0.0f, 4000.0f + 40.0f * static_cast<float>(f));
    PlaceReplayCameraFor(blended, 0, 0.04f);
  }
  ReplayFileSet set;
  dir.Write("r.rpy", AsString(set.Main()));
  ASSERT_TRUE(OpenReplay("r.rpy", true));
  // The new replay's car drives elsewhere on the track, off its line.
  at(300.0f, 4200.0f);
  PlaceReplayCameraFor(blended, 0, 0.04f);
  const Triple to = car.Position - MainCamera.Position;
  const Triple look = MainCamera.Orientation.Column(2);
  EXPECT_GT(Dot(Triple(to.x, 0, to.z).Normalized(), Triple(look.x, 0, look.z).Normalized()), 0.9999f)
      << "the first shot looks straight at the car";
  UserChoseCamera = 0;
  delete blended;
  Tracks = *savedTracks;
}

TEST_F(OpenReplayTest, DemoReplayIsReadWhole) {
  ReplayFileSet set;
  const auto bytes = set.Main();
  dir.Write("Replay1.rpy", AsString(bytes));
  RaceSession.DemoReplay = 1;
  ASSERT_TRUE(OpenReplay("Replay1.rpy", false));
  EXPECT_EQ(ReplayFiles.Main.Buffer.size(), bytes.size());
  EXPECT_EQ(ReplayFiles.Main.Valid, static_cast<std::int64_t>(bytes.size()));
  EXPECT_FALSE(ReplayFiles.Skid.IsOpen());  // a missing sister stream only drops itself
}

TEST_F(OpenReplayTest, RefusesBrokenFiles) {
  struct Case {
    const char* what;
    bool afterRace;
    bool demo;
    std::function<void(ReplayFileSet&)> change;
    std::function<void(std::vector<std::uint8_t>&)> bytes;
  };
  const auto none = [](ReplayFileSet&) {};
  const auto noBytes = [](std::vector<std::uint8_t>&) {};
  const auto setInt = [](int field, std::int32_t v) {
    return [field, v](std::vector<std::uint8_t>& b) {
      for (int i = 0; i < 4; ++i) b[4 * field + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    };
  };
  const Case cases[] = {
      {"short header", false, false, none, [](std::vector<std::uint8_t>& b) { b.resize(47); }},
      {"no track name", false, false, none, [](std::vector<std::uint8_t>& b) { b.resize(100); }},
      {"bad magic", false, false, none, [](std::vector<std::uint8_t>& b) { b[0] = 'Y'; }},
      {"9 frames", false, false, [](ReplayFileSet& s) { s.head.Header.FrameCount = 9; }, noBytes},
      {"car count after race", true, false,
       [](ReplayFileSet& s) {
         s.head.Header.CarCount = 1;
         s.head.Header.PlayerCar = 0;
       },
       noBytes},
      {"traffic count after race", true, false,
       [](ReplayFileSet& s) {
         s.head.Header.TrafficCount = 1;
         s.head.Traffic.resize(1);
       },
       noBytes},
      {"track number after race", true, false, [](ReplayFileSet& s) { s.head.Header.TrackNumber = 2; }, noBytes},
      {"race type after race", true, false, [](ReplayFileSet& s) { s.head.Header.RaceType = 6; }, noBytes},
      {"track name after race", true, false, [](ReplayFileSet& s) { std::strcpy(s.head.TrackName, "Other"); },
       noBytes},
      {"car count 0", false, false, none, setInt(2, 0)},
      {"car count 9", false, false, none, setInt(2, 9)},
      {"traffic count 251", false, false, none, setInt(3, 251)},
      {"traffic count negative", false, false, none, setInt(3, -1)},
      {"traffic capacity 251", false, false, none, setInt(11, 251)},
      {"trailer count 65", false, false, none, setInt(4, 65)},
      {"trailer types 65", false, false, none, setInt(10, (65 << 16) | 2)},
      {"part count 33", false, false, [](ReplayFileSet& s) { s.head.Cars[1].Parts.Count = 33; }, noBytes},
      {"part number 64", false, false, [](ReplayFileSet& s) { s.head.Cars[1].Parts.Numbers[0] = 64; }, noBytes},
      {"traffic part count 33", false, false, [](ReplayFileSet& s) { s.head.Traffic[1].Parts.Count = 33; }, noBytes},
      {"trailer part count -1", false, false, [](ReplayFileSet& s) { s.head.Trailers[0].Parts.Count = -1; },
       noBytes},
      {"player car 2", false, false, [](ReplayFileSet& s) { s.head.Header.PlayerCar = 2; }, noBytes},
      {"player car -1", false, false, [](ReplayFileSet& s) { s.head.Header.PlayerCar = -1; }, noBytes},
      {"traffic type index 2", false, false, [](ReplayFileSet& s) { s.head.Traffic[0].TypeIndex = 2; }, noBytes},
      {"trailer type index 1", false, false, [](ReplayFileSet& s) { s.head.Trailers[0].TypeIndex = 1; }, noBytes},
      {"45001 frames", false, false, [](ReplayFileSet& s) { s.head.Header.FrameCount = 45001; }, noBytes},
      {"demo frames past the end", false, true, [](ReplayFileSet& s) { s.head.Header.FrameCount = 13; }, noBytes},
      {"plate text unterminated", false, false,
       [](ReplayFileSet& s) { std::memset(s.head.Cars[0].PlateText, 'A', 32); }, noBytes},
      {"track name with a separator", false, false,
       [](ReplayFileSet& s) { std::strcpy(s.head.TrackName, "..\\Falkenried"); }, noBytes},
      {"track name ..", false, false, [](ReplayFileSet& s) { std::strcpy(s.head.TrackName, ".."); }, noBytes},
      {"track name unterminated", false, false, [](ReplayFileSet& s) { std::memset(s.head.TrackName, 'a', 64); },
       noBytes},
      {"traffic type name with a separator", false, false,
       [](ReplayFileSet& s) { std::strcpy(s.head.TrafficTypes[0].Name, "a/b"); }, noBytes},
      {"trailer type name empty", false, false, [](ReplayFileSet& s) { s.head.TrailerTypes[0].Name[0] = 0; },
       noBytes},
      {"descriptors cut short", false, false, none, [](std::vector<std::uint8_t>& b) { b.resize(300); }},
  };
  for (const Case& c : cases) {
    ReplayFileSet set;
    c.change(set);
    std::vector<std::uint8_t> bytes = set.Main();
    c.bytes(bytes);
    dir.Write("bad.rpy", AsString(bytes));
    RaceSession.DemoReplay = c.demo;
    EXPECT_FALSE(OpenReplay("bad.rpy", c.afterRace)) << c.what;
    EXPECT_FALSE(ReplayFiles.Main.IsOpen()) << c.what;
  }
  // The track name is compared without regard to case; the unchanged set opens.
  ReplayFileSet set;
  dir.Write("good.rpy", AsString(set.Main()));
  RaceSession.DemoReplay = 0;
  EXPECT_TRUE(OpenReplay("good.rpy", true));
  EXPECT_FALSE(OpenReplay("missing.rpy", false));
}

// A car descriptor's indices go on to the car loader, which computes with
// them: a value the game never writes refuses the replay, and the log names
// the car and the field. The highest and lowest values the game writes open.
TEST_F(OpenReplayTest, RefusesCarIndicesOutOfRangeNamingTheField) {
  struct Case {
    const char* what;
    std::function<void(ReplayCarDescriptor&)> change;
    const char* logged;  // nullptr: the replay opens
  };
  const Case cases[] = {
      {"plate style INT_MAX", [](ReplayCarDescriptor& c) { c.PlateStyleIndex = INT_MAX; },
       "car 1: plate style 2147483647 refused"},
      {"plate style 12", [](ReplayCarDescriptor& c) { c.PlateStyleIndex = 12; }, "car 1: plate style 12 refused"},
      {"plate style -1", [](ReplayCarDescriptor& c) { c.PlateStyleIndex = -1; }, "car 1: plate style -1 refused"},
      {"car number INT_MIN", [](ReplayCarDescriptor& c) { c.CarNumber = INT_MIN; },
       "car 1: car number -2147483648 refused"},
      {"car number 65536", [](ReplayCarDescriptor& c) { c.CarNumber = 65536; }, "car 1: car number 65536 refused"},
      {"colour -2", [](ReplayCarDescriptor& c) { c.ColourIndex = -2; }, "car 1: colour index -2 refused"},
      {"colour 32", [](ReplayCarDescriptor& c) { c.ColourIndex = 32; }, "car 1: colour index 32 refused"},
      {"driver 12", [](ReplayCarDescriptor& c) { c.DriverIndex = 12; }, "car 1: driver index 12 refused"},
      {"driver -1", [](ReplayCarDescriptor& c) { c.DriverIndex = -1; }, "car 1: driver index -1 refused"},
      {"the highest values", [](ReplayCarDescriptor& c) {
         c.PlateStyleIndex = 11;
         c.CarNumber = 65535;
         c.ColourIndex = 31;
         c.DriverIndex = 11;
       },
       nullptr},
      {"the lowest values", [](ReplayCarDescriptor& c) {
         c.PlateStyleIndex = 0;
         c.CarNumber = 0;
         c.ColourIndex = -1;
         c.DriverIndex = 0;
       },
       nullptr},
  };
  testsupport::LogTap tap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayFileSet set;
    c.change(set.head.Cars[1]);
    dir.Write("hostile.rpy", AsString(set.Main()));
    tap.Take();
    const bool opened = OpenReplay("hostile.rpy", false);
    const std::string log = tap.Take();
    if (c.logged) {
      EXPECT_FALSE(opened);
      EXPECT_FALSE(ReplayFiles.Main.IsOpen());
      EXPECT_NE(log.find(std::string("OpenReplay: ") + c.logged), std::string::npos) << log;
    } else {
      EXPECT_TRUE(opened) << log;
      EXPECT_EQ(RaceSetup.Racers[1].PlateStyle, set.head.Cars[1].PlateStyleIndex + 1);
    }
    CloseReplay();
  }
}

TEST_F(OpenReplayTest, BrokenSisterStreamsDropOnlyThemselves) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> skid, clouds, pylo;
    bool skidOpen, cloudsOpen, pyloOpen;
  };
  const auto goodSkid = StreamFile(kReplayMagicSkid, 2, kReplaySkidRecordBytes, 2);
  const auto goodClouds = StreamFile(kReplayMagicClouds, 1, kReplayParticleRecordBytes, 1);
  const auto goodPylo = PyloFile(12);
  auto shortSkid = goodSkid;
  shortSkid.resize(shortSkid.size() - 1);
  const Case cases[] = {
      {"all good", goodSkid, goodClouds, goodPylo, true, true, true},
      {"PYLO frame count differs", goodSkid, goodClouds, PyloFile(11), true, true, false},
      {"short SKID", shortSkid, goodClouds, goodPylo, false, true, true},
      {"SKID header only", std::vector<std::uint8_t>(goodSkid.begin(), goodSkid.begin() + 10), goodClouds, goodPylo,
       false, true, true},
      {"SKID count 0", StreamFile(kReplayMagicSkid, 0, kReplaySkidRecordBytes, 0), goodClouds, goodPylo, false, true,
       true},
      {"CLOUDS magic wrong", goodSkid, StreamFile(kReplayMagicSkid, 1, 32, 1), goodPylo, true, false, true},
      {"PYLO cut in its index", goodSkid, goodClouds, std::vector<std::uint8_t>(goodPylo.begin(), goodPylo.begin() + 1000),
       true, true, false},
  };
  ReplayFileSet set;
  dir.Write("s.rpy", AsString(set.Main()));
  for (const Case& c : cases) {
    dir.Write("s.rps", AsString(c.skid));
    dir.Write("s.rpc", AsString(c.clouds));
    dir.Write("s.rpp", AsString(c.pylo));
    ASSERT_TRUE(OpenReplay("s.rpy", false)) << c.what;
    EXPECT_EQ(ReplayFiles.Skid.IsOpen(), c.skidOpen) << c.what;
    EXPECT_EQ(ReplayFiles.Clouds.IsOpen(), c.cloudsOpen) << c.what;
    EXPECT_EQ(ReplayFiles.Pylo.IsOpen(), c.pyloOpen) << c.what;
    CloseReplay();
  }
}

}  // namespace
