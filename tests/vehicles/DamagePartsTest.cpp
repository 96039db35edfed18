// Damage parts of the test model: coming loose, swinging against the limits,
// breaking off into loose objects with the nodes below, lights going out.
#include "DamageTestModel.h"

#include "physics/CollisionWorld.h"
#include "physics/LooseObjects.h"

#include <cmath>

namespace {

// These index both the model's node table and parts_.Parts, so they must match the order in which
// DamageTestModelData fills its nodes; 0 is the body.
constexpr int kBonnet = 1, kBadge = 2, kDoor = 3;

// Starts each test with the test model's parts past their warm-up and no loose objects, so one
// UpdateDamageParts call is enough to see a part change state. A test that binds the parts again
// gets the warm-up back.
class DamagePartsTest : public DamageModelTest {
 protected:
  void SetUp() override {
    DamageModelTest::SetUp();
    // The loose objects are global and outlive the fixture; leftovers would be counted by
    // LooseCount.
    ClearLooseObjects();
    // Past the warm-up: the first update only counts down.
    UpdateDamageParts(parts_, 0.01f, 0.0f, -5000.0f);
    UpdateDamageParts(parts_, 0.01f, 0.0f, -5000.0f);
  }
  void TearDown() override {
    // Loose objects name their model by index, so they are cleared before the base fixture is torn
    // down.
    ClearLooseObjects();
    DamageModelTest::TearDown();
  }
  static int LooseCount() {
    int n = 0;
    for (const LooseObject& o : LooseObjects) n += o.InUse ? 1 : 0;
    return n;
  }
  static const LooseObject* LooseOfNode(int node) {
    for (const LooseObject& o : LooseObjects)
      if (o.InUse && o.Node == node) return &o;
    return nullptr;
  }
};

TEST_F(DamagePartsTest, PartsWaitForTheSecondUpdate) {
  // SetUp has used up the warm-up; binding again restarts it, so the first update below must
  // ignore damage that is already high enough.
  BindDamageParts(model_, &body_, parts_);
  parts_.Parts[kBonnet].Damage = 0.6f;
  UpdateDamageParts(parts_, 0.01f, 0.0f, -5000.0f);
  EXPECT_EQ(parts_.Parts[kBonnet].State, kPartAttached);
  UpdateDamageParts(parts_, 0.01f, 0.0f, -5000.0f);
  EXPECT_EQ(parts_.Parts[kBonnet].State, kPartLoose);
}

TEST_F(DamagePartsTest, DamageDecidesLooseOrBrokenOff) {
  struct Row {
    float damage;
    int bonnet, badge;
    float damageAfter;
    int looseObjects;
  };
  // The rows bracket the two steps: 0.4 holds, 0.6 comes loose, 2.1 breaks off. In the blast rows
  // the state follows what is left after 99 is taken: 100 leaves 1.0, which is only loose, while
  // 105 leaves 6.0 and breaks off.
  const Row rows[] = {
      {0.4f, kPartAttached, kPartAttached, 0.4f, 0},
      {0.6f, kPartLoose, kPartAttached, 0.6f, 0},
      {2.1f, kPartBrokenOff, kPartBrokenOff, 2.1f, 2},  // the badge goes with it, as its own object
      {100.0f, kPartLoose, kPartAttached, 1.0f, 0},     // the blast takes 99
      {105.0f, kPartBrokenOff, kPartBrokenOff, 6.0f, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.damage);
    ClearLooseObjects();
    BindDamageParts(model_, &body_, parts_);
    // Binding has just set the warm-up again; clearing it lets the single update below act on the
    // damage.
    parts_.WarmUp = 0;
    parts_.Parts[kBonnet].Damage = row.damage;
    UpdateDamageParts(parts_, 0.01f, 0.0f, -5000.0f);
    EXPECT_EQ(parts_.Parts[kBonnet].State, row.bonnet);
    EXPECT_EQ(parts_.Parts[kBadge].State, row.badge);
    EXPECT_EQ(parts_.Parts[kDoor].State, kPartAttached);
    EXPECT_FLOAT_EQ(parts_.Parts[kBonnet].Damage, row.damageAfter);
    EXPECT_EQ(LooseCount(), row.looseObjects);
    // Bit 0 of the node's flags must be set exactly when the part has left the vehicle, and stay
    // clear while it is merely loose.
    EXPECT_EQ((parts_.NodeStates[kBonnet].Flags & 1u) != 0, row.bonnet == kPartBrokenOff);
    if (row.bonnet == kPartBrokenOff) {
      const LooseObject* bonnet = LooseOfNode(kBonnet);
      ASSERT_NE(bonnet, nullptr);
      EXPECT_EQ(bonnet->Model, model_);
      EXPECT_EQ(bonnet->Source, kLooseFromVehicle);
      EXPECT_EQ(bonnet->Body.Kind, kBodyLoose);
      // A blast throws the part along its third and second axes (here z and y).
      const Triple expected = row.damage > 95.0f ? Triple(0, 8, 3) : Triple();
      // Only the 105 row gets here with a blast; the 100 row ends up loose and skips this block.
      // The 2.1 row must leave with no velocity at all.
      EXPECT_NEAR((bonnet->Velocity - expected).Length(), 0.0f, 1e-4f);
      EXPECT_NE(LooseOfNode(kBadge), nullptr);
    }
  }
}

TEST_F(DamagePartsTest, ALoosePartSwitchesOffItsLightsButKind16) {
  parts_.Parts[kBonnet].Damage = 0.6f;
  UpdateDamageParts(parts_, 0.01f, 0.0f, -5000.0f);
  const auto& lights = Model().LightPoints;
  // Light indices follow the order in the model data: 2 and 3 are the bonnet's kinds 2 and 16, 0
  // is the body's kind 3.
  EXPECT_NE(lights[2].Flags & kLightPointHidden, 0);
  EXPECT_EQ(lights[3].Flags & kLightPointHidden, 0);
  EXPECT_EQ(lights[0].Flags & kLightPointHidden, 0) << "the body's own lights stay";
  EXPECT_EQ(parts_.Parts[kBadge].LightsOffLatch, 1) << "the nodes below are latched too";
}

TEST_F(DamagePartsTest, AHingeBouncesOffItsLimitWith80PercentOfItsSpeed) {
  DamagePart& bonnet = parts_.Parts[kBonnet];
  bonnet.State = kPartLoose;
  bonnet.LightsOffLatch = 1;
  bonnet.Angles[0] = 0.99f;
  bonnet.AngularVelocity[0] = 100.0f;
  const float dt = 0.01f;
  // Damping 2 and spring 60 act before the bounce: 100 - 2 - 0.594 = 97.406. A step at that speed
  // would carry the angle from 0.99 to nearly 2, so it is held at 1.0 and the speed becomes about
  // -77.9.
  const float w = 100.0f - dt * 100.0f * 2.0f - dt * 0.99f * 60.0f;
  UpdateDamageParts(parts_, dt, 0.0f, -5000.0f);
  EXPECT_FLOAT_EQ(bonnet.Angles[0], 1.0f);
  EXPECT_NEAR(bonnet.AngularVelocity[0], -0.8f * w, 1e-3f);
  EXPECT_FLOAT_EQ(parts_.NodeStates[kBonnet].Angles[0], 1.0f);
  // Within the limits the spring pulls it back towards 0.
  bonnet.Angles[0] = 0.5f;
  // From rest the spring gives -0.01 x 0.5 x 60 = -0.3. The angle must fall in this same step, so
  // the new speed has to be applied to it, not the old one.
  bonnet.AngularVelocity[0] = 0.0f;
  UpdateDamageParts(parts_, dt, 0.0f, -5000.0f);
  EXPECT_LT(bonnet.AngularVelocity[0], 0.0f);
  EXPECT_LT(bonnet.Angles[0], 0.5f);
}

TEST_F(DamagePartsTest, AWreckLosesEveryPartInOneStep) {
  // No part's own damage is set; the third argument alone has to break them off.
  UpdateDamageParts(parts_, 0.01f, 100.0f, -5000.0f);
  for (int node : {kBonnet, kBadge, kDoor}) EXPECT_EQ(parts_.Parts[node].State, kPartBrokenOff) << node;
  EXPECT_EQ(LooseCount(), 3);
  EXPECT_EQ(parts_.Parts[0].State, kPartAttached) << "the root is never processed";
}

TEST_F(DamagePartsTest, ACycleInTheNodeTreeEndsTheBreakOffWalk) {
  // The badge names the bonnet as its child: a damaged tree.
  Model().Nodes[kBadge].FirstChild = kBonnet;
  // The walk goes from bonnet to badge and back to the bonnet. It must stop at a node already
  // broken off, or it would never end; the door, a sibling, stays on.
  parts_.Parts[kBonnet].Damage = 2.1f;
  UpdateDamageParts(parts_, 0.01f, 0.0f, -5000.0f);
  EXPECT_EQ(LooseCount(), 2) << "each node breaks off once";
}

}  // namespace
