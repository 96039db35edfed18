// The sample town with its traffic, headless, as the race runs it: the
// scenario and its collision, the street network with 60 vehicles around a
// race car in the village, five simulated minutes of UpdateTraffic, the
// physics step and SyncTrafficVehicles. Counts what a player would notice:
// vehicles off the road, vehicles inside each other, vehicles that stay
// stuck, junction approaches never used, state that is not finite. Saves a
// map of the town with its traffic.
#include "graphics/TextureTestDevice.h"

#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "support/Pictures.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/SampleCars.h"
#include "vehicles/Trailers.h"
#include "world/SampleScenario.h"
#include "world/SampleStreets.h"
#include "world/ModelDrawList.h"
#include "world/SampleTraffic.h"
#include "world/Scenario.h"
#include "world/ShadowMapShade.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/TriggerBoxes.h"
#include "world/Weather.h"
#include "support/ContentCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>

namespace {

// Simulated time per step: thirty steps make one second. RaceFrameTime, the physics step and the
// timers of the tests all use this one value, so they stay in step with each other.
constexpr float kStep = 1.0f / 30.0f;

class TrafficTownTest : public TextureDeviceTest {
 protected:
  // The order matters: the sample files are written into dir_ before LoadScenario reads them, and
  // the collision world exists before its boundary planes are placed. Street loading comes last,
  // when the seeds, the density and the parked car are set.
  void SetUp() override {
    savedRaceType_ = RaceType;
    savedSetup_ = RaceSetup;
    RaceType = 1;
    ViewportCount = 1;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_.Path()));
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleCars, dir_.Path()));
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleStreets, dir_.Path()));
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleTrafficTypes, dir_.Path()));
    Start(false);
    RaceSetup.TrackNumber = 1;
    RaceSetup.SplitScreen = 0;
    RaceSetup.TrafficScale = 1.0f;
    ASSERT_TRUE(LoadScenario(kSampleScenarioName, 1, 0));
    CreateCollisionWorld();
    ResetCollisionWorld();
    // Body positions are a tenth of world units, hence the factor 0.1; FootprintsOf goes the other
    // way with 10. A grid 10 cells wide, at 512 units a cell, puts the two x planes at 512 and
    // -512 in body units.
    const float x = Scenario.Grid.Width * 512 * 0.1f, z = Scenario.Grid.Height * 512 * 0.1f;
    const Triple edges[kBoundaryPlaneCount] = {Triple(x, 0, 0), Triple(-x, 0, 0), Triple(0, 0, z), Triple(0, 0, -z)};
    for (int i = 0; i < kBoundaryPlaneCount; ++i) {
      BoundaryPlaneBodies[i]->Position = edges[i];
      // The position was written straight into the body, so the values derived from it have to be
      // worked out again before the physics step uses them.
      UpdateBodyDerived(*BoundaryPlaneBodies[i]);
    }
    ResetEffects();
    TrafficDensity = 100;
    TrafficActive = 0;
    // Both random states start from fixed values, so that a failing run can be repeated.
    TrafficRandomState = 5;
    SetGameRandomState(9);
    for (TrafficCarState& c : TrafficCars) c = TrafficCarState{};
    CarCount = 1;
    CameraCarIndex = 0;
    // A race car parked in the middle of the village.
    Cars[0].Position = Triple(-1000, SampleTerrainHeight(-1000, -650), -650);
    Cars[0].Matrix = Matrix3::Identity();
    Cars[0].Velocity = Triple();
    Cars[0].Status = 0;
    RaceTime = 0;
    RaceFrameTime = kStep;
    LoadStreets(kSampleScenarioName);
  }
  // Takes down what SetUp built and puts back the saved race type and setup, because these are
  // globals that the next test would otherwise inherit. The base class comes last, after
  // everything loaded on top of it is gone.
  void TearDown() override {
    FreeStreets();
    FreeTrailers();
    DestroyCollisionWorld();
    UnloadScenario();
    ResetEffects();
    RaceType = savedRaceType_;
    RaceSetup = savedSetup_;
    CarCount = 0;
    TrafficActive = 0;
    RaceTime = 0;
    TextureDeviceTest::TearDown();
  }
  std::int32_t savedRaceType_ = 0;
  RaceSetupRecord savedSetup_;
};

bool Finite(const Triple& t) { return std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z); }

// The footprint of a body (its model's box) as a rectangle on the ground.
struct Footprint {
  // The a axis is the model's right and the b axis its forward, both flattened to the ground; ha
  // and hb are the half extents along them.
  float cx, cz, ax, az, bx, bz, ha, hb;  // centre, unit axes, half extents
};

// The model's box need not be centred on its origin, so the centre is shifted along both axes. A
// box from -10 to 10 in x and -20 to 30 in z gives half extents 10 and 25 and a centre 5 units
// ahead of the position.
Footprint FootprintOfModel(int model, const Triple& position, const Matrix3& matrix) {
  const MoxModel* m = ModelAt(model);
  const float x0 = m->BoxMin[0], x1 = m->BoxMax[0], z0 = m->BoxMin[2], z1 = m->BoxMax[2];
  const Triple r = matrix.Right(), f = matrix.Forward();
  // On a slope the ground part of an axis is shorter than 1. Dividing by its length makes it a
  // unit axis again, as Overlap needs; neither axis may point straight up, since that length would
  // be 0.
  const float rl = std::hypot(r.x, r.z), fl = std::hypot(f.x, f.z);
  const Triple c = position + r * ((x0 + x1) * 0.5f) + f * ((z0 + z1) * 0.5f);
  return {c.x, c.z, r.x / rl, r.z / rl, f.x / fl, f.z / fl, (x1 - x0) * 0.5f, (z1 - z0) * 0.5f};
}

Footprint FootprintOf(const TrafficVehicle& v) {
  return FootprintOfModel(TrafficVehicleTypes[static_cast<std::size_t>(v.Type)].BodyModel, v.Position, v.Matrix);
}

// The body and, when it tows one, the trailer: what another vehicle can run into.
int FootprintsOf(const TrafficVehicle& v, Footprint out[2]) {
  out[0] = FootprintOf(v);
  // A negative index means no trailer. The index is checked against the instance count before the
  // slot is read, and the Type must be set because the body model is taken from it below.
  if (v.Trailer < 0 || v.Trailer >= TrailerInstanceCount || TrailerInstances[v.Trailer].Type == nullptr) return 1;
  const TrailerInstance& t = TrailerInstances[v.Trailer];
  Matrix3 orientation;
  // The trailer's body keeps its matrix transposed and its position in body units; both are
  // converted here so that the two rectangles share one frame.
  Matrix3AssignTransposed(orientation, t.Body.Matrix);
  out[1] = FootprintOfModel(t.Type->BodyModel, t.Body.Position * 10.0f, orientation);
  return 2;
}

// Separating axis test: two rectangles are apart exactly when their projections are apart on one
// of their four edge directions. Touching counts as overlap: with half widths of 10 each, centres
// 20 apart still overlap and centres 21 apart do not.
bool Overlap(const Footprint& a, const Footprint& b) {
  const float axes[4][2] = {{a.ax, a.az}, {a.bx, a.bz}, {b.ax, b.az}, {b.bx, b.bz}};
  const float dx = b.cx - a.cx, dz = b.cz - a.cz;
  for (const auto& n : axes) {
    // Half the length of each rectangle's shadow on the axis; the centres must lie farther apart
    // than both halves together to be separate.
    const float ra = a.ha * std::fabs(a.ax * n[0] + a.az * n[1]) + a.hb * std::fabs(a.bx * n[0] + a.bz * n[1]);
    const float rb = b.ha * std::fabs(b.ax * n[0] + b.az * n[1]) + b.hb * std::fabs(b.bx * n[0] + b.bz * n[1]);
    if (std::fabs(dx * n[0] + dz * n[1]) > ra + rb) return false;
  }
  return true;
}

TEST_F(TrafficTownTest, SixtyVehiclesDriveFiveMinutes) {
  ASSERT_EQ(TrafficVehicleCount, 60);
  const StreetNetworkRecord& net = StreetNetwork;
  // Junction approaches: every road that leads into junction links.
  std::set<int> approaches, used;
  // Several links can leave the same road, and the set counts that road once. Both sets hold
  // predecessors of junction segments, so used is always a subset of approaches and comparing
  // sizes is enough at the end.
  for (std::size_t s = 0; s < net.Segments.size(); ++s)
    if (net.Segments[s].Flags & kSegmentJunction) approaches.insert(net.Segments[s].Predecessor);
  // Holds -1 while a vehicle is inactive, so that a fresh placement is not mistaken for a drive
  // from its former segment to the new one.
  std::vector<int> lastSegment(TrafficVehicles.size(), -1);
  std::vector<float> stuckFor(TrafficVehicles.size(), 0.0f);
  float longestStuck = 0, worstOffRoad = 0;
  int worstStuck = -1;
  int offRoadSamples = 0, overlapSamples = 0, ghostOverlaps = 0, notFinite = 0, placements = 0, maxActive = 0;
  double distance = 0;
  int trailerPairs = 0;  // samples of pairs near each other, one of them towing

  const int steps = static_cast<int>(5 * 60 / kStep);
  for (int step = 0; step < steps; ++step) {
    // The test advances the clock itself. The samples below are taken after all the update calls,
    // so they show the state at the end of the step.
    RaceTime += kStep;
    UpdateTraffic();
    StepPhysicsWorld(*CollisionWorld, kStep);
    SyncTrafficVehicles();
    UpdateTrailers();

    // Optional trace: TRAFFIC_TRACE is the index of the vehicle to print and must lie within the
    // list; TRAFFIC_EVERY is the number of steps between lines and must not be 0. Without the
    // latter a line appears every 15 steps, half a simulated second.
    if (std::getenv("TRAFFIC_TRACE") && step % (std::getenv("TRAFFIC_EVERY") ? std::atoi(std::getenv("TRAFFIC_EVERY")) : 15) == 0) {
      const int k = std::atoi(std::getenv("TRAFFIC_TRACE"));
      const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(k)];
      std::printf("t=%.2f lanes=%d:%.0f/%d:%.0f fol=%d:%.0f act=%d seg=%d T=%.3f pos=(%.0f %.0f %.0f) v=%.1f tgt=%.1f st=%.2f/%.2f thr=%.2f br=%.2f g=%d rpm=%.0f off=%.1f/%.1f/%.1f lane=%d/%d fl=%x q=%.2f stuck=%d dmg=%.1f wc=%d%d%d%d fwd=(%.2f %.2f %.2f)\n",
                  step * kStep, v.Lanes[0].Ahead, v.Lanes[0].AheadGap, v.Lanes[1].Ahead, v.Lanes[1].AheadGap, v.Followed, v.FollowedGap, v.Active, v.Route[v.RouteCurrent], v.T, v.Position.x, v.Position.y, v.Position.z, v.Speed,
                  v.TargetSpeed, v.SteeringTarget, v.Steering, v.Throttle, v.Brake, v.Gear, v.Rpm, v.MeasuredOffset, v.Offset,
                  v.TargetOffset, v.Lane, v.TargetLane, v.DriveFlags, v.BrakeRequest, v.Stuck, v.DamageLevel,
                  v.WheelContact[0], v.WheelContact[1], v.WheelContact[2], v.WheelContact[3], v.Matrix.Forward().x,
                  v.Matrix.Forward().y, v.Matrix.Forward().z);
    }
    // Every 900 steps, 30 simulated seconds, lists the active vehicles on the segment given in
    // TRAFFIC_SEG, to see what holds up a queue.
    if (std::getenv("TRAFFIC_SEG") && step % 900 == 0)
      for (const TrafficVehicle& v : TrafficVehicles)
        if (v.Active && v.Route[v.RouteCurrent] == std::atoi(std::getenv("TRAFFIC_SEG")))
          std::printf("t=%.0f on seg: %d T %.2f v %.1f flags %x yield %d dist %.0f q %.2f\n", step * kStep, v.Index, v.T, v.Speed,
                      v.DriveFlags, v.YieldSegment, v.YieldDistance, v.BrakeRequest);
    int active = 0;
    for (std::size_t i = 0; i < TrafficVehicles.size(); ++i) {
      const TrafficVehicle& v = TrafficVehicles[i];
      // Stands before the check for inactive vehicles, so a bad value in a resting record is
      // counted too.
      if (!Finite(v.Position) || !Finite(v.Velocity) || !std::isfinite(v.Rpm) || !std::isfinite(v.Steering) ||
          !Finite(v.Body.AngularVelocity))
        ++notFinite;
      if (!v.Active) {
        lastSegment[i] = -1;
        stuckFor[i] = 0;
        continue;
      }
      ++active;
      distance += v.Speed * kStep;
      const int seg = v.Route[v.RouteCurrent];
      // An approach counts once a vehicle has moved off the junction link behind it. A vehicle
      // found inactive while its last segment was the link does not count, because its entry is
      // set back to -1 above.
      if (lastSegment[i] >= 0 && seg != lastSegment[i] && (net.Segments[static_cast<std::size_t>(lastSegment[i])].Flags & kSegmentJunction))
        used.insert(net.Segments[static_cast<std::size_t>(lastSegment[i])].Predecessor);
      if (lastSegment[i] < 0) ++placements;
      lastSegment[i] = seg;
      // Measures one unbroken spell: a single step without the flag starts the time again from 0.
      stuckFor[i] = v.Stuck ? stuckFor[i] + kStep : 0.0f;
      if (stuckFor[i] > longestStuck) {
        longestStuck = stuckFor[i];
        worstStuck = static_cast<int>(i);
      }
      // Off the road: farther from the route curve than the lanes reach.
      if (seg >= 0) {
        float p[3];
        SegmentPoint(seg, v.T, p);
        const float d = std::hypot(v.Position.x - p[0], v.Position.z - p[2]);
        // A vehicle drives beside the route curve by its Offset, so that part is no error. At 30
        // units from the curve with an offset of -25, only 5 count. This figure is just printed;
        // the check further down uses the OffRoute flag.
        worstOffRoad = std::max(worstOffRoad, d - std::fabs(v.Offset));
        if (v.OffRoute) {
          ++offRoadSamples;
          if (offRoadSamples < 4)
            std::printf("off route at %.1f s: %zu seg %d T %.2f (%.0f %.0f)\n", step * kStep, i, seg, v.T, v.Position.x, v.Position.z);
        }
      }
    }
    maxActive = std::max(maxActive, active);
    // Pairs are compared only twice per simulated second, because 60 vehicles already make 1770
    // pairs. Each count is therefore a number of samples, not of separate collisions.
    if (step % 15 == 0) {
      for (std::size_t i = 0; i < TrafficVehicles.size(); ++i)
        for (std::size_t j = i + 1; j < TrafficVehicles.size(); ++j) {
          const TrafficVehicle &a = TrafficVehicles[i], &b = TrafficVehicles[j];
          if (!a.Active || !b.Active || (a.Position - b.Position).Length() > 400.0f) continue;
          Footprint fa[2], fb[2];
          const int na = FootprintsOf(a, fa), nb = FootprintsOf(b, fb);
          // Each vehicle has one or two footprints, so a sum above 2 means that at least one of
          // the pair tows a trailer.
          trailerPairs += na + nb > 2;
          bool overlap = false;
          for (int p = 0; p < na; ++p)
            for (int q = 0; q < nb; ++q) overlap = overlap || Overlap(fa[p], fb[q]);
          if (overlap) {
            // Only vehicles near a race car are solid; the others pass through
            // each other by design, and are counted apart.
            if (!(a.Near && b.Near)) {
              ++ghostOverlaps;
              continue;
            }
            ++overlapSamples;
            if (overlapSamples < (std::getenv("TRAFFIC_OVERLAPS") ? 60 : 5))
              std::printf("overlap at %.1f s: %zu (%.0f %.0f) seg %d T %.2f v %.1f and %zu (%.0f %.0f) seg %d T %.2f v %.1f\n",
                          step * kStep, i, a.Position.x, a.Position.z, a.Route[a.RouteCurrent], a.T, a.Speed, j,
                          b.Position.x, b.Position.z, b.Route[b.RouteCurrent], b.T, b.Speed);
          }
        }
    }
  }
  std::printf(
      "town: %d steps, at most %d active, %d placements, %.1f km driven, %zu of %zu junction approaches used, "
      "longest stuck %.1f s, worst off the lane line %.0f units, %d off-route samples, %d overlap samples of solid "
      "vehicles, %d of vehicles that pass through each other, %d not finite\n",
      steps, maxActive, placements, distance / 1000.0, used.size(), approaches.size(), longestStuck, worstOffRoad,
      offRoadSamples, overlapSamples, ghostOverlaps, notFinite);
  std::printf("longest stuck: vehicle %d\n", worstStuck);
  std::printf("pairs near each other with a trailer among them: %d samples\n", trailerPairs);
  // Names the unused roads before the checks, since the check on the set sizes alone would not
  // tell where to look.
  for (int a : approaches)
    if (!used.count(a)) {
      const StreetSegment& s = net.Segments[static_cast<std::size_t>(a)];
      const StreetPoint& p0 = net.Points[s.StartPoint];
      const StreetPoint& p1 = net.Points[s.EndPoint];
      std::printf("approach never used: road %d from (%.0f %.0f) to (%.0f %.0f)\n", a, p0.Position[0], p0.Position[2],
                  p1.Position[0], p1.Position[2]);
    }
  EXPECT_EQ(notFinite, 0);
  EXPECT_EQ(offRoadSamples, 0);
  EXPECT_EQ(overlapSamples, 0);
  EXPECT_GT(trailerPairs, 0);  // the trailers were in the count
  EXPECT_EQ(used.size(), approaches.size());
  // The sum over all vehicles in metres. Spread over 60 vehicles and 300 seconds, 40 km is an
  // average of about 2.2 metres per second, so a town at a standstill fails here.
  EXPECT_GT(distance, 40000.0);
  // A vehicle stuck with the race car near stays stuck until it is removed;
  // none should get stuck in the first place on an empty town grid.
  EXPECT_LE(longestStuck, 10.0f);

  // The bodies go into the draw list lit by the level's nearest lamp.
  Camera camera;
  camera.Position = Cars[0].Position;
  // The camera is a local, so the old pointer must be back before the test ends. Only EXPECT
  // checks stand in between, as an ASSERT would return early and leave CurrentCamera pointing at a
  // dead object.
  Camera* savedCamera = CurrentCamera;
  CurrentCamera = &camera;
  ModelDrawList.Count = 0;
  DrawTrafficVehicles();
  int bodies = 0, lit = 0;
  for (int e = 0; e < ModelDrawList.Count; ++e) {
    const ModelInstance& m = ModelDrawList.Entries[e];
    for (const TrafficVehicle& v : TrafficVehicles) {
      // An entry is matched to its vehicle by model and by exactly equal x and z, so the draw call
      // has to pass the position on unchanged.
      if (!v.Active || m.ModelIndex != TrafficVehicleTypes[static_cast<std::size_t>(v.Type)].BodyModel ||
          m.X != v.Position.x || m.Z != v.Position.z)
        continue;
      float expected[3];
      // The colour is compared whether or not a lamp was found, so the result only feeds the
      // count. The two checks after the loop make sure that bodies were matched and that some were
      // lit, as the loop would otherwise pass on an empty list.
      lit += NearestPointLight(v.Position.x, v.Position.y, v.Position.z, expected) ? 1 : 0;
      ++bodies;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(m.Light[k], expected[k]);
    }
  }
  CurrentCamera = savedCamera;
  ModelDrawList.Count = 0;
  EXPECT_GT(bodies, 0);
  EXPECT_GT(lit, 0);

  // The map: streets grey, vehicles in their paint, the race car white.
  constexpr int kW = 640, kH = 512;
  std::vector<std::uint32_t> pixels(kW * kH, 0xff2f4f2fu);
  // One pixel covers 16 by 16 world units, and z runs upwards, so z = 4096 is the top row. The
  // parked car at (-1000, -650) lands on pixel (257, 296). Points beyond the picture are dropped.
  auto plot = [&](float x, float z, std::uint32_t colour) {
    const int px = static_cast<int>((x + 5120.0f) * kW / 10240.0f), py = static_cast<int>((4096.0f - z) * kH / 8192.0f);
    if (px >= 0 && py >= 0 && px < kW && py < kH) pixels[static_cast<std::size_t>(py * kW + px)] = colour;
  };
  // Each segment gets 65 points whatever its length, so one longer than about 1024 units can show
  // gaps.
  for (std::size_t s = 0; s < net.Segments.size(); ++s)
    for (int k = 0; k <= 64; ++k) {
      float p[3];
      SegmentPoint(static_cast<int>(s), k / 64.0f, p);
      plot(p[0], p[2], (net.Segments[s].Flags & kSegmentJunction) ? 0xff808060u : 0xffa0a0a0u);
    }
  for (const TrafficVehicle& v : TrafficVehicles) {
    if (!v.Active) continue;
    const Footprint f = FootprintOf(v);
    // Fills the rectangle with 9 by 9 points. The step 0.25 is exact in binary, so the loop does
    // reach the far edge at 1.
    for (float a = -1; a <= 1; a += 0.25f)
      for (float b = -1; b <= 1; b += 0.25f)
        plot(f.cx + f.ax * f.ha * a + f.bx * f.hb * b, f.cz + f.az * f.ha * a + f.bz * f.hb * b, 0xffff3030u);
  }
  // Drawn last, so that no vehicle covers the race car.
  for (int dx = -3; dx <= 3; ++dx)
    for (int dz = -3; dz <= 3; ++dz) plot(Cars[0].Position.x + dx * 5, Cars[0].Position.z + dz * 5, 0xffffffffu);
  testsupport::SavePicture("traffic-town", kW, kH, pixels);
}

}  // namespace

// The driver steps find the road users around a vehicle (across a crossing
// it drives into, across its own course when it has swung off its lane)
// through the vehicle buckets; a walk over every vehicle must find the very
// same ones, gaps and all.
TEST_F(TrafficTownTest, BucketScansFindWhatAWalkOverEveryVehicleFinds) {
  ASSERT_EQ(TrafficVehicleCount, 60);
  int compared = 0, differing = 0, found = 0;
  for (int step = 0; step < 600; ++step) {
    RaceTime += kStep;
    UpdateTraffic();
    StepPhysicsWorld(*CollisionWorld, kStep);
    SyncTrafficVehicles();
    UpdateTrailers();
    // Compares at every twentieth step, which gives 30 samples in 20 simulated seconds.
    if (step % 20 != 19) continue;
    // The lists and buckets as the next driver steps see them.
    UpdateSpawnCandidates();
    LocateCarsOnStreets();
    // A scan writes its results into the vehicle it is given. Both walks therefore start from this
    // copy, and neither sees what the other left behind.
    const std::vector<TrafficVehicle> saved = TrafficVehicles;
    for (std::size_t i = 0; i < saved.size(); ++i) {
      if (!saved[i].Active) continue;
      TrafficNeighbour lanes[2][4];
      for (int walk = 0; walk < 2; ++walk) {
        TrafficVehicles = saved;
        // Walk 0 scans with the buckets marked as current, walk 1 with them marked as out of date,
        // which makes the scan go over every vehicle.
        SetTrafficBucketsCurrent(walk == 0);
        ScanTrafficNeighbours(TrafficVehicles[i]);
        std::copy(std::begin(TrafficVehicles[i].Lanes), std::end(TrafficVehicles[i].Lanes), lanes[walk]);
      }
      SetTrafficBucketsCurrent(false);
      ++compared;
      for (int n = 0; n < 4; ++n) {
        const TrafficNeighbour& a = lanes[0][n];
        const TrafficNeighbour& b = lanes[1][n];
        found += a.Ahead >= 0 && a.Ahead < 255;
        // The gaps are compared for exact equality without a tolerance, so both ways of scanning
        // must reach them by the same arithmetic.
        const bool same = a.Ahead == b.Ahead && a.AheadGap == b.AheadGap && a.Behind == b.Behind &&
                          a.BehindGap == b.BehindGap && a.Oncoming == b.Oncoming && a.OncomingGap == b.OncomingGap &&
                          a.FarGap == b.FarGap;
        if (!same) {
          ++differing;
          ADD_FAILURE() << "vehicle " << i << " lane " << n << " at step " << step << ": ahead " << a.Ahead << "/"
                        << b.Ahead << " gap " << a.AheadGap << "/" << b.AheadGap;
        }
      }
    }
    // Puts the state from before the scans back, so that comparing does not change how the
    // simulation goes on.
    TrafficVehicles = saved;
  }
  // Guards against an empty comparison: there must have been enough active vehicles, and enough of
  // them with another one ahead, for equal results to mean something.
  EXPECT_GT(compared, 500);
  EXPECT_GT(found, 100);
  EXPECT_EQ(differing, 0);
}
