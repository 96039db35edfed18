// A race car and the trailer it tows in a race of computer drivers on the
// sample circuit, loaded as makecontent's demo recording loads it (the race
// session's loader, traffic, every car computer-driven) and run through the
// race's own simulation step: the pickup never touches its own trailer
// through the circuit's bends and the hairpin, while another race car still
// hits the trailer and the pickup still hits the traffic vehicle whose index
// equals its own. Picture: build/test/pictures/race-trailer-hairpin.tga, the
// pickup with its trailer in the hairpin.
#include "race/HullContacts.h"
#include "race/SampleRaceFixture.h"
#include "support/Pictures.h"

#include "race/state/RaceFrame.h"
#include "system/Camera.h"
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
  void TearDown() override { StopSample(); }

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
  // One step of the race drawn from the far chase camera behind `car` (cut
  // to it on the first), saved as `name` when one is given.
  void DrawnStep(int car, bool cut, const char* name) {
    RaceFrameTime = kStep;
    // No one drives this race: the frame's controller check would find the
    // grid's first slot without its controller and stop the race behind the
    // lost-controller page. The check waits while its delay runs.
    PortCheckDelay = 1.0f;
    ViewMode[0] = kViewChaseFar;
    MainCamera.CarIndex = car;
    WatchedCar = car;
    CameraCut = cut ? 1 : 0;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RaceFrame();
    const std::vector<std::uint32_t> px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    RunClock += kStep;
    if (name != nullptr) testsupport::SavePicture(name, kW, kH, px);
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

  // Drawn from 20 track points before the hairpin's apex, so that the chase
  // camera has settled behind the pickup, and saved at the apex.
  int drawing = 0;  // 0 before, 1 drawing, 2 saved
  const int most = static_cast<int>(240.0f / kStep);
  for (int s = 0; s < most && !(Cars[pickup].Status & kCarStatusFinished); ++s) {
    const int point = Cars[pickup].Track.PointIndex;
    if (drawing == 0 && point >= hairpin - 20 && point < hairpin) {
      DrawnStep(pickup, true, nullptr);
      drawing = 1;
    } else if (drawing == 1 && point >= hairpin) {
      DrawnStep(pickup, false, "race-trailer-hairpin");
      drawing = 2;
    } else if (drawing == 1) {
      DrawnStep(pickup, false, nullptr);
    } else {
      Step();
    }
    t += kStep;
  }
  const bool drawn = drawing == 2;
  CrashHandlers = saved;
  EXPECT_TRUE(drawn) << "the pickup came through the hairpin (point " << hairpin << ")";
  EXPECT_NE(Cars[pickup].Status & kCarStatusFinished, 0u) << "the pickup finished its lap";
  for (const Towing& w : towing) {
    std::printf("figure: car %d towing: %d contacts with its own trailer (first at %.1f s), body damage %.2f, "
                "from its trailer %.2f, at track point %d\n",
                w.car, w.contacts, w.firstAt, Cars[w.car].Damage, w.damageFromTrailer, Cars[w.car].Track.PointIndex);
    EXPECT_EQ(w.contacts, 0) << "car " << w.car << " touched its own trailer, first at " << w.firstAt << " s";
    EXPECT_EQ(w.damageFromTrailer, 0.0f) << "car " << w.car;
  }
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
