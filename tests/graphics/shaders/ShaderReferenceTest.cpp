// The shared terms of the reference at the values the programs depend on.
#include "graphics/shaders/ShaderReference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ShaderRef;

TEST(ShaderReference, SoftThresholdRampsBetweenBytes111And144) {
  const struct {
    int byte;
    float want;
  } cases[] = {{0, 0}, {111, 0}, {112, 0.0137f}, {128, 0.5157f}, {143, 0.9863f}, {144, 1}, {255, 1}};
  for (const auto& c : cases) EXPECT_NEAR(SoftThreshold(c.byte / 255.0f), c.want, 1e-3) << c.byte;
}

TEST(ShaderReference, SoftDiffuseRunsFromZeroToOne) {
  EXPECT_EQ(SoftDiffuse(0), 0.0f);
  EXPECT_EQ(SoftDiffuse(1), 1.0f);
  EXPECT_NEAR(SoftDiffuse(0.5f), 0.5f * (1 - 0.125f), 1e-6);
  for (float d = 0; d < 1; d += 0.05f) EXPECT_LE(SoftDiffuse(d), SoftDiffuse(d + 0.05f));
}

TEST(ShaderReference, FogFactorsAgree) {
  // 2^(-1.4427 q) and 1 / e^q are the same factor.
  for (float q : {0.0f, 0.3f, 1.0f, 4.0f}) {
    float x = std::sqrt(q);
    EXPECT_NEAR(RangeFogFactor(x, 0, 0, 1), std::exp2(-1.4427f * q), 1e-4);
    EXPECT_NEAR(BaseFogFactor(x, 0, 0, 2.7182817f, 1), RangeFogFactor(x, 0, 0, 1), 1e-5);
  }
}

// A surface facing light and camera head-on: D = 2, rim factor 0.5, so a
// kind-1 pixel shows the texture at its own colour plus the baked light.
TEST(ShaderReference, LevelLightRunsFromRimToFullSun) {
  LevelInputs in;
  in.normal = in.view = in.light = Triple(0, 1, 0);
  in.t1 = {0.25f, 0.25f, 0.25f, 1};
  in.color1 = {0.1f, 0.1f, 0.1f, 0.1f};
  Color c = LevelPixel(1, in);
  // P = D K = 2 x 0.5; lit = P + 0.1.
  EXPECT_NEAR(c.r, 0.25f * 1.1f, 1e-5);
  // Edge-on to the camera the rim factor is 1.3.
  in.view = Triple(1, 0, 0);
  EXPECT_NEAR(LevelPixel(1, in).r, 0.25f * (2 * 1.3f + 0.1f), 1e-5);
}

TEST(ShaderReference, LeafFrameIsOrthonormalAndGuardedAboveTheCamera) {
  for (const Triple& v : {Triple(1, 2, 3), Triple(-4, 0.5f, 0.1f), Triple(0, 5, 0), Triple(0, -2, 0), Triple()}) {
    Triple r, u, f;
    LeafFrame(v, &r, &u, &f);
    EXPECT_NEAR(r.Length(), 1, 1e-5);
    EXPECT_NEAR(u.Length(), 1, 1e-5);
    EXPECT_NEAR(r.Dot(u), 0, 1e-5);
    EXPECT_NEAR(r.Dot(f), 0, 1e-5);
    EXPECT_NEAR(u.Dot(f), 0, 1e-5);
    Triple c = r.Cross(u);
    EXPECT_NEAR((c - f).Length(), 0, 1e-5);  // the same handedness everywhere
  }
}

}  // namespace
