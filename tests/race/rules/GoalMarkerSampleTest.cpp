// The speed race's goal marker and the contact race's zones on the sample
// circuit as makecontent writes the run folder, set up by the race modes
// "Speed" and "Contact" of the race page ("LoadEngine" builds the set-up from
// the data set: marker mode 1, the sample's 16 x 16 box, marker sizes 2.5 and
// 1.5) and judged by the referee for every sample car: the car centred in the
// box is in; beside it, or a car length along, it is not.
#include "race/SampleRaceFixture.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "race/EngineCommands.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/hud/HudNotices.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceRules.h"
#include "race/rules/RaceStart.h"
#include "race/rules/Referee.h"
#include "race/state/RaceModels.h"
#include "world/SampleScenario.h"

#include <cstdio>

namespace goal_marker_sample_test {

namespace {

constexpr int kW = 160, kH = 120;

DWORD gNow = 200000;
DWORD Clock() { return gNow; }

// Where the car stands for each case, in the box's frame: moved sideways by
// its width or along by its length.
struct Offset {
  const char* name;
  float widths, lengths;
  bool inside;
};
constexpr Offset kOffsets[] = {
    {"centred", 0.0f, 0.0f, true},       {"beside, right", 1.0f, 0.0f, false},
    {"beside, left", -1.0f, 0.0f, false}, {"a car length ahead", 0.0f, 1.0f, false},
    {"a car length back", 0.0f, -1.0f, false},
};

class GoalMarkerSample : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(kW, kH, Clock, {}, false); }
  void TearDown() override {
    UnloadRaceSession();
    RaceSession.ReplayMode = 0;
    RaceReleased = 0;
    RaceRules = RaceRulesState{};
    GoalMarkerPlace = GoalMarkerPlaceRecord{};
    PlayerCarIndex = CameraCarIndex = 0;
    StopSample();
  }
  // "LoadEngine" with the race page's mode word and the three sample cars,
  // then the frames until the loader has ended.
  void LoadByWord(const char* word) {
    VGK::SetCellText(data_, 3, 4, 2, word);
    VGK::SetCellText(data_, 3, 3, 2, kSampleScenarioName);
    VGK::SetCellInt(data_, 3, 5, 1, 3);
    RaceSession.EngineFree = 1;
    ExecEngine("LoadEngine");
    for (int i = 0; i < 6000; ++i) {
      if (!RaceSession.Loading && (RaceSession.Running || RaceSession.LoadFailed)) break;
      Sleep(5);
    }
    gNow += 20;
    RunRaceFrame();
    ASSERT_TRUE(RaceSession.Running && !RaceSession.LoadFailed) << word;
    ASSERT_EQ(CarCount, 3);
    ASSERT_GE(RaceModels.FirstMarkerModel, 0);
    ASSERT_GT(Tracks.PointCount, 100);
    RaceFrameTime = 0.02f;
  }
  // The car with its middle on the centre, facing along the box's axes, then
  // moved by the offset.
  static void PlaceIn(CarRecord& car, const Matrix3& axes, const Triple& centre, const Offset& o) {
    Matrix3 frame;
    frame.SetColumn(0, axes.Column(0).Normalized());
    frame.SetColumn(1, axes.Column(1).Normalized());
    frame.SetColumn(2, axes.Column(2).Normalized());
    const float width = car.ModelMaxX * 2.0f, length = car.ModelMaxZ - car.ModelMinZ;
    const float middle = (car.ModelMaxZ + car.ModelMinZ) * 0.5f;
    const Triple at = centre + frame.Column(0) * (o.widths * width) + frame.Column(2) * (o.lengths * length - middle);
    PlaceCar(frame, car, 0, at.x, at.y, at.z, car.Track.PointIndex);
  }
  static void Report(const char* what, const CarRecord& car, const Triple& scale) {
    std::printf("figure: %s, car %d: %.1f wide, %.1f long; box %.1f x %.1f\n", what,
                RaceSetup.Racers[car.CarIndex].CarNumber, static_cast<double>(car.ModelMaxX * 2.0f),
                static_cast<double>(car.ModelMaxZ - car.ModelMinZ),
                static_cast<double>(scale.x * (GoalMarkerBounds.MaxX - GoalMarkerBounds.MinX)),
                static_cast<double>(scale.z * (GoalMarkerBounds.MaxZ - GoalMarkerBounds.MinZ)));
  }
};

TEST_F(GoalMarkerSample, EverySampleCarFitsTheSpeedTrap) {
  LoadByWord("Speed");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(RaceSetup.RaceType, kRaceTypeSpeed);
  ASSERT_FLOAT_EQ(RaceSetup.MarkerSize, 2.5f);
  ASSERT_EQ(RaceSetup.ScenarioVariant, 1) << "marker mode 1: the box";
  ASSERT_LT(RaceSetup.SpeedValue, Tracks.PointCount);
  const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(RaceSetup.SpeedValue)];
  RaceReleased = 1;
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    PlayerCarIndex = CameraCarIndex = i;
    for (const Offset& o : kOffsets) {
      SCOPED_TRACE(testing::Message() << "car " << RaceSetup.Racers[i].CarNumber << ", " << o.name);
      car.Race.SlowSteps = 0;
      PlaceIn(car, p.Orientation, GoalPointPosition(p), o);
      Referee(car);
      ASSERT_EQ(GoalMarkerPlace.Placed, 1);
      EXPECT_EQ(RaceRules.GateBoxFlag, o.inside ? 1 : 0) << "the referee's judgement";
      // The marker is drawn as it is judged.
      Matrix3 drawn;
      Triple at;
      ASSERT_TRUE(GoalMarkerPose(car, drawn, at));
      EXPECT_NEAR(drawn.Column(0).Length(), GoalMarkerPlace.Scale.x, 1e-4f);
      EXPECT_NEAR(drawn.Column(2).Length(), GoalMarkerPlace.Scale.z, 1e-4f);
    }
    Report("speed trap", car, GoalMarkerPlace.Scale);
  }
}

TEST_F(GoalMarkerSample, EverySampleCarFitsTheContactZones) {
  LoadByWord("Contact");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(RaceSetup.RaceType, kRaceTypeContact);
  ASSERT_FLOAT_EQ(RaceSetup.MarkerSize, 1.5f);
  ASSERT_EQ(RaceSetup.ScenarioVariant, 1) << "marker mode 1: the box";
  const float markerLength = GoalMarkerBounds.MaxZ - GoalMarkerBounds.MinZ;
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    // The player's car is judged against the zones of another car, which
    // stands halfway round the circuit; the third car stands at the track's
    // point farthest from it, out of the way.
    PlayerCarIndex = CameraCarIndex = i;
    RaceSetup.PlayerRacer = i;
    CarRecord& target = Cars[(i + 1) % CarCount];
    CarRecord& third = Cars[(i + 2) % CarCount];
    const int point = Tracks.PointCount / 2;
    const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(point)];
    PlaceCar(p.Orientation, target, 0, p.Position.x, p.Position.y + 5.0f, p.Position.z, point);
    int far = 0;
    for (int k = 0; k < Tracks.PointCount; ++k)
      if ((Tracks.Points[static_cast<std::size_t>(k)].Position - p.Position).LengthSquared() >
          (Tracks.Points[static_cast<std::size_t>(far)].Position - p.Position).LengthSquared())
        far = k;
    const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(far)];
    ASSERT_GT((q.Position - p.Position).Length(), 1000.0f);
    PlaceCar(q.Orientation, third, 0, q.Position.x, q.Position.y + 5.0f, q.Position.z, far);
    const Triple forward = target.Matrix.Column(2);
    // Ahead of and behind the target, as far as the zone's length, half the
    // target's length and 3 units.
    const Triple scale = GoalMarkerScale(car);
    const float reach = scale.z * markerLength + (target.ModelMaxZ - target.ModelMinZ) * 0.5f + 3.0f;
    for (float side : {1.0f, -1.0f}) {
      for (const Offset& o : kOffsets) {
        SCOPED_TRACE(testing::Message() << "car " << RaceSetup.Racers[i].CarNumber << ", "
                                        << (side > 0.0f ? "ahead, " : "behind, ") << o.name);
        car.Race.ContactZoneTime = 0.0f;
        PlaceIn(car, target.Matrix, target.Position + forward * (side * reach), o);
        CheckContactZone(car);
        EXPECT_EQ(car.Race.ContactZoneTime > 0.0f, o.inside);
      }
    }
    Report("contact zone", car, scale);
  }
}

}  // namespace

}  // namespace goal_marker_sample_test
