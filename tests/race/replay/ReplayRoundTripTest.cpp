// A race of eight sample cars with traffic on the sample circuit, recorded
// and then read back as the replay after the race: every frame's cars lie
// where they were between the two race frames around the frame's time, and
// the skid, particle and loose-object streams hold what was handed over.
#include "vehicles/SampleDrivingScene.h"

#include "physics/LooseObjects.h"
#include "race/replay/ReplayRecorder.h"
#include "world/SampleStreets.h"
#include "world/SampleTraffic.h"
#include "world/StreetNetwork.h"
#include "world/Traffic.h"
#include "support/ContentCache.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// What the race frame had, taken straight from the records.
struct CarSample {
  Triple position;
  Matrix3 orientation;
  float rpm = 0, steering = 0, throttle = 0;
};
struct RaceFrameSample {
  float clock = 0;
  int framesAfter = 0;  // frames recorded once this race frame was recorded
  CarSample cars[8];
  std::uint8_t pieceInUse = 0;
  Triple piece;
};

Triple Lerp(const Triple& a, const Triple& b, float c) { return a * (1.0f - c) + b * c; }

class ReplayRoundTripTest : public SampleDrivingTest {
 protected:
  void SetUp() override {
    SampleDrivingTest::SetUp();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleStreets, dir_.Path()));
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleTrafficTypes, dir_.Path()));
    savedCwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.Path());
  }
  void TearDown() override {
    FinishReplayRecording();
    CloseReplay();
    FreeStreets();
    TrafficActive = 0;
    savedCwd_.reset();
    SampleDrivingTest::TearDown();
  }
  std::unique_ptr<testsupport::ScopedCwd> savedCwd_;
};

// One race step as the race runs it, cars, traffic and loose objects.
void RaceStep(float dt) {
  RaceFrameTime = dt;
  for (int i = 0; i < CarCount; ++i) {
    SetWheelMounts(Cars[i]);
    ApplyPlayerControls(Cars[i], false, dt);
    UpdateDriveForces(Cars[i], dt);
  }
  UpdateTraffic();
  StepPhysicsWorld(*CollisionWorld, dt);
  SyncTrafficVehicles();
  for (int i = 0; i < CarCount; ++i) {
    UpdateWheelContacts(Cars[i].Body, dt);
    WheelSurfaceEffects(Cars[i].Body, dt);
    WheelSkidEffects(Cars[i].Body, dt);
    UpdateSuspensionNodes(Cars[i]);
  }
  UpdateTrailers();
  UpdateLooseObjects();
  UpdateEffects(dt);
  RaceTime += dt;
}

TEST_F(ReplayRoundTripTest, ARecordedRaceReadsBackFrameByFrame) {
  // Eight cars in two columns behind the start, every pair on one port.
  const Triple start = StartPoint(), forward = StartDirection();
  const Triple side(forward.z, 0, -forward.x);
  for (int i = 0; i < 8; ++i) {
    const Triple at = start - forward * (60.0f * (i / 2)) + side * (i % 2 ? 25.0f : -25.0f);
    ASSERT_TRUE(AddCar(i, 1 + i % 3, 1 + i / 2, at, forward)) << i;
  }
  ASSERT_EQ(CarCount, 8);
  for (int i = 0; i < 60; ++i) StepCars(kDriveStep);  // settle on the wheels
  RaceSetup.TrackNumber = 1;
  RaceSetup.TrafficScale = 1.0f;
  TrafficDensity = 100;
  TrafficRandomState = 11;
  LoadStreets("Falkenried");
  ASSERT_GT(TrafficVehicleCount, 0);
  TrafficActive = 1;
  InitTraffic(1);
  CurrentRaceType = 1;
  CameraCarIndex = 0;
  MainCamera.Position = start + Triple(0, 30, 0);

  StartReplayRecording();
  ASSERT_NE(ReplayRecorder.Main, nullptr);
  const std::uint32_t skidsBefore = SkidMarks.Total;
  const std::uint32_t particlesBefore = Particles.Spawned;
  CircuitDriver drivers[4];
  std::vector<RaceFrameSample> samples;
  LooseObject* piece = nullptr;
  constexpr float kSeconds = 30.0f;
  // Frame times as a real race has them: mostly 60 Hz with a stall now and then.
  for (int step = 0; RaceTime < kSeconds + 1.0f; ++step) {
    const float dt = step % 97 == 50 ? 0.11f : step % 3 ? 1.0f / 60.0f : 1.0f / 45.0f;
    for (int p = 0; p < 4; ++p) drivers[p].Drive(Cars[2 * p], p + 1);
    if (step % 400 == 350) SetInputs(1, 0.0f, 0.0f, 1.0f);  // a hard stop leaves skid marks
    if (step == 600) {
      // A piece knocked off the first car's model falls beside it.
      piece = SpawnLooseObject(Cars[0].CarModel, 1, Cars[0].Position.x, Cars[0].Position.y + 20.0f,
                               Cars[0].Position.z, Matrix3::Identity(), 1.0f);
      InitLooseObjectBody(*piece);
    }
    if (step % 30 == 0)
      SpawnParticle(Cars[3].Position.x, Cars[3].Position.y, Cars[3].Position.z, 0, 1, 0, 5, 1, 2, 0x405060,
                    kParticleSmoke);
    RaceStep(dt);
    RaceFrameSample s;
    s.clock = ReplayClock;
    for (int i = 0; i < 8; ++i)
      s.cars[i] = {Cars[i].Position, Cars[i].Matrix, Cars[i].Rpm, Cars[i].SteeringAngle, Cars[i].Drive.EffectiveThrottle};
    if (piece && piece->InUse && !piece->Resting) {
      s.pieceInUse = 1;
      s.piece = piece->Position;
    }
    RecordReplayFrame();
    s.framesAfter = ReplayRecorder.Frames;
    samples.push_back(s);
  }
  const int frames = ReplayRecorder.Frames;
  ASSERT_GE(frames, static_cast<int>(kSeconds * 25));
  const ReplayFrameLayout layout = ReplayRecorder.Layout;
  const std::int32_t skids = ReplayRecorder.SkidCount, clouds = ReplayRecorder.CloudsCount;
  EXPECT_EQ(static_cast<std::uint32_t>(skids), SkidMarks.Total - skidsBefore);
  EXPECT_EQ(static_cast<std::uint32_t>(clouds), Particles.Spawned - particlesBefore);
  EXPECT_GT(clouds, 0);
  FinishReplayRecording();

  ASSERT_TRUE(OpenReplay("ReplayRec\\last.rpy", true));
  EXPECT_EQ(ReplayFiles.FrameCount, frames);
  EXPECT_EQ(ReplayFiles.Layout.Traffic, layout.Traffic);
  EXPECT_EQ(ReplayFiles.S, layout.RecordSize());
  EXPECT_EQ(ReplayFiles.Skid.Count, skids);
  EXPECT_EQ(ReplayFiles.Clouds.Count, clouds);
  ASSERT_TRUE(ReplayFiles.Pylo.IsOpen());
  std::ifstream in("ReplayRec/last.rpy", std::ios::binary);
  const std::vector<std::uint8_t> rpy((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(static_cast<std::int64_t>(rpy.size()), ReplayFiles.H + ReplayFiles.S * frames);
  std::ifstream inP("ReplayRec/last.rpp", std::ios::binary);
  const std::vector<std::uint8_t> rpp((std::istreambuf_iterator<char>(inP)), {});

  auto decoded = std::make_unique<ReplaySnapshot>();
  std::size_t j = 0;  // samples[j] is the first race frame at or after the frame's time
  int pieceFrames = 0;
  for (int k = 0; k < frames; ++k) {
    SCOPED_TRACE(testing::Message() << "frame " << k);
    int number = -1;
    ASSERT_TRUE(DecodeReplayFrame(rpy.data() + ReplayFiles.H + ReplayFiles.S * k, ReplayFiles.S, layout, *decoded,
                                  &number));
    ASSERT_EQ(number, k);
    // The frame was written by the race frame that recorded it, between
    // that race frame and the one before.
    const float t = k * kReplayFrameTime;
    while (samples[j].framesAfter <= k) ++j;
    const RaceFrameSample& b = samples[j];
    const RaceFrameSample& a = samples[j > 0 ? j - 1 : 0];
    ASSERT_LE(a.clock, t + 1e-4f);
    ASSERT_GE(b.clock, t - 1e-4f);
    const float c = b.clock > a.clock ? (t - a.clock) / (b.clock - a.clock) : 0.0f;
    for (int i = 0; i < 8; ++i) {
      const ReplayCarSnapshot& d = decoded->Cars[i];
      const Triple expected = Lerp(a.cars[i].position, b.cars[i].position, c);
      ASSERT_LT((d.Position - expected).Length(), 0.05f) << "car " << i;
      EXPECT_NEAR(d.Rpm, a.cars[i].rpm * (1 - c) + b.cars[i].rpm * c, 1.5f) << "car " << i;
      EXPECT_NEAR(d.Steering, a.cars[i].steering * (1 - c) + b.cars[i].steering * c, 2e-3f) << "car " << i;
      EXPECT_NEAR(d.Throttle, a.cars[i].throttle * (1 - c) + b.cars[i].throttle * c, 1.5f / 255.0f) << "car " << i;
      // The frame's orientation lies between the two race frames' (a car
      // spinning fast turns a good way between them), within the quantisation.
      for (int col = 0; col < 3; ++col) {
        const float span = a.cars[i].orientation.Column(col).Dot(b.cars[i].orientation.Column(col));
        EXPECT_GE(d.Orientation.Column(col).Dot(b.cars[i].orientation.Column(col)), std::min(span, 1.0f) - 0.02f)
            << "car " << i;
      }
    }
    // The falling piece, slot by slot in this frame's PYLO block.
    const std::int32_t at = ReplayFiles.FrameIndex[k];
    ASSERT_GE(at, kReplayPyloDataOffset);
    const int count = rpp[at + 2] | rpp[at + 3] << 8;
    ASSERT_LE(at + 4 + 32 * count, static_cast<std::int64_t>(rpp.size()));
    for (int r = 0; r < count; ++r) {
      ReplayLooseEntry e;
      const int slot = ReadReplayLooseObjectRecord(&rpp[at + 4 + 32 * r], e);
      if (!piece || slot != piece - LooseObjects || e.Kind != 1 || !a.pieceInUse || !b.pieceInUse) continue;
      ++pieceFrames;
      EXPECT_LT((e.Position - Lerp(a.piece, b.piece, c)).Length(), 0.05f);
      EXPECT_EQ(e.Origin, kLooseFromVehicle);
      EXPECT_EQ(e.Model, Cars[0].CarModel);
    }
  }
  EXPECT_GT(pieceFrames, 5);
  // The first and the last particle as they were spawned.
  ASSERT_GE(ReplayFiles.Clouds.Valid, 16 + 32);
  const ReplayParticleRecord first = ReadReplayParticleRecord(ReplayFiles.Clouds.Buffer.data() + 16);
  EXPECT_EQ(first.KindColour, (1u << 24) | 0x405060u);
  EXPECT_EQ(first.Lifetime, 32);
  EXPECT_FLOAT_EQ(first.BirthTime, 0.0f);
  std::printf("[ replay ] %d frames, %d traffic vehicles, %d skid records, %d particles, %zu PYLO bytes\n", frames,
              layout.Traffic, skids, clouds, rpp.size());
}

}  // namespace
