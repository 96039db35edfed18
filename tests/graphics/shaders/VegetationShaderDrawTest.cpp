// Tree, billboard and grass programs against their reference, including the
// frames straight above the camera.
#include "ShaderTestDevice.h"

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace vegetation_shader_draw_test {

namespace {

using ShaderRef::Color;

Color ColorOf(D3DCOLOR c) { return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24); }

struct TrunkVertex {  // declaration 10
  float x, y, z, nx, ny, nz, u, v;
};
struct LeafVertex {  // declaration 11
  float x, y, z, nx, ny, nz, u, v;
  float ax, ay, az;
  D3DCOLOR color;
};
struct BillboardVertex {  // declaration 9
  float x, y, z;
  float cx, cy, cz;
  float nx, ny, nz;
  float u, v;
  D3DCOLOR color;
};
struct GrassVertex {  // declaration 13
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};

class VegetationShaderDraw : public ShaderDevice {
 protected:
  void SetUp() override {
    ShaderDevice::SetUp();
    ASSERT_EQ(createResult, S_OK);
    VSIdentity(0, 3);
    VSIdentity(3, 3);
    VSIdentity(16);
    VSIdentity(20);
    VS(31, 2.7182817f, 0, 0, 0);
    light = Triple(0.3f, 0.5f, -0.8f).Normalized();
    PS(16, light.x, light.y, light.z, 0);
  }
  Triple light;
};

TEST_F(VegetationShaderDraw, TrunksLightTheTextureByTheTurnedNormal) {
  const D3DCOLOR tex = 0xc0a08060;
  SolidTexture(0, tex);
  Color colour{0.9f, 0.7f, 0.5f, 0.8f}, ambient{0.1f, 0.15f, 0.2f, 0};
  VS(27, colour.r, colour.g, colour.b, colour.a);
  PS(0, ambient);
  // WorldMtxRaw swaps x and z.
  VS(3, 0, 0, 1, 0);
  VS(5, 1, 0, 0, 0);
  const Triple normals[] = {{0.2f, 0.1f, 0.9f}, {-0.8f, 0.5f, 0.3f}, {0, -1, 0}, {0.5f, 0.5f, 0.5f}};
  std::vector<TrunkVertex> verts;
  for (int i = 0; i < 4; ++i)
    verts.push_back({ClipX(4 + 7 * i), ClipY(10), 0.5f, normals[i].x, normals[i].y, normals[i].z, 0, 0});
  DrawPoints(TreeTrunkVertexShader, TreePixelShader, 10, verts);
  for (int i = 0; i < 4; ++i) {
    Triple n(normals[i].z, normals[i].y, normals[i].x);
    EXPECT_TRUE(Near(Pixel(4 + 7 * i, 10), ShaderRef::TreePixel(ColorOf(tex), colour, ambient, n, light), 2.5f / 255))
        << i;
  }
}

// Leaves: the offset and the normal are taken in the frame that faces the
// camera; the vertex colour is raised to the power 2.2 and tinted by Color.
TEST_F(VegetationShaderDraw, LeavesFaceTheCamera) {
  const D3DCOLOR tex = 0xffc0c0c0;
  SolidTexture(0, tex);
  Color tint{1.0f, 0.8f, 0.9f, 1.0f}, ambient{0.05f, 0.05f, 0.05f, 0};
  VS(27, tint.r, tint.g, tint.b, tint.a);
  PS(0, ambient);
  VS(26, 0, 0, 0, 2.0f);  // Scale.w
  struct Case {
    int ax, ay;        // anchor pixel
    Triple toAnchor;   // A + CamZmCam
    Triple offset;     // POSITION before the scale
    Triple normal;
  } cases[] = {
      {8, 8, Triple(1, 0, 0), Triple(0, -3.0f / kSize, 0), Triple(1, 0, 0)},          // looking along +x
      {20, 8, Triple(0, 0, 1), Triple(2.0f / kSize, 0, 0), Triple(0, 1, 0)},          // along +z
      {8, 22, Triple(3, 4, 0), Triple(0, 0, 0.15625f), Triple(0, 0, 1)},               // up and to the side
      {22, 22, Triple(0, 5, 0), Triple(4.0f / kSize, 0, 0), Triple(0.3f, 0.4f, 0.5f)},  // straight above
  };
  const D3DCOLOR vcol = 0xe0a0c080;
  for (const Case& c : cases) {
    Triple A(ClipX(c.ax), ClipY(c.ay), 0.5f);
    Triple cz = c.toAnchor - A;
    VS(25, cz.x, cz.y, cz.z, 0);
    Triple right, up, f;
    ShaderRef::LeafFrame(c.toAnchor, &right, &up, &f);
    Triple o = c.offset * 2.0f;
    Triple world = A + right * o.x + up * o.y + f * o.z;
    // The world position must land on a pixel centre for the point to be read back.
    int px = static_cast<int>(std::lround((world.x + 1) * kSize / 2)), py = static_cast<int>(std::lround((1 - world.y) * kSize / 2));
    ASSERT_NEAR((world.x + 1) * kSize / 2, px, 1e-3);
    ASSERT_NEAR((1 - world.y) * kSize / 2, py, 1e-3);
    Clear();
    DrawPoints(TreeLeafVertexShader, TreePixelShader, 11,
               std::vector<LeafVertex>{{c.offset.x, c.offset.y, c.offset.z, c.normal.x, c.normal.y, c.normal.z, 0, 0,
                                        A.x, A.y, A.z, vcol}});
    Triple n = right * c.normal.x + up * c.normal.y + f * c.normal.z;
    Color col = ShaderRef::Gamma22(ColorOf(vcol)) * tint;
    EXPECT_TRUE(Near(Pixel(px, py), ShaderRef::TreePixel(ColorOf(tex), col, ambient, n, light), 2.5f / 255))
        << "anchor " << c.ax << "," << c.ay;
  }
}

TEST_F(VegetationShaderDraw, BillboardsTurnAboutTheVerticalAxis) {
  const D3DCOLOR tex = 0xd0a0b0c0;
  SolidTexture(0, tex);
  VS(26, 1.0f, 1.0f, 1.0f, 1.0f);  // Scale
  struct Case {
    int cx, cy;
    float dx, dz;  // C.x + CamZmCam.x, C.z + CamZmCam.z
    float ox, oy;  // offset in pixels (x across, y up)
    D3DCOLOR colour;
  } cases[] = {{8, 8, 3, 4, 0, 2, 0x80406080},        // turned by (0.6, 0.8)
               {20, 8, 0, 0, 3, 0, 0x20ffffff},       // straight above: unturned
               {8, 22, -1, 0, 0, -3, 0xff808080},     // side on
               {22, 22, 0, -2, 2, 1, 0x00102030}};
  const Triple normal(0.4f, 0.5f, -0.6f);
  for (const Case& c : cases) {
    Triple C(ClipX(c.cx), ClipY(c.cy), 0.5f);
    VS(25, c.dx - C.x, 0, c.dz - C.z, 0);
    float hx, hz;
    ShaderRef::BillboardTurn(c.dx, c.dz, &hx, &hz);
    // POSITION such that the turned offset is (ox, oy, 0) pixels on screen.
    float wx = c.ox * 2.0f / kSize, wy = -c.oy * 2.0f / kSize;
    // world.x = C.x + o.x hz + o.z hx, world.z = C.z - o.x hx + o.z hz: keep z, move x.
    float ox = wx * hz, oz = wx * hx;
    Triple world(C.x + ox * hz + oz * hx, C.y + wy, C.z - ox * hx + oz * hz);
    int px = c.cx + static_cast<int>(c.ox), py = c.cy + static_cast<int>(c.oy);
    ASSERT_NEAR(world.z, 0.5f, 1e-5);
    Clear();
    DrawPoints(BillboardVertexShader, BillboardPixelShader, 9,
               std::vector<BillboardVertex>{{ox, wy, oz, C.x, C.y, C.z, normal.x, normal.y, normal.z, 0, 0, c.colour}});
    Triple n(normal.x * hz + normal.z * hx, normal.y, -normal.x * hx + normal.z * hz);
    Color col = ShaderRef::Gamma22(ColorOf(c.colour));
    EXPECT_TRUE(Near(Pixel(px, py), ShaderRef::BillboardPixel(ColorOf(tex), col, n, light), 2.5f / 255))
        << "centre " << c.cx << "," << c.cy;
  }
}

TEST_F(VegetationShaderDraw, GrassRaisesTheVertexColourToGamma) {
  const D3DCOLOR tex = 0xf0c0a080;
  SolidTexture(0, tex);
  const D3DCOLOR colours[] = {0xff000000, 0x80ffffff, 0xc0406080, 0x40c08020};
  std::vector<GrassVertex> verts;
  for (int i = 0; i < 4; ++i) verts.push_back({ClipX(4 + 7 * i), ClipY(16), 0.5f, colours[i], 0, 0});
  DrawPoints(GrassVertexShader, GrassPixelShader, 13, verts);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(Near(Pixel(4 + 7 * i, 16), ColorOf(tex) * ShaderRef::Gamma22(ColorOf(colours[i])), 1.5f / 255)) << i;
  // 0 stays 0, 1 stays 1, the middle darkens.
  EXPECT_EQ(ShaderRef::Gamma22(Color{0, 1, 0.5f, 0.5f}).r, 0.0f);
  EXPECT_EQ(ShaderRef::Gamma22(Color{0, 1, 0.5f, 0.5f}).g, 1.0f);
  EXPECT_NEAR(ShaderRef::Gamma22(Color{0, 1, 0.5f, 0.5f}).b, 0.2176f, 1e-3);
  EXPECT_EQ(ShaderRef::Gamma22(Color{0, 1, 0.5f, 0.5f}).a, 0.5f);
}

}  // namespace

}  // namespace vegetation_shader_draw_test
