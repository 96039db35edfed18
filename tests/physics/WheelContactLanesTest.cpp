// The wheel contacts run in rounds, four or eight at a time: the rounds must
// keep every body's contacts in their array order and never put one body
// into two contacts of a round, and the lane solves must give the numbers of
// the one-by-one solve bit for bit, whichever branches the lanes take.
#include "PhysicsTestScene.h"
#include "physics/ContactSolver.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace physics_test;

// ------------------------------------------------------------ the order

struct OrderCase {
  const char* name;
  // Per contact: the index of body A and of body B (-1: none).
  std::vector<std::pair<int, int>> contacts;
  int rounds;  // as the order must make them
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class WheelContactOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WheelContactOrder, RoundsKeepEachBodysOrderAndShareNoBody) {
  const OrderCase& c = GetParam();
  SceneWorld w;
  std::vector<std::unique_ptr<RigidBody>> bodies;
  WheelState wheels[8];
  for (int i = 0; i < 8; ++i) {
    bodies.push_back(std::make_unique<RigidBody>());
    InitRigidBody(*bodies.back());
    bodies.back()->Wheels = &wheels[i];
    bodies.back()->WheelCount = 1;
  }
  for (const auto& [a, b] : c.contacts)
    ASSERT_TRUE(AddContact(Triple(0, -1, 0), w.world, Triple(), bodies[static_cast<std::size_t>(a)].get(),
                           b < 0 ? nullptr : bodies[static_cast<std::size_t>(b)].get(), 0.0f, kKindWheelPlane));
  ContactRows rows;
  for (int i = 0; i < w.world.ContactCount; ++i) rows.WheelContacts.push_back(i);
  OrderWheelContacts(w.world, rows);

  ASSERT_EQ(rows.WheelContacts.size(), c.contacts.size());
  EXPECT_EQ(static_cast<int>(rows.WheelRoundEnds.size()), c.rounds);
  EXPECT_EQ(std::set<int>(rows.WheelContacts.begin(), rows.WheelContacts.end()).size(), c.contacts.size());
  // Within a round no body twice; across the order each body's contacts ascend.
  std::map<const RigidBody*, int> last;
  int begin = 0;
  for (int end : rows.WheelRoundEnds) {
    ASSERT_LE(begin, end);
    std::set<const RigidBody*> seen;
    for (int i = begin; i < end; ++i) {
      const int index = rows.WheelContacts[static_cast<std::size_t>(i)];
      const PhysicsContact& contact = w.world.Contacts[index];
      for (const RigidBody* body : {contact.BodyA, contact.BodyB}) {
        if (body == nullptr) continue;
        EXPECT_TRUE(seen.insert(body).second) << "a body twice in the round ending at " << end;
        auto it = last.find(body);
        if (it != last.end()) {
          EXPECT_LT(it->second, index) << "contact " << index << " before an earlier one";
        }
        last[body] = index;
      }
    }
    begin = end;
  }
  EXPECT_EQ(begin, static_cast<int>(c.contacts.size()));
  // Every full four of a round is a batch.
  std::size_t batches = 0;
  begin = 0;
  for (int end : rows.WheelRoundEnds) {
    batches += static_cast<std::size_t>(end - begin) / 4;
    begin = end;
  }
  EXPECT_EQ(rows.WheelBatches.size(), batches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WheelContactOrder,
    ::testing::Values(OrderCase{"OneContact", {{0, -1}}, 1},
                      OrderCase{"FourBodiesOneWheelEach", {{0, -1}, {1, -1}, {2, -1}, {3, -1}}, 1},
                      OrderCase{"TwoCarsFourWheels",
                                {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {1, -1}, {1, -1}, {1, -1}, {1, -1}},
                                4},
                      // A car's wheels on another car: the shared body orders them too.
                      OrderCase{"WheelsOnAnotherBody", {{0, -1}, {1, 0}, {2, -1}, {3, 0}, {2, -1}}, 3},
                      OrderCase{"ChainThroughBodyB", {{0, 1}, {1, 2}, {2, 3}, {3, -1}, {4, -1}}, 4}),
    [](const ::testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------- the four lanes

struct LaneCase {
  const char* name;
  int pass;
  bool bumpStop;
  bool withB;      // the wheels stand on dynamic bodies
  bool fixedB;     // which stand firm
  float brake;     // remaining brake, scaled
  float force;     // the tyre force carried in, scaled
  float radius;    // 0 for a wheel without a radius
  float inertia;   // 0 for a wheel without spin inertia
};

void PrintTo(const LaneCase& c, std::ostream* os) { *os << c.name; }

// Four (or eight) one-wheeled bodies with contacts as PrepareWheelContacts
// leaves them, all values drawn from one seed.
struct LaneScene {
  SceneWorld w;
  std::vector<std::unique_ptr<RigidBody>> bodies;
  std::vector<std::unique_ptr<WheelState>> wheels;

  LaneScene(const LaneCase& c, unsigned seed, int contacts = 4) {
    std::mt19937 random(seed);
    auto any = [&random](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto vec = [&any](float r) { return Triple(any(-r, r), any(-r, r), any(-r, r)); };
    auto unit = [&vec] {
      Triple v = vec(1.0f);
      v.y -= 2.0f;
      return v.Normalized();
    };
    for (int i = 0; i < 2 * contacts; ++i) {
      bodies.push_back(std::make_unique<RigidBody>());
      RigidBody& b = *bodies.back();
      InitRigidBody(b);
      b.Static = 0;
      b.InverseMass = any(0.0005f, 0.01f);
      SetMatrix3(b.InverseWorldInertia, any(0.001f, 0.01f), any(-1e-4f, 1e-4f), 0.0f, 0.0f, any(0.001f, 0.01f), 0.0f,
                 0.0f, any(-1e-4f, 1e-4f), any(0.001f, 0.01f));
      b.LinearVelocity = vec(20.0f);
      b.AngularVelocity = vec(2.0f);
    }
    for (int i = 0; i < contacts; ++i) {
      wheels.push_back(std::make_unique<WheelState>());
      WheelState& wh = *wheels.back();
      RigidBody& a = *bodies[static_cast<std::size_t>(i)];
      a.Wheels = &wh;
      a.WheelCount = 1;
      RigidBody* b = c.withB ? bodies[static_cast<std::size_t>(contacts + i)].get() : nullptr;
      EXPECT_TRUE(AddContact(unit(), w.world, vec(2.0f), &a, b, 0.0f, kKindWheelMesh));
      PhysicsContact& contact = w.world.Contacts[w.world.ContactCount - 1];
      contact.WheelContact = 1;
      contact.WheelIndex = 0;
      contact.OffsetA = vec(2.0f);
      if (b != nullptr) contact.OffsetB = vec(2.0f);
      contact.FixedB = c.fixedB ? kFixedCarrying : 0;
      wh.OnBumpStop = c.bumpStop ? 1 : 0;
      wh.Radius = c.radius * any(0.8f, 1.2f);
      wh.SpinRate = any(-80.0f, 80.0f);
      wh.SuspensionForceSmoothed = any(0.0f, 8000.0f);
      wh.Grip = any(0.5f, 3.0f);
      wh.Friction = any(0.5f, 1.5f);
      wh.LateralMass = any(50.0f, 400.0f);
      wh.RollingMass = any(50.0f, 400.0f);
      wh.NormalMass = any(50.0f, 400.0f);
      wh.SpinMass = any(0.0f, 40.0f);
      wh.SpinInertia = c.inertia * any(0.5f, 1.5f);
      wh.AligningTorque = any(0.0f, 2.0f);
      wh.RemainingBrake = c.brake * any(0.0f, 1.0f);
      wh.TyreForce = vec(c.force);
      wh.BumpStopImpulse = any(0.0f, 5.0f);
      wh.ContactNormal = unit();
      wh.LateralDirection = vec(1.0f).Normalized();
      wh.RollingDirection = vec(1.0f).Normalized();
    }
  }

  // Everything the solve writes, as bits.
  std::vector<std::uint32_t> State() const {
    std::vector<std::uint32_t> out;
    auto put = [&out](float v) { out.push_back(std::bit_cast<std::uint32_t>(v)); };
    auto put3 = [&put](const Triple& v) {
      put(v.x);
      put(v.y);
      put(v.z);
    };
    for (const auto& b : bodies) {
      put3(b->LinearVelocity);
      put3(b->AngularVelocity);
    }
    for (const auto& wh : wheels) {
      put3(wh->GroundVelocity);
      put3(wh->TyreForce);
      put(wh->LateralSlip);
      put(wh->LateralGrip);
      put(wh->LongitudinalSlip);
      put(wh->SpinRate);
      put(wh->RemainingBrake);
      put(wh->BumpStopImpulse);
    }
    return out;
  }
};

class WheelContactLanes : public ::testing::TestWithParam<LaneCase> {};

TEST_P(WheelContactLanes, FourLanesGiveTheOneByOneNumbers) {
  const LaneCase& c = GetParam();
  constexpr float kDt = 1.0f / 60.0f;
  const float k = ContactRelaxation(c.pass);
  const int indices[4] = {0, 1, 2, 3};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    LaneScene one(c, seed);
    LaneScene four(c, seed);
    ASSERT_EQ(one.State(), four.State());
    // Three passes, so that the forces carried from pass to pass count too.
    for (int pass = c.pass; pass < c.pass + 3; ++pass) {
      for (int i = 0; i < 4; ++i) SolveWheelContact(one.w.world, one.w.world.Contacts[i], kDt, pass, k);
      WheelLanes lanes;
      PackWheelLanes(four.w.world, indices, lanes);
      SolveWheelContacts4(four.w.world, lanes, kDt, pass, k);
    }
    ASSERT_EQ(one.State(), four.State()) << "seed " << seed;
  }
}

// Eight lanes, where the processor has them, for two batches of a round.
// Lanes of either batch take either way of every branch, so each half of the
// wide vector is checked against the one-by-one numbers.
TEST_P(WheelContactLanes, EightLanesGiveTheOneByOneNumbers) {
  const LaneCase& c = GetParam();
  constexpr float kDt = 1.0f / 60.0f;
  const float k = ContactRelaxation(c.pass);
  const int indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    LaneScene one(c, seed, 8);
    LaneScene eight(c, seed, 8);
    ASSERT_EQ(one.State(), eight.State());
    for (int pass = c.pass; pass < c.pass + 3; ++pass) {
      for (int i = 0; i < 8; ++i) SolveWheelContact(one.w.world, one.w.world.Contacts[i], kDt, pass, k);
      WheelLanes lanes[2];
      PackWheelLanes(eight.w.world, indices, lanes[0]);
      PackWheelLanes(eight.w.world, indices + 4, lanes[1]);
      SolveWheelContacts8(eight.w.world, lanes, kDt, pass, k);
    }
    ASSERT_EQ(one.State(), eight.State()) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WheelContactLanes,
    ::testing::Values(
        //       name                pass  bump   withB  fixedB brake   force   radius inertia
        LaneCase{"FirstPassOnGround", 0, false, false, false, 50.0f, 100.0f, 0.35f, 1.2f},
        LaneCase{"LaterPassOnGround", 4, false, false, false, 50.0f, 100.0f, 0.35f, 1.2f},
        LaneCase{"OnBumpStop", 0, true, false, false, 50.0f, 100.0f, 0.35f, 1.2f},
        LaneCase{"HardBraking", 2, false, false, false, 5000.0f, 100.0f, 0.35f, 1.2f},
        LaneCase{"ForceOverTheLimit", 1, false, false, false, 0.0f, 40000.0f, 0.35f, 1.2f},
        LaneCase{"OnDynamicBodies", 0, true, true, false, 50.0f, 100.0f, 0.35f, 1.2f},
        LaneCase{"OnBodiesStandingFirm", 0, false, true, true, 50.0f, 100.0f, 0.35f, 1.2f},
        LaneCase{"NoRadiusNoInertia", 0, true, false, false, 50.0f, 100.0f, 0.0f, 0.0f}),
    [](const ::testing::TestParamInfo<LaneCase>& i) { return std::string(i.param.name); });

}  // namespace
