// The sample pickup towing the sample trailer on flat ground, headless, with
// scripted inputs through the controller layer. A frame's controls are set
// once and the physics runs in the race's sub-steps of at most 1/60 s.
//
// Let go on the straight at 20 to 40 m/s with the trailer turned 5 degrees
// on its hitch, the trailer swings back in line behind the car and stays
// there: it never swings out to 15 degrees, and after 5 s it runs within 2
// degrees of the car's heading. In a steady bend at about half a g the
// trailer runs in its car's track: its tyres slip little more than the car's
// own rear tyres. After a quick swerve at 40 m/s the trailer swings out a
// few degrees and falls back in line.
// The figures of every case are printed ("figure:") for the record.
#include "SampleDrivingScene.h"

#include "physics/LevelTestScene.h"
#include "race/RaceFrame.h"

#include <string>

namespace {

constexpr float kDegrees = 57.29578f;
// The ground: one cell across (102.4 m), eight along z.
constexpr int kRows = 8;
constexpr float kHalfWidth = 51.2f;
constexpr float kGroundZ = 51.2f * kRows;
constexpr int kPickupRow = 3;

void Hold(const CarRecord& car, float wanted, bool steer);

class TrailerTowingTest : public SampleDrivingTest {
 protected:
  // Flat ground in place of the sample scenario's level.
  static void BuildFlatGround() {
    UnloadScenario();
    physics_test::TestLevel level;
    level.Rows = kRows;
    level.AddSquare(-kHalfWidth, -kGroundZ, kHalfWidth, kGroundZ, 0.0f);
    level.Install();
    const Triple edges[kBoundaryPlaneCount] = {Triple(kHalfWidth, 0, 0), Triple(-kHalfWidth, 0, 0),
                                               Triple(0, 0, kGroundZ), Triple(0, 0, -kGroundZ)};
    for (int i = 0; i < kBoundaryPlaneCount; ++i) {
      BoundaryPlaneBodies[i]->Position = edges[i];
      UpdateBodyDerived(*BoundaryPlaneBodies[i]);
    }
  }
  // The pickup at `position` (m) heading +z, resting on its wheels.
  bool AddPickup(const Triple& position) {
    if (!AddCar(0, kPickupRow, 1, position * 10.0f, Triple(0, 0, 1))) return false;
    return Cars[0].Params.TrailerInstance >= 0 && Settle(Cars[0], 1);
  }
  // One frame of `frame` seconds: the controls as set, the physics in the
  // race's sub-steps.
  static bool Frame(float frame) {
    const int n = PhysicsSubSteps(frame);
    bool finite = true;
    for (int k = 0; k < n; ++k) {
      finite = StepCars(frame / static_cast<float>(n)) && finite;
      // The trailer's brake and hitch as a race step sets them (there
      // before the physics of the sub-step, here after it: for the next).
      for (int i = 0; i < CarCount; ++i) StepTowedTrailer(Cars[i], frame / static_cast<float>(n));
    }
    return finite;
  }
  // Up to `speed` m/s on the line x = 0 (within 40 s): whether the physics
  // stayed finite and the car got there.
  static bool ReachSpeed(const CarRecord& car, float speed, float frame) {
    for (int i = 0; i < static_cast<int>(40.0f / frame) && car.Speed < speed - 1.0f; ++i) {
      Hold(car, speed, true);
      if (!Frame(frame)) return false;
    }
    return car.Speed >= speed - 1.0f;
  }
};

TrailerInstance& TrailerOf(const CarRecord& car) { return TrailerInstances[car.Params.TrailerInstance]; }

// The trailer's heading against its car's, degrees (+ to the car's left).
float HitchAngle(const CarRecord& car) {
  const Triple cf = car.Body.Matrix.Row(2), tf = TrailerOf(car).Body.Matrix.Row(2);
  float d = std::atan2(tf.x, tf.z) - std::atan2(cf.x, cf.z);
  while (d > 3.14159265f) d -= 6.2831853f;
  while (d < -3.14159265f) d += 6.2831853f;
  return d * kDegrees;
}

// Turns the trailer about its hitch by `degrees`, its motion kept: the
// towing body's anchor stays where it is, as the trailer's placement leaves it.
void TurnTrailer(TrailerInstance& t, float degrees) {
  RigidBody& b = t.Body;
  Quaternion turn;
  QuaternionFromRotationVector(turn, Triple(0.0f, degrees / kDegrees, 0.0f));
  QuaternionMultiplyInPlace(b.Orientation, turn);
  UpdateBodyDerived(b);
  const BallJoint& j = *t.Hitch;
  Triple a, o;
  Matrix3TransformVector(a, j.BodyA->Matrix, j.AnchorA);
  Matrix3TransformVector(o, b.Matrix, j.AnchorB);
  b.Position += (j.BodyA->Position + a) - (b.Position + o);
  UpdateBodyDerived(b);
}

// The pedals toward `wanted` m/s; the steering toward the line x = 0, or
// straight ahead when `steer` is off.
void Hold(const CarRecord& car, float wanted, bool steer) {
  const Triple p = car.Body.Position;
  const Triple aim = Triple(0.0f, p.y, p.z + 15.0f) - p;
  const float heading = std::atan2(aim.Dot(car.Matrix.Right()), aim.Dot(car.Matrix.Forward()));
  const float throttle = std::clamp((wanted - car.Speed) * 0.5f + 0.3f, 0.0f, 1.0f);
  const float brake = std::clamp((car.Speed - wanted - 1.0f) * 0.3f, 0.0f, 1.0f);
  PortControls[0].PedalDevice = 1;
  SampleDrivingTest::SetInputs(1, steer ? std::clamp(heading * 3.0f, -1.0f, 1.0f) : 0.0f, throttle, brake);
}

struct StraightCase {
  float speed;  // m/s
  float frame;  // s
};

TEST_F(TrailerTowingTest, LetGoAtFiveDegreesTheTrailerFallsInLineOnTheStraight) {
  const StraightCase cases[] = {{20.0f, kDriveStep}, {30.0f, kDriveStep}, {40.0f, kDriveStep},
                                {20.0f, 0.1f},       {30.0f, 0.1f},       {40.0f, 0.1f}};
  bool first = true;
  for (const StraightCase& c : cases) {
    const std::string what =
        std::to_string(static_cast<int>(c.speed)) + " m/s, frames of " + std::to_string(c.frame) + " s";
    if (!first) Restart();
    first = false;
    BuildFlatGround();
    ASSERT_TRUE(AddPickup(Triple(0.0f, 1.0f, -kGroundZ + 20.0f))) << what;
    CarRecord& car = Cars[0];
    ASSERT_TRUE(ReachSpeed(car, c.speed, c.frame)) << what << ": the pickup reaches the speed";
    TurnTrailer(TrailerOf(car), 5.0f);
    const float start = HitchAngle(car);
    float t = 0.0f, most = 0.0f, late = 0.0f, back = 0.0f, lowest = car.Speed;
    while (t < 6.0f) {
      Hold(car, c.speed, false);
      ASSERT_TRUE(Frame(c.frame)) << what;
      t += c.frame;
      const float signed_ = HitchAngle(car);
      const float a = std::fabs(signed_);
      most = std::max(most, a);
      back = std::max(back, start < 0.0f ? signed_ : -signed_);
      if (t >= 5.0f) late = std::max(late, a);
      lowest = std::min(lowest, car.Speed);
    }
    std::printf("figure: %s: let go at %.1f degrees, %.2f degrees at most, %.2f degrees after 5 s, %.1f m/s at "
                "least, %.2f m off the line, %.2f degrees to the other side at most\n",
                what.c_str(), start, most, late, lowest, std::fabs(car.Body.Position.x), back);
    EXPECT_NEAR(std::fabs(start), 5.0f, 0.5f) << what;
    EXPECT_LT(most, 15.0f) << what << ": the trailer does not swing out";
    EXPECT_LT(late, 2.0f) << what << ": the trailer runs in line after 5 s";
    EXPECT_GT(lowest, c.speed - 3.0f) << what << ": the speed is held";
  }
}

// Full braking to a stop on the straight with a touch of steering held, the
// trailer let go 4 degrees off line at the start, at the highest arcade
// level (the car's tyres grip about 1.9): the trailer brakes as hard per its
// weight as the grip under it lets its car brake, so the hitch does not push
// it round. Trailer and car stay within 15 degrees of line through the stop
// (with tyres of a grip of their own, below the car's, the trailer pushed
// the car round at 44 m/s, both turning some 120 to 180 degrees). Figures:
// the stop, the largest hitch angle and the car's largest slide.
TEST_F(TrailerTowingTest, UnderFullBrakingWithATouchOfSteeringTheTrailerStaysInLine) {
  constexpr float kSteer = 0.15f;
  const StraightCase cases[] = {{30.0f, kDriveStep}, {44.0f, kDriveStep}, {30.0f, 0.1f}, {44.0f, 0.1f}};
  bool first = true;
  for (const StraightCase& c : cases) {
    const std::string what =
        std::to_string(static_cast<int>(c.speed)) + " m/s, frames of " + std::to_string(c.frame) + " s";
    if (!first) Restart();
    first = false;
    BuildFlatGround();
    RaceSetup.RealismLevel = 100;
    ASSERT_TRUE(AddPickup(Triple(0.0f, 1.0f, -kGroundZ + 20.0f))) << what;
    CarRecord& car = Cars[0];
    ASSERT_TRUE(ReachSpeed(car, c.speed, c.frame)) << what << ": the pickup reaches the speed";
    TurnTrailer(TrailerOf(car), 4.0f);
    const float start = HitchAngle(car), from = car.Body.Position.z, speed = car.Speed;
    float t = 0.0f, most = 0.0f, slide = 0.0f;
    while (t < 10.0f && car.Speed > 0.5f) {
      PortControls[0].PedalDevice = 1;
      SetInputs(1, kSteer, 0.0f, 1.0f);
      ASSERT_TRUE(Frame(c.frame)) << what;
      t += c.frame;
      most = std::max(most, std::fabs(HitchAngle(car)));
      if (car.Speed > 3.0f) {
        const Triple v = car.Body.LinearVelocity, f = car.Body.Matrix.Row(2);
        float d = std::atan2(v.x, v.z) - std::atan2(f.x, f.z);
        while (d > 3.14159265f) d -= 6.2831853f;
        while (d < -3.14159265f) d += 6.2831853f;
        slide = std::max(slide, std::fabs(d) * kDegrees);
      }
    }
    std::printf("figure: %s: braked from %.1f m/s with the trailer at %.1f degrees: stopped in %.2f s over %.1f m, "
                "%.2f degrees between car and trailer at most, the car slid %.1f degrees at most\n",
                what.c_str(), speed, start, t, car.Body.Position.z - from, most, slide);
    EXPECT_LT(most, 15.0f) << what << ": the trailer stays in line";
    EXPECT_LT(slide, 15.0f) << what << ": the trailer does not push the car round";
  }
}

// A quick change of lane at 40 m/s, the steering pushed 0.6 or all the way
// to one side for 0.4 s and as far to the other for 0.4 s (at that speed the
// wheels turn up to about 0.14 rad, a computer driver's change of line
// steers them up to 0.25): the trailer swings out a few degrees and falls
// back in line, while the car runs straight on. With nothing but its tyres
// to damp its swing, it swung out to 47-76 degrees once they slid. Figures:
// the largest angle between car and trailer, and the largest in the last
// of the 6 s after the swerve.
TEST_F(TrailerTowingTest, AfterASwerveAtSpeedTheTrailerFallsBackInLine) {
  struct SwerveCase {
    float steer;  // -1..1, held for each half of the swerve
    float frame;  // s
  };
  constexpr float kSpeed = 40.0f, kHalf = 0.4f;
  const SwerveCase cases[] = {{0.6f, kDriveStep}, {1.0f, kDriveStep}, {0.6f, 0.1f}, {1.0f, 0.1f}};
  bool first = true;
  for (const SwerveCase& c : cases) {
    const std::string what = "steering " + std::to_string(c.steer) + ", frames of " + std::to_string(c.frame) + " s";
    if (!first) Restart();
    first = false;
    BuildFlatGround();
    ASSERT_TRUE(AddPickup(Triple(0.0f, 1.0f, -kGroundZ + 20.0f))) << what;
    CarRecord& car = Cars[0];
    ASSERT_TRUE(ReachSpeed(car, kSpeed, c.frame)) << what << ": the pickup reaches the speed";
    float t = 0.0f, most = 0.0f, late = 0.0f;
    while (t < 2.0f * kHalf + 6.0f) {
      Hold(car, kSpeed, false);
      const float steer = t < kHalf ? c.steer : t < 2.0f * kHalf ? -c.steer : 0.0f;
      PortControls[0].PedalDevice = 1;
      SetInputs(1, steer, std::clamp((kSpeed - car.Speed) * 0.5f + 0.3f, 0.0f, 1.0f), 0.0f);
      ASSERT_TRUE(Frame(c.frame)) << what;
      t += c.frame;
      const float a = std::fabs(HitchAngle(car));
      most = std::max(most, a);
      if (t >= 2.0f * kHalf + 5.0f) late = std::max(late, a);
    }
    std::printf("figure: %s: %.1f degrees between car and trailer at most, %.2f in the last second\n", what.c_str(),
                most, late);
    EXPECT_LT(most, 20.0f) << what << ": the trailer does not swing wide";
    EXPECT_LT(late, 2.0f) << what << ": the trailer runs in line again";
  }
}

// The slip angle (degrees) of the axle whose wheels are `first` and
// `first + 1` of `body`: the angle between the body's heading and the way
// the middle of the axle moves over the ground.
float AxleSlip(const RigidBody& body, int first) {
  const Triple mount = (body.Wheels[first].MountPoint + body.Wheels[first + 1].MountPoint) * 0.5f;
  Triple offset, v;
  Matrix3TransformVector(offset, body.Matrix, mount);
  PointVelocity(v, offset, body);
  return std::fabs(std::atan2(v.Dot(body.Matrix.Row(0)), v.Dot(body.Matrix.Row(2)))) * kDegrees;
}

// A steady bend of 35 m radius at 13 m/s (about half a g): the trailer's
// tyres hold it in the car's track as the car's own rear tyres hold the car,
// at a slip of a degree or two (tyres whose side force built up only at some
// 20 degrees of slip let it slide 5 to 6 degrees wide). Figures: the
// trailer's and the car's rear axle's slip, the angle between car and trailer.
TEST_F(TrailerTowingTest, InASteadyBendTheTrailerRunsInItsCarsTrack) {
  constexpr float kRadius = 35.0f, kSpeed = 13.0f;
  const Triple centre(0.0f, 0.0f, -kGroundZ + 60.0f);
  BuildFlatGround();
  ASSERT_TRUE(AddPickup(centre + Triple(kRadius, 1.0f, 0.0f)));
  CarRecord& car = Cars[0];
  const RigidBody& trailer = TrailerOf(car).Body;
  ASSERT_EQ(trailer.WheelCount, 2);
  float trailerSlip = 0.0f, carSlip = 0.0f, angle = 0.0f, rMin = 1e9f, rMax = 0.0f, lo = 1e9f, hi = 0.0f;
  for (int i = 0; i < 25 * 60; ++i) {
    // Toward a point on the circle 12 m ahead, the car going round it clockwise
    // seen from above.
    const Triple d = car.Body.Position - centre;
    const float along = std::atan2(d.x, d.z) - 12.0f / kRadius;
    const Triple aim = centre + Triple(std::sin(along), 0.0f, std::cos(along)) * kRadius - car.Body.Position;
    const float heading = std::atan2(aim.Dot(car.Matrix.Right()), aim.Dot(car.Matrix.Forward()));
    PortControls[0].PedalDevice = 1;
    SetInputs(1, std::clamp(heading * 3.0f, -1.0f, 1.0f), std::clamp((kSpeed - car.Speed) * 0.5f + 0.3f, 0.0f, 1.0f),
              0.0f);
    ASSERT_TRUE(StepCars(kDriveStep));
    if (i < 20 * 60) continue;  // 20 s to settle into the bend, then 5 s measured
    trailerSlip = std::max(trailerSlip, AxleSlip(trailer, 0));
    carSlip = std::max(carSlip, AxleSlip(car.Body, 2));
    angle = std::max(angle, std::fabs(HitchAngle(car)));
    const float r = std::hypot(d.x, d.z);
    rMin = std::min(rMin, r);
    rMax = std::max(rMax, r);
    lo = std::min(lo, car.Speed);
    hi = std::max(hi, car.Speed);
  }
  std::printf("figure: a bend of %.1f..%.1f m at %.1f..%.1f m/s: the trailer's axle slips %.2f degrees at most, the "
              "car's rear axle %.2f; %.1f degrees between car and trailer at most\n",
              rMin, rMax, lo, hi, trailerSlip, carSlip, angle);
  EXPECT_GT(lo, kSpeed - 1.0f);
  EXPECT_LT(rMax - rMin, 2.0f) << "a steady bend";
  EXPECT_LT(trailerSlip, 3.0f) << "the trailer's tyres hold it in the car's track";
}

}  // namespace
