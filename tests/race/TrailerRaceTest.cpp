// A race car and the trailer it tows in a race of computer drivers on the
// sample circuit, loaded as makecontent's demo recording loads it (the race
// session's loader, traffic, every car computer-driven) and run through the
// race's own simulation step: the pickup never touches its own trailer
// through the circuit's bends and the hairpin, while another race car still
// hits the trailer and the pickup still hits the traffic vehicle whose index
// equals its own. Picture: build/test/pictures/race-trailer-hairpin.tga, the
// pickup with its trailer in the hairpin, as the replay after the race shows
// it with the pickup watched (no player drives in the race: the race's own
// camera on a car without a player is its driver's eye).
#include "race/HullContacts.h"
#include "race/SampleRaceFixture.h"
#include "support/Pictures.h"

#include "platform/D3D9Hooks.h"
#include "race/EngineCommands.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "race/replay/ReplayRecorder.h"
#include "race/state/RaceFrame.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace trailer_race_test {

namespace {

constexpr int kW = 480, kH = 360;
constexpr float kStep = 0.04f;  // the demo recording's step
constexpr int kRacers = 6, kTraffic = 100;
constexpr std::uint32_t kSeed = 4211;  // the circuit's demo race
constexpr int kPickupRow = 3;          // the sample pickup's row of the car table

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

class TrailerRaceTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(kW, kH, Clock, {"--no-demo-replays"}, false); }
  void TearDown() override {
    FinishReplayRecording();
    CloseReplay();
    RaceSession.ReplayMode = 0;
    ReplayPaused = 0;
    StopSample();
  }

  void Load(int laps) { LoadComputerRace(kRacers, laps, kTraffic, kSeed); }

  // The first car that tows a trailer, and its trailer.
  static int Pickup() {
    for (int i = 0; i < CarCount; ++i)
      if (Cars[i].Params.TrailerInstance >= 0) return i;
    return -1;
  }
  static TrailerInstance& TrailerOf(int car) { return TrailerInstances[Cars[car].Params.TrailerInstance]; }

  static void Step() {
    RaceFrameTime = kStep;
    SimulateRaceStep();
    RunClock += kStep;
  }
  // One step of the race, recorded for the replay after it.
  static void RecordedStep() {
    Step();
    RecordReplayFrame();
  }
  // One frame of the replay, `ms` long; the picture when `read`.
  std::vector<std::uint32_t> ReplayFrameOf(DWORD ms, bool read) {
    gNow += ms;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RunRaceFrame();
    std::vector<std::uint32_t> px;
    if (read) px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    return px;
  }
  // A key of the replay's viewer, through the window's records for one frame.
  void ReplayKey(int key, char character) {
    WindowInput.KeyPressSeen = key != 0;
    WindowInput.KeyCode = key;
    WindowInput.CharCode = static_cast<std::uint8_t>(character);
    ReplayFrameOf(40, false);
    WindowInput.KeyPressSeen = 0;
    WindowInput.KeyCode = 0;
    WindowInput.CharCode = 0;
  }
  // Whether a point (units) lies in the main camera's picture, in front of
  // its near plane and a tenth of the picture inside its edges.
  static bool InPicture(const Triple& at) {
    const Camera& c = MainCamera;
    const Triple d = at - c.Position;
    const float z = d.Dot(c.Orientation.Column(2));
    if (!(z > c.NearDistance)) return false;
    const float x = d.Dot(c.Orientation.Column(0)) / z * c.NearDistance * c.PixelsPerUnitX / c.ViewportWidth;
    const float y = d.Dot(c.Orientation.Column(1)) / z * c.NearDistance * c.PixelsPerUnitY / c.ViewportHeight;
    return std::fabs(x) < 0.4f && std::fabs(y) < 0.4f;
  }
  // The replay after the race with `car` watched, played from `lead` seconds
  // before the replay clock `time` at which the car reached track point
  // `point`: of the frames while the car is within `span` points of it, the
  // picture of the one with the car nearest the camera that shows the car
  // and its trailer (empty when none does).
  std::vector<std::uint32_t> ReplayNear(int car, int point, int span, float time, float lead) {
    FrontEndMessageQueue.clear();
    ExecEngine("ReplayAfterRace");
    if (RaceSession.ReplayMode != 1) return {};
    // The viewer watches the car ('q' steps through the cars) and winds on
    // at five times the speed ('6') to shortly before the moment, then
    // plays at the normal speed ('5') for the cameras to follow it.
    for (int k = 0; k < CarCount && ReplayTargetCar != car; ++k) ReplayKey(0, 'q');
    if (ReplayTargetCar != car) return {};
    plat::gfx::SkipDraws(true);
    ReplayKey('6', 0);
    for (int f = 0; f < 4000 && RaceSession.ReplayMode == 1 && PlaybackTime < time - lead; ++f)
      ReplayFrameOf(40, false);
    ReplayKey('5', 0);
    std::vector<std::uint32_t> px;
    float nearest = 1.0e9f;
    bool reached = false;
    for (int f = 0; f < 4000 && RaceSession.ReplayMode == 1; ++f) {
      ReplayFrameOf(40, false);
      const int at = Cars[car].Track.PointIndex;
      const bool within = PlaybackTime > time - lead && std::abs(at - point) <= span;
      reached = reached || within;
      if (reached && !within) break;
      const float away = (Cars[car].Position - MainCamera.Position).Length();
      if (!within || away >= nearest || !Cars[car].DrawnThisFrame || !InPicture(Cars[car].Position) ||
          !InPicture(TrailerOf(car).Body.Position * 10.0f))
        continue;
      nearest = away;
      // The frame again, drawn and read back: the replay stands still.
      ReplayPaused = 1;
      plat::gfx::SkipDraws(false);
      px = ReplayFrameOf(0, true);
      plat::gfx::SkipDraws(true);
      ReplayPaused = 0;
    }
    plat::gfx::SkipDraws(false);
    if (!px.empty()) std::printf("figure: the picture from %.0f units\n", nearest);
    return px;
  }
};

// The hairpin: the circuit's tightest bend.
int HairpinPoint() {
  int hairpin = 0;
  for (int i = 0; i < Tracks.PointCount; ++i) {
    const float r = std::fabs(Tracks.Points[static_cast<std::size_t>(i)].StoredRadius);
    const float best = std::fabs(Tracks.Points[static_cast<std::size_t>(hairpin)].StoredRadius);
    if (r != 0.0f && (best == 0.0f || r < best)) hairpin = i;
  }
  return hairpin;
}

// Both towing cars of the demo race's grid drive a whole lap with their
// trailers: the tight bends swing each trailer into its car's rear corners,
// which cost the pickup a tenth of its body in a minute.
TEST_F(TrailerRaceTest, APickupNeverTouchesItsOwnTrailerThroughTheBendsAndTheHairpin) {
  Load(1);
  ASSERT_FALSE(HasFatalFailure());
  const int pickup = Pickup();
  ASSERT_GE(pickup, 0) << "the demo's grid has a pickup with its trailer";
  const int hairpin = HairpinPoint();
  struct Towing {
    int car;
    const RigidBody* trailer;
    int contacts = 0;
    float damageFromTrailer = 0;  // what its trailer's crash handler added to its body channel
    float firstAt = -1;
  };
  std::vector<Towing> towing;
  for (int i = 0; i < CarCount; ++i)
    if (Cars[i].Params.TrailerInstance >= 0) towing.push_back({i, &TrailerOf(i).Body});
  float t = 0;
  racetest::HullContactWatch watch(*CollisionWorld, [&](const CrashContact& c) {
    for (Towing& w : towing)
      if (racetest::HullContactWatch::Between(c, &Cars[w.car].Body, w.trailer)) {
        if (w.contacts++ == 0) w.firstAt = t;
      }
  });
  // The trailer's handler adds its share to the towing car's channels.
  const CrashHandlerTable saved = CrashHandlers;
  static std::vector<Towing>* seen;
  seen = &towing;
  CrashHandlers.CarTrailer = [](CrashContact& c, RigidBody& car, RigidBody& trailer) {
    std::vector<float> before;
    for (const Towing& w : *seen) before.push_back(Cars[w.car].Damage);
    DefaultCrashHandlers.CarTrailer(c, car, trailer);
    for (std::size_t k = 0; k < seen->size(); ++k)
      if (&trailer == (*seen)[k].trailer && &car == &Cars[(*seen)[k].car].Body)
        (*seen)[k].damageFromTrailer += Cars[(*seen)[k].car].Damage - before[k];
  };

  // The lap is recorded; the replay after it shows the pickup in the
  // hairpin.
  if (!ReplayRecorder.Main) StartReplayRecording();
  ASSERT_NE(ReplayRecorder.Main, nullptr);
  float apexAt = -1.0f;  // replay clock of the pickup at the apex
  bool approaching = false;  // within the 20 points before it
  const int most = static_cast<int>(240.0f / kStep);
  for (int s = 0; s < most && !(Cars[pickup].Status & kCarStatusFinished); ++s) {
    RecordedStep();
    const int point = Cars[pickup].Track.PointIndex;
    if (point >= hairpin - 20 && point < hairpin) approaching = true;
    if (approaching && apexAt < 0.0f && point >= hairpin) apexAt = ReplayClock;
    t += kStep;
  }
  CrashHandlers = saved;
  EXPECT_GE(apexAt, 0.0f) << "the pickup came through the hairpin (point " << hairpin << ")";
  EXPECT_NE(Cars[pickup].Status & kCarStatusFinished, 0u) << "the pickup finished its lap";
  for (const Towing& w : towing) {
    std::printf("figure: car %d towing: %d contacts with its own trailer (first at %.1f s), body damage %.2f, "
                "from its trailer %.2f, at track point %d\n",
                w.car, w.contacts, w.firstAt, Cars[w.car].Damage, w.damageFromTrailer, Cars[w.car].Track.PointIndex);
    EXPECT_EQ(w.contacts, 0) << "car " << w.car << " touched its own trailer, first at " << w.firstAt << " s";
    EXPECT_EQ(w.damageFromTrailer, 0.0f) << "car " << w.car;
  }

  // The replay after the race, the pickup watched: the replay's cameras show
  // it and its trailer from outside.
  if (apexAt < 0.0f) return;
  const std::vector<std::uint32_t> px = ReplayNear(pickup, hairpin, 12, apexAt, 3.0f);
  ASSERT_FALSE(px.empty()) << "the replay showed the pickup and its trailer in the hairpin";
  testsupport::SavePicture("race-trailer-hairpin", kW, kH, px);
}

// The pair's own filter keeps every other body: another race car still hits
// the pickup's trailer, and the pickup still hits the traffic vehicle whose
// index equals its own (the traffic's pairs take their index + 1 as theirs).
// The car is put a metre above the other body, where that one will be when
// the car comes down; it lands on it with its wheels or its hull. The
// player drives the pickup (standing on the grid): the traffic comes out
// around a player's car and is solid only near one.
struct DropCase {
  const char* name;
  bool ontoTraffic;  // else another race car onto the pickup's trailer
};

class TrailerDropTest : public TrailerRaceTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(TrailerDropTest, ACarDroppedOntoTheBodyLandsOnIt) {
  const DropCase& c = GetParam();
  LoadComputerRace(kRacers, 1, kTraffic, kSeed, kPickupRow);
  ASSERT_FALSE(HasFatalFailure());
  const int pickup = Pickup();
  ASSERT_EQ(pickup, PlayerCarIndex) << "the player's pickup";
  const int dropped = c.ontoTraffic ? pickup : (pickup == 0 ? 1 : 0);
  CarRecord& car = Cars[dropped];
  const RigidBody* target = nullptr;
  const MoxModel* model = nullptr;
  if (c.ontoTraffic) {
    // The traffic comes out once the start lights are out.
    ASSERT_GT(static_cast<int>(TrafficVehicles.size()), pickup);
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(pickup)];
    for (int s = 0; s < static_cast<int>(60.0f / kStep) && !v.Active; ++s) Step();
    ASSERT_TRUE(v.Active && v.Type >= 0) << "traffic vehicle " << pickup << " drives";
    target = &v.Body;
    model = ModelAt(TrafficVehicleTypes[static_cast<std::size_t>(v.Type)].BodyModel);
  } else {
    for (int s = 0; s < 5; ++s) Step();
    target = &TrailerOf(pickup).Body;
    model = ModelAt(TrailerOf(pickup).Type->BodyModel);
  }
  ASSERT_NE(model, nullptr);
  int contacts = 0;
  racetest::HullContactWatch watch(*CollisionWorld, [&](const CrashContact& k) {
    contacts += racetest::HullContactWatch::Between(k, &car.Body, target);
  });
  // The car's underside a metre above the other body's roof.
  float bottom = 0.0f;
  for (const Triple& b : car.BoxPoints) bottom = std::min(bottom, b.y * 0.1f);
  const float roof = model->BoxMax[1] * 0.1f;
  const float fall = std::sqrt(2.0f * 1.0f / 9.81f);
  const Triple at = (target->Position + target->LinearVelocity * fall + Triple(0, roof + 1.0f - bottom, 0)) * 10.0f;
  PlaceCar(car.Matrix, car, 0, at.x, at.y, at.z, car.Track.PointIndex);
  int wheels = 0;
  for (int s = 0; s < static_cast<int>(1.5f / kStep) && contacts + wheels == 0; ++s) {
    Step();
    wheels += racetest::HullContactWatch::WheelOn(*CollisionWorld, car.Body, target);
  }
  std::printf("figure: %s: %d hull contacts, %d steps on its wheels\n", c.name, contacts, wheels);
  EXPECT_GT(contacts + wheels, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Bodies, TrailerDropTest,
                         ::testing::Values(DropCase{"another race car onto the pickup's trailer", false},
                                           DropCase{"the pickup onto the traffic vehicle of its own index", true}),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                           return std::string(info.param.ontoTraffic ? "PickupOntoTrafficOfItsIndex"
                                                                     : "OtherCarOntoTrailer");
                         });

}  // namespace

}  // namespace trailer_race_test
