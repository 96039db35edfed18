// Ambient sources and moving objects against a fake sound system that
// records what is started, stopped and set.
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceSession.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "world/AmbientSounds.h"
#include "world/ModelDrawList.h"
#include "world/Scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FakeSound {
  int NextVoice = 5;
  bool Refuse = false;
  std::vector<int> Started, Stopped;
  std::vector<std::string> Loaded;
  float LastVolume = -1, LastRadius = -1, LastPitch = -1;
  Triple LastPosition;
};
FakeSound* gFake = nullptr;

AmbientSoundCalls FakeCalls() {
  AmbientSoundCalls c;
  c.LoadSample = [](const char* path, int) {
    gFake->Loaded.push_back(path);
    return static_cast<int>(gFake->Loaded.size());
  };
  c.StartVoice = [](int, int, int) {
    if (gFake->Refuse) return -1;
    gFake->Started.push_back(gFake->NextVoice);
    return gFake->NextVoice++;
  };
  c.StopVoice = [](int v) { gFake->Stopped.push_back(v); };
  c.SetVoiceRadius = [](int, float r) { gFake->LastRadius = r; };
  c.SetVoicePitch = [](int, float p) { gFake->LastPitch = p; };
  c.SetVoicePosition = [](int, float x, float y, float z) { gFake->LastPosition = Triple(x, y, z); };
  c.SetVoiceVolume = [](int, float v) { gFake->LastVolume = v; };
  return c;
}

class Ambient : public ::testing::Test {
 protected:
  void SetUp() override {
    gFake = &fake_;
    saved_ = AmbientSound;
    AmbientSound = FakeCalls();
    savedCamera_ = CurrentCamera;
    cam_.Position = Triple(0, 0, 0);
    CurrentCamera = &cam_;
    savedSources_ = std::move(Scenario.SoundSources);
    savedMoving_ = std::move(Scenario.MovingObjects);
    savedPoints_ = std::move(Scenario.PathPoints);
    Scenario.SoundSources.clear();
    Scenario.MovingObjects.clear();
    Scenario.PathPoints.clear();
    GameVolumes.Ambient = 1.0f;
    RaceFrameTime = 0.1f;
  }
  void TearDown() override {
    AmbientSound = saved_;
    CurrentCamera = savedCamera_;
    Scenario.SoundSources = std::move(savedSources_);
    Scenario.MovingObjects = std::move(savedMoving_);
    Scenario.PathPoints = std::move(savedPoints_);
    SceneMovingObjects = nullptr;
    SceneMovingObjectCount = 0;
    GameVolumes = GameVolumesRecord{};
    RaceFrameTime = 0.0f;
    gFake = nullptr;
  }
  // A source whose level L at distance d metres is (r / (d + r))^2 x volume / 100, r = radius x 2.66.
  LevelSoundSource& Source(std::uint16_t flags = 0) {
    LevelSoundSource s;
    s.SampleSlot = 1;
    s.Volume = 100;
    s.Pitch = 100;
    s.Radius = 10;
    s.Flags = flags;
    Scenario.SoundSources.push_back(s);
    return Scenario.SoundSources.back();
  }
  // Distance (units) at which a 100 % source of radius 10 is heard at level L.
  static float DistanceForLevel(float L) {
    const float r = 26.6f;
    return (r / std::sqrt(L) - r) * 10.0f;
  }
  void Path(const std::vector<MovingPathPoint>& points, std::uint16_t mode = 1) {
    MovingObject m;
    m.PathPointCount = static_cast<std::uint16_t>(points.size());
    m.FirstPathPoint = static_cast<std::uint16_t>(Scenario.PathPoints.size());
    m.OrientationMode = mode;
    for (const MovingPathPoint& p : points) Scenario.PathPoints.push_back(p);
    Scenario.MovingObjects.push_back(m);
  }

  FakeSound fake_;
  AmbientSoundCalls saved_{};
  Camera cam_;
  Camera* savedCamera_ = nullptr;
  std::vector<LevelSoundSource> savedSources_;
  std::vector<MovingObject> savedMoving_;
  std::vector<MovingPathPoint> savedPoints_;
};

TEST_F(Ambient, LoopingSourceStartsAndStopsWithHysteresis) {
  Source();
  struct Step {
    float level;
    bool voiceAfter;
  } steps[] = {
      {0.04f, false},   // too far
      {0.0502f, true},  // above 0.05: starts
      {0.0500f, true},  // hovering at 0.05: keeps playing
      {0.04995f, true}, // between 0.0499 and 0.05: keeps playing
      {0.0497f, false}, // below 0.0499: stops
      {0.0500f, false}, // exactly 0.05 does not start
  };
  for (const Step& s : steps) {
    Scenario.SoundSources[0].Position = Triple(DistanceForLevel(s.level), 0, 0);
    AmbientSounds();
    EXPECT_EQ(Scenario.SoundSources[0].Voice >= 0, s.voiceAfter) << s.level;
  }
  EXPECT_EQ(fake_.Started.size(), 1u);
  EXPECT_EQ(fake_.Stopped.size(), 1u);
  // Started with its radius x 4 and position in metres.
  EXPECT_FLOAT_EQ(fake_.LastRadius, 40.0f);
}

TEST_F(Ambient, OneShotsFireOnTheirTimerAndNeverWithoutAShortestInterval) {
  LevelSoundSource& s = Source(kSoundOneShot);
  s.Position = Triple(10, 0, 0);
  s.ShortestInterval = 20;  // 2 s
  s.LongestInterval = 10;   // not above the shortest: always 2 s
  AmbientSounds();
  EXPECT_EQ(fake_.Started.size(), 1u);
  EXPECT_FLOAT_EQ(Scenario.SoundSources[0].Timer, 2.0f);
  for (int i = 0; i < 19; ++i) AmbientSounds();  // 1.9 s
  EXPECT_EQ(fake_.Started.size(), 1u);
  AmbientSounds();
  AmbientSounds();
  EXPECT_EQ(fake_.Started.size(), 2u);
  // Shortest interval 0: never.
  Scenario.SoundSources[0].ShortestInterval = 0;
  Scenario.SoundSources[0].Timer = 0;
  for (int i = 0; i < 50; ++i) AmbientSounds();
  EXPECT_EQ(fake_.Started.size(), 2u);
}

TEST_F(Ambient, SamplesAreLoadedByName) {
  LevelSoundSource& s = Source();
  s.SampleSlot = -1;
  std::strcpy(s.Name, "Bach");
  MovingObject m;
  std::strcpy(m.Name, "Ballon");
  Scenario.MovingObjects.push_back(m);
  Scenario.MovingObjects.push_back(MovingObject{});  // no name: no sample
  LoadTexChunkSounds();
  LoadMovingObjectSounds();
  ASSERT_EQ(fake_.Loaded.size(), 2u);
  EXPECT_EQ(fake_.Loaded[0], "Sounds\\Bach.wav");
  EXPECT_EQ(fake_.Loaded[1], "Sounds\\Ballon.wav");
  EXPECT_GE(Scenario.SoundSources[0].SampleSlot, 0);
  EXPECT_EQ(Scenario.MovingObjects[1].SampleSlot, -1);
}

TEST_F(Ambient, PathInterpolationAndSpeed) {
  // A square of side 100 with speeds 10 and 30 km/h.
  Path({{0, 0, 0, 10, 100}, {100, 0, 0, 30, 0}, {100, 0, 100, 10, 0}, {0, 0, 100, 30, 0}});
  struct Case {
    float t;
    Triple point;
    float speed;
  } cases[] = {
      {0.0f, Triple(0, 0, 0), 10.0f},
      {1.0f, Triple(100, 0, 0), 30.0f},
      {0.5f, Triple(50, 0, -20.695f), 20.0f},  // the tangents bow the edge outwards
      {4.0f, Triple(0, 0, 0), 10.0f},           // wraps
      {-1.0f, Triple(0, 0, 100), 30.0f},
  };
  for (const Case& c : cases) {
    Triple p;
    float speed = 0, spin = 0;
    ASSERT_TRUE(MovingObjectPathPoint(0, c.t, p));
    ASSERT_TRUE(MovingObjectPathSpeed(0, c.t, speed, spin));
    EXPECT_NEAR(p.x, c.point.x, 1e-2f) << c.t;
    EXPECT_NEAR(p.z, c.point.z, 1e-2f) << c.t;
    EXPECT_NEAR(speed, c.speed, 1e-4f) << c.t;
  }
  float speed = 0, spin = 0;
  MovingObjectPathSpeed(0, 0.0f, speed, spin);
  EXPECT_NEAR(spin, 100 * 0.06283186f, 1e-4f);
}

TEST_F(Ambient, BrokenPathsDoNotMove) {
  Path({});                                          // no points
  Path({{5, 0, 5, 10, 0}});                          // one point: every neighbour coincides
  Path({{0, 0, 0, 10, 0}, {0, 0, 0, 10, 0}});        // two coinciding points
  Scenario.MovingObjects.push_back(MovingObject{});  // points outside the block
  Scenario.MovingObjects.back().PathPointCount = 3;
  Scenario.MovingObjects.back().FirstPathPoint = 60000;
  Triple p(7, 7, 7);
  EXPECT_FALSE(MovingObjectPathPoint(0, 0.5f, p));
  EXPECT_FALSE(MovingObjectPathPoint(3, 0.5f, p));
  EXPECT_EQ(p, Triple(7, 7, 7));
  ASSERT_TRUE(MovingObjectPathPoint(1, 0.5f, p));
  EXPECT_EQ(p, Triple(5, 0, 5));
  ASSERT_TRUE(MovingObjectPathPoint(2, 0.3f, p));
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  for (int i = 0; i < 5; ++i) UpdateMovingObjects();
  EXPECT_FLOAT_EQ(Scenario.MovingObjects[0].PathParameter, 0.0f);
  EXPECT_FLOAT_EQ(Scenario.MovingObjects[2].PathParameter, 0.0f);  // the point ahead lies within 0.0001
  EXPECT_FLOAT_EQ(Scenario.MovingObjects[3].PathParameter, 0.0f);
  EXPECT_EQ(SceneMovingObjectCount, 4);
}

TEST_F(Ambient, ObjectsTravelTheirSpeedAndVoicesFollow) {
  // A straight path along x, started at its second point: 36 km/h = 10 m/s = 100 units/s.
  Path({{-1000, 0, 0, 36, 0}, {0, 0, 0, 36, 0}, {1000, 0, 0, 36, 0}, {2000, 0, 0, 36, 0}});
  MovingObject& m = Scenario.MovingObjects[0];
  m.PathParameter = 1.0f;
  m.SampleSlot = 3;
  m.Volume = 100;
  m.Pitch = 100;
  m.Radius = 10;
  UpdateMovingObjects();  // 0.1 s
  EXPECT_NEAR(Scenario.MovingObjects[0].Position.x, 36 * 2.7777f * 0.1f, 0.5f);
  EXPECT_NEAR(Scenario.MovingObjects[0].Orientation.Column(2).x, 1.0f, 1e-3f);  // facing along the path
  ASSERT_EQ(fake_.Started.size(), 1u);
  EXPECT_FLOAT_EQ(fake_.LastRadius, 10.0f);
  EXPECT_NEAR(fake_.LastPosition.x, Scenario.MovingObjects[0].Position.x * 0.1f, 1e-4f);
  // Far away: the voice stops below 0.006 and does not start again until above 0.007.
  cam_.Position = Triple(0, 0, 100000);
  UpdateMovingObjects();
  EXPECT_EQ(fake_.Stopped.size(), 1u);
  EXPECT_EQ(Scenario.MovingObjects[0].Voice, -1);
  UpdateMovingObjects();
  EXPECT_EQ(fake_.Started.size(), 1u);
  // A refused voice stays -1.
  cam_.Position = Triple(0, 0, 0);
  fake_.Refuse = true;
  UpdateMovingObjects();
  EXPECT_EQ(Scenario.MovingObjects[0].Voice, -1);
  // The draw list sees the object where it is.
  ASSERT_EQ(SceneMovingObjectCount, 1);
  EXPECT_EQ(SceneMovingObjects[0].Position, Scenario.MovingObjects[0].Position);
}

}  // namespace
