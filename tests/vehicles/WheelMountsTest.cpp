// Steering geometry, wheel nodes and suspension nodes on bare records.
#include "models/MoxModel.h"
#include "system/D3DMatrix.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/Cars.h"
#include "vehicles/WheelMounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A bare car for the functions under test. They are handed only its body, so Body.Owner has to
// point back at the record whose angles, wheels and drive values the tests read afterwards. It
// lives on the heap, which keeps that pointer valid when the unique_ptr is passed on.
std::unique_ptr<CarRecord> SteeringCar() {
  auto car = std::make_unique<CarRecord>();
  car->Body.Owner = car.get();
  car->FrontMount = Triple(7.0f, 0.0f, 12.0f);  // track 7, wheelbase 24 units
  car->RearMount = Triple(7.0f, 0.0f, -12.0f);
  return car;
}

TEST(SteeringGeometry, AckermannAnglesAndTheClamp) {
  struct Case {
    float target;
    float angle;  // after a long time
  } cases[] = {{0.0f, 0.0f}, {0.3f, 0.3f}, {-0.3f, -0.3f}, {1.0f, 0.8f}, {-1.0f, -0.8f}};
  for (const Case& c : cases) {
    auto car = SteeringCar();
    car->SteeringTarget = c.target;
    // Two seconds in all, far more than the 0.2 s needed to reach 0.8 rad at 4 rad/s, so the angle
    // has come to rest.
    for (int i = 0; i < 120; ++i) SteeringGeometry(car->Body, 1.0f / 60.0f);
    EXPECT_NEAR(car->SteeringAngle, c.angle, 1e-6f) << c.target;
    float left = c.angle, right = c.angle;
    // At zero the radius would be a division by tan(0); both wheels then simply keep the angle
    // zero.
    if (c.angle != 0.0f) {
      // The radius takes the sign of the angle. For a negative one, r + 7 is the shorter distance,
      // so the left wheel becomes the inner one without a separate case.
      const float r = 24.0f / std::tan(c.angle);
      left = std::atan(24.0f / (r + 7.0f));
      right = std::atan(24.0f / (r - 7.0f));
    }
    EXPECT_NEAR(car->Drive.WheelAngles[0], left, 1e-5f) << c.target;
    EXPECT_NEAR(car->Drive.WheelAngles[1], right, 1e-5f) << c.target;
    // The axle is the car's x axis turned about the vertical by the wheel's angle: (cos, 0, -sin).
    EXPECT_NEAR(car->Wheels[0].Axle.x, std::cos(left), 1e-5f);
    EXPECT_NEAR(car->Wheels[0].Axle.z, std::sin(-left), 1e-5f);
    EXPECT_NEAR(car->Wheels[1].Axle.z, std::sin(-right), 1e-5f);
    if (c.angle > 0.0f) { EXPECT_GT(right, left) << "the inner wheel turns more"; }
  }
  // Straight ahead: exactly the straight axle.
  auto car = SteeringCar();
  SteeringGeometry(car->Body, 1.0f / 60.0f);
  EXPECT_EQ(car->Wheels[0].Axle, Triple(1, 0, 0));
  EXPECT_EQ(car->Wheels[1].Axle, Triple(1, 0, 0));
}

// The angle moves at 8 rad/s while it returns to zero and at 4 rad/s while it moves away. From
// -0.5 to 0.5 that is 0.0625 s plus 0.125 s, or 60 and then 120 steps of 1/960 s.
TEST(SteeringGeometry, BackTowardZeroTwiceAsFast) {
  auto car = SteeringCar();
  car->SteeringAngle = -0.5f;
  car->SteeringTarget = 0.5f;
  const float dt = 1.0f / 960.0f;
  int steps = 0;
  // The limit of 1000 steps ends the loop if the angle never arrives. The count runs on into the
  // second loop, so the second check covers the whole way.
  for (; steps < 1000 && car->SteeringAngle < 0.0f; ++steps) SteeringGeometry(car->Body, dt);
  EXPECT_NEAR(steps * dt, 0.5f / 8.0f, 1.5f * dt);
  for (; steps < 1000 && car->SteeringAngle < 0.5f; ++steps) SteeringGeometry(car->Body, dt);
  EXPECT_NEAR(steps * dt, 0.5f / 8.0f + 0.5f / 4.0f, 1.5f * dt);
  // A track of zero with a steering angle whose radius equals it: no inf.
  car->FrontMount.x = 24.0f / std::tan(0.5f);
  // The angle is about 0.5 rad here, so the radius is near 43.9 units, the same as the track just
  // set, and the right wheel's r - track comes to about nothing.
  SteeringGeometry(car->Body, dt);
  EXPECT_TRUE(std::isfinite(car->Drive.WheelAngles[1]));
}

// A car model whose wheels carry the suspension parts B, C, D and L.
struct NodeModel {
  static constexpr int kSlot = 7;
  // Owned by this struct and deleted in its destructor, though the global table points at it too.
  MoxModel* model = new MoxModel;
  // Builds the tree the search walks: wheels under the body, B under its wheel, C and L under B, D
  // under C. Without B a wheel carries no parts at all.
  explicit NodeModel(int wheels, bool withD = true, bool withB = true) {
    // Cars name their model by its slot in this table. Two NodeModels alive at once would
    // overwrite each other's entry, so tests using several give each its own block.
    Models[kSlot] = model;
    Add("Body", -1, 0, 0, 0, 0);
    const char* names[4] = {"AVL_Rad", "AVR_Rad", "AHL_Rad", "AHR_Rad"};
    for (int i = 0; i < wheels; ++i) {
      // Even wheels are on the left (negative x), odd ones on the right. B's offset has the
      // opposite sign, so it points toward the middle of the car.
      const float side = (i & 1) ? 1.0f : -1.0f;
      const int w = Add(names[i], 0, 5, 6.0f * side, 2.0f, i < 2 ? 12.0f : -12.0f);
      if (!withB) continue;
      const int b = Add("B_Arm", w, 0, -3.0f * side, 0.5f, 0.5f);
      const int c = Add("C_Hub", b, 0, 0.0f, 1.5f, 0.0f);
      if (withD) {
        const int d = Add("D_Strut", c, 0, 1.0f * side, 0.0f, 0.0f);
        // The strut's unstretched length: the expected scale is the wanted length divided by this
        // 4.
        model->Nodes[static_cast<std::size_t>(d)].BoxMax[1] = 4.0f;
      }
      Add("L_Link", b, 0, 1.0f * side, -0.5f, 0.0f);
    }
  }
  ~NodeModel() {
    delete model;
    Models[kSlot] = nullptr;
  }
  // Appends a node with no rotation, only an offset from its parent, and returns its index. The
  // parent must have been added before.
  int Add(const char* name, int parent, std::int16_t kind, float x, float y, float z) {
    ModelNode n;
    std::strncpy(n.Name, name, sizeof n.Name - 1);
    n.LocalMatrix = D3DMATRIX{};
    n.LocalMatrix._11 = n.LocalMatrix._22 = n.LocalMatrix._33 = n.LocalMatrix._44 = 1.0f;
    n.LocalMatrix._41 = x;
    n.LocalMatrix._42 = y;
    n.LocalMatrix._43 = z;
    n.Values[3] = kind;
    n.Parent = static_cast<std::int16_t>(parent);
    const int index = static_cast<int>(model->Nodes.size());
    model->Nodes.push_back(n);
    if (parent >= 0) {
      // Taken only after the push_back, which may move the nodes and leave an earlier reference
      // dangling.
      ModelNode& p = model->Nodes[static_cast<std::size_t>(parent)];
      // The new node goes to the head of its parent's child list, so children are met in the
      // reverse of the order they were added.
      model->Nodes[static_cast<std::size_t>(index)].NextSibling = p.FirstChild;
      p.FirstChild = static_cast<std::int16_t>(index);
    }
    model->NodeCount = static_cast<std::int32_t>(model->Nodes.size());
    return index;
  }
};

TEST(WheelNodes, FourWheelsWithTheirPartsAreFoundAndPosed) {
  NodeModel m(4);
  auto car = SteeringCar();
  car->CarModel = NodeModel::kSlot;
  FindWheelNodes(*car);
  for (int i = 0; i < 4; ++i) {
    const WheelNodeRecord& r = car->WheelNodes[i];
    ASSERT_GE(r.Wheel, 0) << i;
    EXPECT_GE(r.B, 0);
    EXPECT_GE(r.C, 0);
    EXPECT_GE(r.D, 0);
    EXPECT_GE(r.L, 0);
    EXPECT_EQ(r.BTranslationX, (i & 1) ? -3.0f : 3.0f);
    EXPECT_EQ(r.DBoxMaxY, 4.0f);
    // The strut was added with kind 0, so it is FindWheelNodes that changed it.
    EXPECT_EQ(m.model->Nodes[static_cast<std::size_t>(r.D)].Kind(), 5) << "animated";
    EXPECT_EQ(car->DamageParts.NodeStates[r.D].Flags & kNodeStateStretched, kNodeStateStretched);
    EXPECT_EQ(car->DamageParts.NodeStates[r.D].Scale, 1.0f);
    EXPECT_EQ(car->DamageParts.NodeStates[r.L].Flags & kNodeStateSteered, i < 2 ? kNodeStateSteered : 0u);
  }
  EXPECT_EQ(car->WheelNodes[1].WheelTranslation.x, 6.0f);
  EXPECT_EQ(car->WheelNodes[2].WheelTranslation.z, -12.0f);

  car->Drive.SuspensionPosition[0] = 1.0f;  // b = 1 + mount 0
  // Two different angles, to show that each knuckle takes the one of its own wheel.
  car->Drive.WheelAngles[0] = 0.25f;
  car->Drive.WheelAngles[1] = 0.2f;
  UpdateSuspensionNodes(*car);
  const WheelNodeRecord& r = car->WheelNodes[0];
  // The arm's tilt from the height difference over B's 3 units: asin(-0.5 / 3) = -0.167 rad. The
  // 0.5 is B's height above its wheel node and the 2 is the wheel node's own height.
  const float g = std::asin((1.0f + 0.5f - 2.0f) / 3.0f);
  // The signs alternate down the chain: B undoes its wheel's tilt, so the arm stays level, and C
  // takes the tilt up again.
  EXPECT_NEAR(car->DamageParts.NodeStates[r.Wheel].Angles[2], -g, 1e-6f);
  EXPECT_NEAR(car->DamageParts.NodeStates[r.B].Angles[2], g, 1e-6f);
  EXPECT_NEAR(car->DamageParts.NodeStates[r.C].Angles[2], -g, 1e-6f);
  // The strut's two sides, across and up: h = 2 gives l = 1.972 and mm = 1.5 - 2 / 6 = 1.167. Its
  // length is then 2.291, a scale of 0.573.
  const float h = -1.0f + 3.0f, l = std::cos(-g) * h, mm = 1.5f - h * std::sin(-g);
  EXPECT_NEAR(car->DamageParts.NodeStates[r.D].Angles[2], g + std::atan(l / mm), 1e-5f);
  const float scale = std::sqrt(mm * mm + l * l) / 4.0f;
  EXPECT_NEAR(car->DamageParts.NodeStates[r.D].Scale, scale, 1e-5f);
  // The knuckles hold their wheel's steering; the rear ones none.
  EXPECT_EQ(car->DamageParts.NodeStates[r.L].Scale, 0.25f);
  EXPECT_EQ(car->DamageParts.NodeStates[car->WheelNodes[1].L].Scale, 0.2f);
  EXPECT_EQ(car->DamageParts.NodeStates[car->WheelNodes[2].L].Scale, 0.0f);

  // Posed, the strut is stretched along its length and the knuckle turned.
  D3DMATRIX identity;
  MakeIdentityMatrix(identity);
  // Poses the tree from the node states, so it has to come after UpdateSuspensionNodes has filled
  // them.
  UpdateNodeMatrices(m.model, identity, 0, car->DamageParts.NodeStates);
  const ModelNode& strut = m.model->Nodes[static_cast<std::size_t>(r.D)];
  // The second row is the strut's own y axis in the world. No node has a scale of its own, so the
  // row's length is the stretch alone.
  const float length = std::sqrt(strut.WorldMatrix._21 * strut.WorldMatrix._21 +
                                 strut.WorldMatrix._22 * strut.WorldMatrix._22 +
                                 strut.WorldMatrix._23 * strut.WorldMatrix._23);
  EXPECT_NEAR(length, scale, 1e-4f);
  const ModelNode& knuckle = m.model->Nodes[static_cast<std::size_t>(r.L)];
  const ModelNode& arm = m.model->Nodes[static_cast<std::size_t>(r.B)];
  // The knuckle's first axis leaves the arm's horizontal plane by the steering.
  const float dot = knuckle.WorldMatrix._11 * arm.WorldMatrix._11 + knuckle.WorldMatrix._12 * arm.WorldMatrix._12 +
                    knuckle.WorldMatrix._13 * arm.WorldMatrix._13;
  // Both rows have length one, so their dot product is the cosine of the angle between them.
  EXPECT_NEAR(dot, std::cos(0.25f), 1e-4f);
}

TEST(WheelNodes, MissingWheelsOrPartsLeaveNothingOrSkipThePart) {
  {
    // With three wheels of four none is recorded, not even those present, and the update then
    // leaves every node's angle at zero.
    NodeModel m(3);
    auto car = SteeringCar();
    car->CarModel = NodeModel::kSlot;
    FindWheelNodes(*car);
    for (const WheelNodeRecord& r : car->WheelNodes) EXPECT_EQ(r.Wheel, -1);
    UpdateSuspensionNodes(*car);
    for (const NodeState& s : car->DamageParts.NodeStates) EXPECT_EQ(s.Angles[2], 0.0f);
  }
  {
    // No D: the others move, D's state and the scale are left alone.
    NodeModel m(4, false);
    auto car = SteeringCar();
    car->CarModel = NodeModel::kSlot;
    FindWheelNodes(*car);
    ASSERT_GE(car->WheelNodes[0].Wheel, 0);
    EXPECT_EQ(car->WheelNodes[0].D, -1);
    car->Drive.SuspensionPosition[0] = 1.0f;
    UpdateSuspensionNodes(*car);
    // The arm's tilt does not depend on the strut, so it is still written.
    EXPECT_NE(car->DamageParts.NodeStates[car->WheelNodes[0].B].Angles[2], 0.0f);
    EXPECT_TRUE(CarStateFinite(*car));
  }
  {
    // No B: nothing to turn, and nothing written at index -1.
    NodeModel m(4, true, false);
    auto car = SteeringCar();
    car->CarModel = NodeModel::kSlot;
    FindWheelNodes(*car);
    ASSERT_GE(car->WheelNodes[0].Wheel, 0);
    EXPECT_EQ(car->WheelNodes[0].B, -1);
    EXPECT_EQ(car->WheelNodes[0].C, -1);
    UpdateSuspensionNodes(*car);
    for (const NodeState& s : car->DamageParts.NodeStates) EXPECT_EQ(s.Angles[2], 0.0f);
  }
}

}  // namespace

namespace {

// A car body on the ground with its wheels in contact, for the contact copy.
std::unique_ptr<CarRecord> ContactCar() {
  // Every wheel rolls without slipping along the car: 20 rad/s at a radius of 0.3 m is 6 m/s, the
  // same as the ground passing below. Tests then disturb single wheels.
  auto car = SteeringCar();
  // The body works on the car's own wheel array, so changes made through either are seen by both.
  car->Body.Wheels = car->Wheels;
  car->Body.WheelCount = 4;
  car->Body.Mass = 1000.0f;
  car->Mass = 1000.0f;
  car->Grip = 1.0f;
  car->FrontWeightShare = 0.6f;
  for (int i = 0; i < 4; ++i) {
    WheelState& w = car->Wheels[i];
    w.Contact = 1;
    w.Radius = 0.3f;
    w.SuspensionForceSmoothed = 2500.0f;
    w.Friction = 1.0f;
    w.LateralDirection = Triple(1, 0, 0);
    w.RollingDirection = Triple(0, 0, 1);
    w.ContactNormal = Triple(0, 1, 0);
    w.TriangleFlags = -1;
    w.SpinRate = 20.0f;
    w.LateralSlip = 0.5f;
    w.GroundVelocity = Triple(-1.0f, 0, -6.0f);  // the car moves forward and to the right
    car->WheelGrip[i] = 1.0f;
  }
  car->TyreRadius[0] = car->TyreRadius[1] = 3.0f;
  return car;
}

TEST(WheelContacts, SpeedsSkidStatesAndGripFromTheStep) {
  auto car = ContactCar();
  car->Body.LinearVelocity = Triple(1.0f, 0, 6.0f);
  car->Wheels[3].Contact = 0;
  car->Wheels[2].SpinRate = 0.0f;       // locked at 6 m/s: slower than the ground
  car->Wheels[2].LongitudinalSlip = 2.0f;
  car->Wheels[1].SpinRate = 60.0f;      // 18 m/s at the rim over 6: spinning
  car->Wheels[1].LongitudinalSlip = 2.0f;
  car->HardContactTimer = 0.5f;
  UpdateWheelContacts(car->Body, 1.0f / 60.0f);
  // One bit for each wheel on the ground: 1 + 2 + 4 for wheels 0 to 2, with wheel 3 lifted.
  EXPECT_EQ(car->Status & 15u, 7u);
  // The ground's velocity is seen from the car, so the speeds are its components along the wheel's
  // directions with the sign turned round.
  EXPECT_FLOAT_EQ(car->Drive.LongitudinalSpeed[0], 6.0f);
  EXPECT_FLOAT_EQ(car->Drive.LateralSpeed[0], 1.0f);
  EXPECT_EQ(car->Drive.SkidState[0], 0);
  EXPECT_EQ(car->Drive.SkidState[1], 1);
  EXPECT_EQ(car->Drive.SkidState[2], 2);
  EXPECT_EQ(car->Drive.SkidState[3], 1) << "in the air";
  EXPECT_FLOAT_EQ(car->Drive.LongitudinalSpeed[3], 0.3f * 20.0f) << "in the air: the rim's speed";
  EXPECT_EQ(car->Drive.SkidIntensity[3], 0.0f);
  // Default surface: k = 1; friction raised toward 1 by the hard-contact timer.
  EXPECT_FLOAT_EQ(car->Wheels[0].Friction, 0.5f + 1.0f * 0.5f);
  // 6.08 m/s over the ground: 22 km/h.
  EXPECT_EQ(car->Drive.DisplayedSpeed, 22);
  EXPECT_TRUE(CarStateFinite(*car));
}

TEST(WheelContacts, DisplayedSpeedRoundsHalfUp) {
  auto car = ContactCar();
  // 27.9 m/s is 100.44 km/h, shown as 100.
  for (WheelState& w : car->Wheels) w.GroundVelocity = Triple(0, 0, -27.9f);
  UpdateWheelContacts(car->Body, 1.0f / 60.0f);
  EXPECT_EQ(car->Drive.DisplayedSpeed, 100);
}

TEST(WheelContacts, AllWheelsInTheAirTakeTheBodySpeed) {
  auto car = ContactCar();
  for (WheelState& w : car->Wheels) w.Contact = 0;
  // The length of this velocity is 5 m/s, the fall included: 18 km/h on the display and 0.5 m
  // driven in the 0.1 s step.
  car->Body.LinearVelocity = Triple(0, -3.0f, 4.0f);
  UpdateWheelContacts(car->Body, 0.1f);
  EXPECT_EQ(car->Status & 15u, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(car->Drive.SkidState[i], 1);
  EXPECT_EQ(car->Drive.DisplayedSpeed, 18);
  EXPECT_NEAR(car->DistanceDriven, 0.5f, 1e-5f);
}

// Each case sets one of the three values to zero and keeps the others, so the steering feedback
// must stay finite for each zero by itself.
TEST(WheelContacts, FeedbackWithoutWeightShareMassOrGripStaysFinite) {
  struct Case {
    float share, mass, grip;
  } cases[] = {{0.0f, 1000.0f, 1.0f}, {0.6f, 0.0f, 1.0f}, {0.6f, 1000.0f, 0.0f}};
  for (const Case& c : cases) {
    auto car = ContactCar();
    car->FrontWeightShare = c.share;
    car->Mass = c.mass;
    car->Grip = c.grip;
    UpdateWheelContacts(car->Body, 1.0f / 60.0f);
    EXPECT_TRUE(std::isfinite(car->Drive.SteeringFeedback)) << c.share << " " << c.mass << " " << c.grip;
  }
}

}  // namespace
