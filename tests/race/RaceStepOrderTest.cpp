// The simulation step's call order. The step's callees are wrapped at link
// time (race_tests links with --wrap for each, see tests/CMakeLists.txt):
// while a test records, a wrapped call only writes its name down; otherwise
// it goes on to the real function, so the other race tests are unaffected.
#include "RaceTestData.h"

#include "physics/CollisionWorld.h"
#include "physics/CrashContacts.h"
#include "physics/PhysicsWorld.h"
#include "physics/WaterBodies.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/drivers/AiControl.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "world/Tracks.h"

#include <string>
#include <vector>

namespace {
bool gRecording = false;
std::vector<std::string> gCalls;
// The time of each physics step while recording.
std::vector<float> gStepTimes;
bool Record(const char* name) {
  if (!gRecording) return false;
  gCalls.emplace_back(name);
  return true;
}
}  // namespace

struct CarRecord;
struct RigidBody;
struct TrackPosition;
struct DamagePartSet;

#define M42_WRAP_VOID(mangled, name, params, args)              \
  extern "C" void __real_##mangled params;                     \
  extern "C" void __wrap_##mangled params {                    \
    if (!Record(name)) __real_##mangled args;                  \
  }
#define M42_WRAP_BOOL(mangled, name, params, args)              \
  extern "C" bool __real_##mangled params;                     \
  extern "C" bool __wrap_##mangled params {                    \
    return Record(name) ? false : __real_##mangled args;       \
  }

// The physics step notes its time besides.
#define M42_WRAP_STEP(mangled, name, params, args)              \
  extern "C" void __real_##mangled params;                     \
  extern "C" void __wrap_##mangled params {                    \
    if (gRecording) gStepTimes.push_back(dt);                  \
    if (!Record(name)) __real_##mangled args;                  \
  }

// clang-format off
M42_WRAP_VOID(_Z18UpdateCarFootprintR9CarRecord, "UpdateCarFootprint", (CarRecord& c), (c))
M42_WRAP_VOID(_Z14SetWheelMountsR9CarRecord, "SetWheelMounts", (CarRecord& c), (c))
M42_WRAP_VOID(_Z19ApplyPlayerControlsR9CarRecordbf, "ApplyPlayerControls", (CarRecord& c, bool v, float dt), (c, v, dt))
M42_WRAP_VOID(_Z19ApplyPlayerControlsR9CarRecordbff, "ApplyPlayerControls", (CarRecord& c, bool v, float dt, float s), (c, v, dt, s))
M42_WRAP_VOID(_Z18StepPlayerControlsR9CarRecordfb, "StepPlayerControls", (CarRecord& c, float dt, bool p), (c, dt, p))
M42_WRAP_VOID(_Z10DriveAiCarR9CarRecord, "DriveAiCar", (CarRecord& c), (c))
M42_WRAP_VOID(_Z14PlanTrackAheadR9CarRecordb, "PlanTrackAhead", (CarRecord& c, bool b), (c, b))
M42_WRAP_VOID(_Z15ControlAiPedalsR9CarRecord, "ControlAiPedals", (CarRecord& c), (c))
M42_WRAP_VOID(_Z17UpdateDriveForcesR9CarRecordf, "UpdateDriveForces", (CarRecord& c, float dt), (c, dt))
M42_WRAP_VOID(_Z13UpdateTrafficv, "UpdateTraffic", (), ())
M42_WRAP_VOID(_Z15UpdateCarBodiesf, "UpdateCarBodies", (float dt), (dt))
M42_WRAP_STEP(_Z16StepPhysicsWorldR12PhysicsWorldf, "StepPhysicsWorld", (PhysicsWorld& w, float dt), (w, dt))
M42_WRAP_VOID(_Z19SyncTrafficVehiclesv, "SyncTrafficVehicles", (), ())
M42_WRAP_VOID(_Z19UpdateWheelContactsR9RigidBodyf, "UpdateWheelContacts", (RigidBody& b, float dt), (b, dt))
M42_WRAP_VOID(_Z19WheelSurfaceEffectsR9RigidBodyf, "WheelSurfaceEffects", (RigidBody& b, float dt), (b, dt))
M42_WRAP_VOID(_Z16WheelSkidEffectsR9RigidBodyf, "WheelSkidEffects", (RigidBody& b, float dt), (b, dt))
M42_WRAP_VOID(_Z10TrackQueryR13TrackPositionfff, "TrackQuery", (TrackPosition& p, float x, float y, float z), (p, x, y, z))
M42_WRAP_VOID(_Z17ApplyTriggerBoxesR9CarRecord, "ApplyTriggerBoxes", (CarRecord& c), (c))
M42_WRAP_VOID(_Z15ApplyTrackWallsR9CarRecord, "ApplyTrackWalls", (CarRecord& c), (c))
M42_WRAP_VOID(_Z17UpdateDestructionR9CarRecord, "UpdateDestruction", (CarRecord& c), (c))
M42_WRAP_VOID(_Z7RefereeR9CarRecord, "Referee", (CarRecord& c), (c))
M42_WRAP_VOID(_Z18UpdateStuntScoringR9CarRecord, "UpdateStuntScoring", (CarRecord& c), (c))
M42_WRAP_VOID(_Z17UpdateDamagePartsR13DamagePartSetfff, "UpdateDamageParts", (DamagePartSet& s, float a, float b, float c), (s, a, b, c))
M42_WRAP_VOID(_Z21UpdateSuspensionNodesR9CarRecord, "UpdateSuspensionNodes", (CarRecord& c), (c))
M42_WRAP_VOID(_Z18UpdateMissionGoalsv, "UpdateMissionGoals", (), ())
M42_WRAP_VOID(_Z15UpdateCarResetsv, "UpdateCarResets", (), ())
M42_WRAP_VOID(_Z20UpdateTimedCarResetsv, "UpdateTimedCarResets", (), ())
M42_WRAP_VOID(_Z15UpdateStandingsv, "UpdateStandings", (), ())
M42_WRAP_VOID(_Z23UpdatePlaceAccumulatorsf, "UpdatePlaceAccumulators", (float dt), (dt))
M42_WRAP_BOOL(_Z15UpdateRacePhasev, "UpdateRacePhase", (), ())
M42_WRAP_VOID(_Z27UpdateInstantReplayTriggersv, "UpdateInstantReplayTriggers", (), ())
M42_WRAP_VOID(_Z13UpdateEffectsf, "UpdateEffects", (float dt), (dt))
M42_WRAP_VOID(_Z15UpdateParticlesf, "UpdateParticles", (float dt), (dt))
M42_WRAP_VOID(_Z16UpdateExplosionsf, "UpdateExplosions", (float dt), (dt))
M42_WRAP_VOID(_Z18UpdateLooseObjectsv, "UpdateLooseObjects", (), ())
M42_WRAP_VOID(_Z14UpdateTrailersv, "UpdateTrailers", (), ())
// clang-format on

namespace {

class RaceStepOrderTest : public RaceDataFixture {
 protected:
  void SetUp() override {
    RaceDataFixture::SetUp();
    savedSetup_ = RaceSetup;
    savedCars_[0] = Cars[0];
    savedCars_[1] = Cars[1];
    savedWorld_ = CollisionWorld;
    RaceSetup = RaceSetupRecord{};
    RaceSetup.RaceType = kRaceTypeRace;
    RaceSetup.CarSlots[0] = 0;  // the player
    RaceSetup.CarSlots[1] = -1;  // a computer driver
    CarCount = 2;
    for (int i = 0; i < 2; ++i) {
      Cars[i] = CarRecord{};
      Cars[i].Active = 1;
    }
    ResetRaceCars();
    CollisionWorld = &world_;
    MenuOpen = 0;
    // No start camera's flight: a race that ran before in the program may
    // have left one (it holds the traffic).
    savedRouteState_ = RoutePath.State;
    RoutePath.State = 0;
    RaceFrameTime = 0.02f;
    gCalls.clear();
    gStepTimes.clear();
    gRecording = true;
  }
  void TearDown() override {
    gRecording = false;
    CollisionWorld = savedWorld_;
    RoutePath.State = savedRouteState_;
    CarCount = 0;
    Cars[0] = savedCars_[0];
    Cars[1] = savedCars_[1];
    RaceSetup = savedSetup_;
    ResetRaceCars();
    RaceDataFixture::TearDown();
  }

  RaceSetupRecord savedSetup_;
  CarRecord savedCars_[2];
  PhysicsWorld* savedWorld_ = nullptr;
  PhysicsWorld world_;
  decltype(RoutePath.State) savedRouteState_ = 0;
};

std::vector<std::string> PerCarAfterStep() {
  return {"WheelSurfaceEffects", "WheelSkidEffects", "TrackQuery",
          "ApplyTriggerBoxes",   "ApplyTrackWalls",     "UpdateDestruction", "Referee",
          "UpdateStuntScoring",  "UpdateDamageParts",   "UpdateSuspensionNodes"};
}

TEST_F(RaceStepOrderTest, CallsEachPhaseInOrderForAHumanAndAComputerCar) {
  SimulateRaceStep();
  std::vector<std::string> want = {
      // 1. Footprints of every car first.
      "UpdateCarFootprint", "UpdateCarFootprint",
      // 2. Controls: the player's car, then the computer driver.
      "SetWheelMounts", "ApplyPlayerControls", "SetWheelMounts", "ApplyPlayerControls", "DriveAiCar",
      // 3.-6. A frame of 1/50 s in two sub-steps: drive forces, the
      // traffic's drivers, the physics, the wheels and the traffic's
      // places.
      "UpdateDriveForces", "UpdateDriveForces", "UpdateTraffic", "UpdateCarBodies", "StepPhysicsWorld",
      "UpdateWheelContacts", "UpdateWheelContacts", "SyncTrafficVehicles",
      // The player's steering and pedals follow the keys' ramp, and the
      // computer driver steers again from where its car is now, for the
      // second sub-step; the traffic's drivers steer again too.
      "StepPlayerControls", "TrackQuery", "ApplyPlayerControls", "DriveAiCar",
      "UpdateDriveForces", "UpdateDriveForces", "UpdateTraffic", "UpdateCarBodies", "StepPhysicsWorld",
      "UpdateWheelContacts", "UpdateWheelContacts", "SyncTrafficVehicles"};
  for (int car = 0; car < 2; ++car)
    for (const std::string& s : PerCarAfterStep()) want.push_back(s);
  for (const char* s : {"UpdateMissionGoals", "UpdateCarResets", "UpdateTimedCarResets", "UpdateStandings",
                        "UpdatePlaceAccumulators", "UpdateRacePhase", "UpdateInstantReplayTriggers",
                        "UpdateEffects", "UpdateParticles", "UpdateExplosions", "UpdateLooseObjects",
                        "UpdateTrailers"})
    want.push_back(s);
  EXPECT_EQ(gCalls, want);
}

TEST_F(RaceStepOrderTest, TheDrivingAssistPlansAfterThePlayersControls) {
  const std::int32_t saved = DrivingAssist;
  DrivingAssist = 1;
  CarCount = 1;
  SimulateRaceStep();
  DrivingAssist = saved;
  ASSERT_GE(gCalls.size(), 5u);
  const std::vector<std::string> head(gCalls.begin(), gCalls.begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"UpdateCarFootprint", "SetWheelMounts", "ApplyPlayerControls",
                                             "PlanTrackAhead", "ControlAiPedals"}));
}

TEST_F(RaceStepOrderTest, AnInactiveCarIsLeftOut) {
  Cars[1].Active = 0;
  SimulateRaceStep();
  std::size_t wheels = 0, referee = 0, forces = 0;
  for (const std::string& s : gCalls) {
    wheels += s == "UpdateWheelContacts";
    referee += s == "Referee";
    forces += s == "UpdateDriveForces";
  }
  EXPECT_EQ(wheels, 2u) << "the active car's wheels in each of the two sub-steps";
  EXPECT_EQ(referee, 1u) << "the inactive car has no rules";
  EXPECT_EQ(forces, 4u) << "drive forces run for every car, active or not, in each of the two sub-steps";
}

// A scenery contact at impact speed s (m/s) of the car, as the physics step
// hands it to the crash contacts.
void CrashIntoScenery(CarRecord& car, int index, float s) {
  car.CarIndex = index;
  car.Body.Kind = kBodyCar;
  car.Body.Owner = &car;
  car.Body.Mass = 1000.0f;
  CrashContact c;
  c.BodyA = &car.Body;
  c.Normal = Triple(0, 0, 1);
  c.VelocityChange = Triple(0, 0, -s);
  c.ApproachVelocity = Triple(0, 0, s);
  c.Impulse = Triple(0, 0, -s * 100.0f);
  CarSceneryCrash(c, car.Body);
}

// A crash shakes the pad of the car's player: rumble word 2 is the crash
// level, which rises with the impact and dies away in 2/3 s. A car the
// computer drives this step (attract mode, a finished car, one held for a
// rolling start) leaves its player's pad still.
TEST_F(RaceStepOrderTest, ACrashShakesThePlayersPadUnlessTheComputerDrivesTheCar) {
  Plug(0, "pad");
  SetActivePort(0);
  PortInfos[0].UseMode = 1;
  CarCount = 1;
  RaceFrameTime = 0.02f;
  struct Case {
    const char* name;
    float impact;
    bool finished, heldAtRollingStart, attract;
    float word2;
  } cases[] = {
      {"racing, a hard crash", 16.0f, false, false, false, 0.8f},
      {"racing, a light one", 4.0f, false, false, false, 0.2f},
      {"racing, off the scale", 40.0f, false, false, false, 1.0f},
      {"finished", 16.0f, true, false, false, 0.0f},
      {"held for a rolling start", 16.0f, false, true, false, 0.0f},
      {"attract mode", 16.0f, false, false, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRaceCars();
    Cars[0].Finished = c.finished;
    Cars[0].Status = c.heldAtRollingStart ? kCarStatusHeld : 0u;
    RaceSetup.RollingStart = c.heldAtRollingStart;
    AttractMode = c.attract;
    PortInfos[0].Force = PortInfos[0].Rumble = 0.5f;
    CrashIntoScenery(Cars[0], 0, c.impact);
    // The crash lands in the step's physics; here it came just before the
    // step, whose controls let the level fall by 1.5 x dt first.
    SimulateRaceStep();
    EXPECT_NEAR(PortInfos[0].Force, c.word2 > 0.0f ? c.word2 - 0.03f : 0.0f, 1e-5f);
    if (c.word2 == 0.0f) {
      EXPECT_EQ(PortInfos[0].Rumble, 0.0f);
    }
    // The level dies away: 2/3 s later nothing is left.
    for (int i = 0; i < 34; ++i) SimulateRaceStep();
    EXPECT_EQ(PortInfos[0].Force, 0.0f);
  }
  AttractMode = 0;
  RaceSetup.RollingStart = 0;
  Cars[0].Status = 0;
  Cars[0].Finished = 0;
}

// A hard crash kicks the camera: its near distance falls to a quarter and
// back within half a second (the hit zoom through 1 to 2). A light one does
// not, nor does a second crash while the kick runs start it again.
TEST_F(RaceStepOrderTest, AHardCrashKicksTheCamera) {
  CarCount = 1;
  RaceFrameTime = 0.02f;
  const Camera savedMain = MainCamera;
  MainCamera.ScreenWidth = 800;
  MainCamera.ScreenHeight = 600;
  const std::int32_t savedView = ViewMode[0];
  ViewMode[0] = kViewHood;
  PlayerCarIndex = 0;
  Cars[0].Matrix = Matrix3::Identity();
  ViewportLayout();
  CurrentRaceCamera = 0;
  struct Case {
    const char* name;
    float impact;
    bool kicks;
  } cases[] = {{"hard", 16.0f, true}, {"light", 6.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRaceCars();
    CrashIntoScenery(Cars[0], 0, c.impact);
    float nearest = 1e9f;
    int frames = 0;
    for (int i = 0; i < 40; ++i) {
      if (i == 5) CrashIntoScenery(Cars[0], 0, 30.0f);  // while it runs
      SimulateRaceStep();
      UpdateRaceCamera();
      nearest = std::min(nearest, MainCamera.NearDistance);
      if (MainCamera.NearDistance < 0.9f - 1e-4f) ++frames;
      if (!c.kicks && i == 4) break;
    }
    if (c.kicks) {
      EXPECT_NEAR(nearest, 0.9f / 4.0f, 0.03f) << "a quarter at the top of the kick";
      EXPECT_GE(frames, 23);
      EXPECT_LE(frames, 25) << "half a second at 50 frames a second";
      EXPECT_FLOAT_EQ(MainCamera.NearDistance, 0.9f) << "over";
    } else {
      EXPECT_FLOAT_EQ(nearest, 0.9f);
    }
  }
  ViewMode[0] = savedView;
  MainCamera = savedMain;
}

// The frame's time in equal sub-steps of at most 1/60 s, at most twelve (the
// frame time's cap of 0.2 s); the rules after them read the whole frame.
TEST_F(RaceStepOrderTest, TheFrameTimeRunsInEqualSubStepsOfAtMostASixtieth) {
  const struct {
    float dt;
    int steps;
  } cases[] = {{1.0f / 60.0f, 1}, {0.016f, 1}, {0.02f, 2}, {1.0f / 30.0f, 2}, {0.05f, 3},
               {1.0f / 15.0f, 4}, {1.0f / 12.0f, 5}, {0.2f, 12}, {0.0f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dt);
    EXPECT_EQ(PhysicsSubSteps(c.dt), c.steps);
    gStepTimes.clear();
    RaceFrameTime = c.dt;
    SimulateRaceStep();
    ASSERT_EQ(static_cast<int>(gStepTimes.size()), c.steps);
    for (float t : gStepTimes) {
      EXPECT_FLOAT_EQ(t, c.dt / static_cast<float>(c.steps));
      EXPECT_LE(t, 1.0f / 60.0f + 1e-6f);
    }
    EXPECT_EQ(RaceFrameTime, c.dt) << "the frame time is the whole frame's again after the sub-steps";
  }
}

// With every callee recorded, the step's own rules run alone.
TEST_F(RaceStepOrderTest, TenSecondsOffTheTrackStartTheResetFade) {
  const std::int32_t savedPoints = Tracks.PointCount;
  Tracks.PointCount = 16;
  CarCount = 1;
  RaceFrameTime = 0.5f;
  CarRecord& car = Cars[0];
  car.Resets.NearRoad = 0;
  for (int i = 0; i < 20; ++i) SimulateRaceStep();
  EXPECT_EQ(car.Resets.Countdown, 0.0f) << "10 s exactly is not yet past the limit";
  car.Resets.NearRoad = 1;  // back near the road: the time starts again
  SimulateRaceStep();
  car.Resets.NearRoad = 0;
  for (int i = 0; i < 20; ++i) SimulateRaceStep();
  EXPECT_EQ(car.Resets.Countdown, 0.0f);
  SimulateRaceStep();
  EXPECT_EQ(car.Resets.Countdown, 2.0f) << "the fade's length; the resets put the car back at 0.75 s";
  EXPECT_EQ(RaceCars[0].OffTrackTime, 0.0f);

  // A running reset, a car out of the race and a finished car do not count.
  struct Case {
    const char* name;
    float countdown;
    std::uint8_t out, finished;
  } cases[] = {{"reset running", 1.5f, 0, 0}, {"out of the race", -1.0f, 1, 0}, {"finished", 0.0f, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car.Resets.Countdown = c.countdown;
    RaceCars[0].OutOfRace = c.out;
    car.Finished = c.finished;
    for (int i = 0; i < 30; ++i) {
      if (c.countdown > 0.0f) car.Resets.Countdown = c.countdown;  // the resets would count it down
      SimulateRaceStep();
    }
    EXPECT_EQ(car.Resets.Countdown, c.countdown);
  }

  // Without track points there is no off-track time at all.
  RaceCars[0] = RaceCarRecord{};
  car.Resets.Countdown = 0.0f;
  car.Finished = 0;
  Tracks.PointCount = 0;
  for (int i = 0; i < 30; ++i) SimulateRaceStep();
  EXPECT_EQ(car.Resets.Countdown, 0.0f);
  Tracks.PointCount = savedPoints;
}

// A car off a bridge into the pond lies near the road, yet it cannot drive
// out of the water: its off-track time counts all the same, and after 10 s
// it is put back. Out of the water below the road it is left alone.
TEST_F(RaceStepOrderTest, ACarInThePondBelowItsRoadStartsTheResetFade) {
  const TrackState savedTracks = Tracks;
  Tracks = TrackState{};
  Tracks.Points.resize(17);
  for (int i = 0; i <= 16; ++i) Tracks.Points[static_cast<std::size_t>(i)].Position = Triple(0, 0, i * 40.0f);
  Tracks.PointCount = 16;
  CarCount = 1;
  RaceFrameTime = 0.5f;
  CarRecord& car = Cars[0];
  car.Track.PointIndex = 5;
  car.Position = Triple(60, -40, 200);  // 4 m under the bridge deck
  car.Resets.NearRoad = 1;
  car.WaterLevel = -30.0f;
  for (int i = 0; i < 20; ++i) SimulateRaceStep();
  EXPECT_EQ(car.Resets.Countdown, 0.0f) << "10 s exactly is not yet past the limit";
  SimulateRaceStep();
  EXPECT_EQ(car.Resets.Countdown, 2.0f) << "the car in the water is put back";

  // The same place dry (the water left the hull): near the road, no count.
  RaceCars[0] = RaceCarRecord{};
  car.Resets.Countdown = 0.0f;
  car.WaterLevel = NoWaterLevel;
  for (int i = 0; i < 30; ++i) SimulateRaceStep();
  EXPECT_EQ(car.Resets.Countdown, 0.0f);
  Tracks = savedTracks;
}

// The computer driver asks for a reset through its air time (20 s when it
// finds itself stuck, twice the clock while airborne): a car wedged on the
// road, near it, is put back as well as one beside it.
TEST_F(RaceStepOrderTest, AStuckComputerDriverOnTheRoadStartsTheResetFade) {
  const std::int32_t savedPoints = Tracks.PointCount;
  Tracks.PointCount = 16;
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.Resets.NearRoad = 1;
  struct Case {
    const char* name;
    float air, countdown;
    std::uint8_t out, finished;
    float want;
  } cases[] = {
      {"stuck: the driver's request", 20.0f, 0.0f, 0, 0, 2.0f},
      {"airborne just over 5 s", 10.02f, 0.0f, 0, 0, 2.0f},
      {"airborne 5 s exactly", 10.0f, 0.0f, 0, 0, 0.0f},
      {"a reset already running", 20.0f, 1.5f, 0, 0, 1.5f},
      {"out of the race", 20.0f, -1.0f, 1, 0, -1.0f},
      {"finished", 20.0f, 0.0f, 0, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car.Ai.AirTime = c.air;
    car.Resets.Countdown = c.countdown;
    RaceCars[0].OutOfRace = c.out;
    car.Finished = c.finished;
    SimulateRaceStep();
    EXPECT_EQ(car.Resets.Countdown, c.want);
    // Once asked, the request is taken: the next step does not start it again.
    if (c.want == 2.0f) { EXPECT_EQ(car.Ai.AirTime, 0.0f); }
  }
  RaceCars[0] = RaceCarRecord{};
  car.Finished = 0;
  Tracks.PointCount = savedPoints;
}

TEST_F(RaceStepOrderTest, ACarFarBelowTheWorldComesBackAsFarAbove) {
  struct Case {
    float metres, want;
  } cases[] = {{-1001.0f, 1001.0f}, {-999.0f, -999.0f}, {5.0f, 5.0f}};
  CarCount = 1;
  for (const Case& c : cases) {
    Cars[0].Body.Position.y = c.metres;
    Cars[0].Position.y = c.metres * 10.0f;
    SimulateRaceStep();
    EXPECT_EQ(Cars[0].Body.Position.y, c.want);
    EXPECT_EQ(Cars[0].Position.y, c.want * 10.0f);
  }
}

TEST_F(RaceStepOrderTest, TheCameraLiftFadeRunsDownOncePerStep) {
  CarCount = 1;
  RaceFrameTime = 0.5f;
  RaceCars[0].ResetFade = 2.0f;
  SimulateRaceStep();
  EXPECT_EQ(RaceCars[0].ResetFade, 1.5f);
  for (int i = 0; i < 5; ++i) SimulateRaceStep();
  EXPECT_EQ(RaceCars[0].ResetFade, 0.0f) << "and stops at 0";
}

}  // namespace
