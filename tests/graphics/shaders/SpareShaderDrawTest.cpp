// The programs no drawing binds yet, against their reference.
#include "ShaderTestDevice.h"

#include <cmath>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace spare_shader_draw_test {

namespace {

using ShaderRef::Color;

struct SpriteVertex {  // declaration 4
  float x, y, z, u0, v0, u1, v1;
  D3DCOLOR c0;
};

class SpareShaderDraw : public ShaderDevice {
 protected:
  void SetUp() override {
    ShaderDevice::SetUp();
    ASSERT_EQ(createResult, S_OK);
    VSIdentity(16);
  }
};

// Texture 0 over texture 1 by texture 0's alpha, that over the vertex colour
// by texture 1's alpha.
TEST_F(SpareShaderDraw, TwoTextureBlendMatchesTheReference) {
  const D3DCOLOR texels[][2] = {{0x80ff0000u, 0xff00ff00u}, {0x00ff0000u, 0x4000ff00u}, {0xffffffffu, 0x00000000u}};
  const D3DCOLOR vertexColour = 0xc0204060u;
  int x = 2;
  for (const auto& pair : texels) {
    Clear();
    SolidTexture(0, pair[0]);
    SolidTexture(1, pair[1]);
    std::vector<SpriteVertex> v{{ClipX(x), ClipY(5), 0.5f, 0, 0, 0, 0, vertexColour}};
    DrawPoints(SpriteVertexShader, TwoTextureBlendPixelShader, 4, v);
    auto col = [](D3DCOLOR c) { return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24); };
    const Color t0 = col(pair[0]), t1 = col(pair[1]), d = col(vertexColour);
    auto mix = [](const Color& a, const Color& b, float t) {
      return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
    };
    const Color want = mix(d, mix(t1, t0, t0.a), t1.a);
    EXPECT_TRUE(Near(Pixel(x, 5), want, 2.5f / 255.0f)) << x;
    x += 4;
  }
}

}  // namespace

}  // namespace spare_shader_draw_test
