// The whole shader set compiles, fills its handles and links in the pairs the
// drawing parts bind.
#include "ShaderTestDevice.h"

#include "graphics/DeviceHooks.h"

namespace {

// Runs on the shared fixture, whose SetUp calls CreateShaders and keeps the result in createResult
// without asserting it, so tests that need live handles check it first. Two null-terminated
// tables, one for vertex and one for pixel programs, tie each source to the address of its handle,
// and the tests walk them up to the entry with a null Source. Handles are then also read through
// the named arrays and variables that drawing uses. TearDown releases the set and expects the
// device's reference count to reach zero, so a leaked shader or buffer fails the test too.
class ShaderSetCreation : public ShaderDevice {};

TEST_F(ShaderSetCreation, EveryProgramCompilesIntoItsHandle) {
  ASSERT_EQ(createResult, S_OK) << plat::gfx::LastError();
  int vertexPrograms = 0, pixelPrograms = 0;
  for (const VertexShaderEntry* e = VertexShaderTable; e->Source; ++e, ++vertexPrograms)
    EXPECT_NE(*e->Slot, nullptr) << "vertex program " << vertexPrograms;
  for (const PixelShaderEntry* e = PixelShaderTable; e->Source; ++e, ++pixelPrograms)
    EXPECT_NE(*e->Slot, nullptr) << "pixel program " << pixelPrograms;
  // 31 vertex and 58 pixel programs less those not written yet (five level
  // and model variants, twelve pixel variants); the pre-warming program has
  // four handles.
  EXPECT_EQ(vertexPrograms, 27);
  EXPECT_EQ(pixelPrograms, 46);
  for (int k = 0; k < kLevelShaderKindCount; ++k) EXPECT_NE(LevelPixelShaders[k], nullptr) << "kind " << k;
  // The array has slots beyond the existing types; those must stay null, so the expected value
  // flips at kMaterialShaderTypeCount.
  for (int t = 0; t < kMaterialShaderSlotCount; ++t)
    EXPECT_EQ(MaterialPixelShaders[t] != nullptr, t < kMaterialShaderTypeCount) << "type " << t;
  for (auto* vs : PrewarmVertexShaders) EXPECT_NE(vs, nullptr);
  for (int i = 0; i < kVertexDeclarationCount; ++i) EXPECT_NE(VertexDeclarations[i], nullptr) << "declaration " << i;
}

TEST_F(ShaderSetCreation, ReleaseNullsEveryHandle) {
  ASSERT_EQ(createResult, S_OK);
  ReleaseShaders();
  for (const VertexShaderEntry* e = VertexShaderTable; e->Source; ++e) EXPECT_EQ(*e->Slot, nullptr);
  for (const PixelShaderEntry* e = PixelShaderTable; e->Source; ++e) EXPECT_EQ(*e->Slot, nullptr);
  // Works without further setup because GraphicsDevice.Device is still set; TearDown releases this
  // second set.
  ASSERT_EQ(CreateShaders(), S_OK);  // and the set can be made again
  EXPECT_NE(LevelPixelShaders[20], nullptr);
}

// Every pairing a drawing part binds links and draws (the layer links at the
// first draw and refuses the draw when linking fails).
TEST_F(ShaderSetCreation, DrawnPairsLink) {
  ASSERT_EQ(createResult, S_OK);
  // Handles are borrowed, with no reference taken. A null ps selects the fixed pixel stages, and
  // decl indexes VertexDeclarations.
  struct Pair {
    IDirect3DVertexShader9* vs;
    IDirect3DPixelShader9* ps;
    int decl;
    const char* what;
  };
  // Filled at run time, after creation, because the handles are copied by value.
  std::vector<Pair> pairs;
  for (int k = 0; k < kLevelShaderKindCount; ++k) pairs.push_back({LevelVertexShader, LevelPixelShaders[k], 0, "level"});
  // Each material program must accept the outputs of all five model vertex programs, so eight
  // types give 40 pairs.
  for (int t = 0; t < kMaterialShaderTypeCount; ++t) {
    pairs.push_back({ModelVertexShader, MaterialPixelShaders[t], 2, "model"});
    pairs.push_back({ModelInstanceVertexShader, MaterialPixelShaders[t], 7, "instance"});
    pairs.push_back({VertexKeyVertexShader, MaterialPixelShaders[t], 8, "vertex keys"});
    pairs.push_back({TwistVertexShader, MaterialPixelShaders[t], 2, "twist"});
    pairs.push_back({DebrisVertexShader, MaterialPixelShaders[t], 3, "debris"});
  }
  pairs.push_back({ModelInstanceVertexShader, DirtScratchPixelShader, 7, "dirt"});
  pairs.push_back({SkyVertexShader, SkyPixelShader, 1, "sky"});
  pairs.push_back({TreeTrunkVertexShader, TreePixelShader, 10, "trunk"});
  pairs.push_back({TreeLeafVertexShader, TreePixelShader, 11, "leaves"});
  pairs.push_back({BillboardVertexShader, BillboardPixelShader, 9, "billboard"});
  pairs.push_back({GrassVertexShader, GrassPixelShader, 13, "grass"});
  pairs.push_back({CloudVertexShader, CloudPixelShader, 12, "cloud"});
  pairs.push_back({PulledQuadVertexShader, nullptr, 12, "pulled quad"});
  pairs.push_back({FlameVertexShader, FlamePixelShader, 2, "flame"});
  pairs.push_back({SpriteVertexShader, SpritePixelShader, 4, "sprite"});
  pairs.push_back({FlatColorVertexShader, FlatColorPixelShader, 2, "flat colour"});
  pairs.push_back({ParticleVertexShader, ParticlePixelShader, 5, "particle"});
  pairs.push_back({ShadowDepthVertexShader, nullptr, 2, "shadow depth"});
  pairs.push_back({ShadowProjectionVertexShader, ShadowProjectionPixelShader, 2, "shadow projection"});
  for (auto* vs : PrewarmVertexShaders) pairs.push_back({vs, nullptr, 1, "pre-warming"});
  pairs.push_back({VectorFontVertexShader, nullptr, 14, "vector font"});

  // One zero-filled buffer feeds every stream the declarations use.
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  std::memset(p, 0, 256);
  vb->Unlock();
  // Declaration 7 reads streams 0 and 1, declaration 8 streams 0 and 2. A single point fetches
  // only vertex 0, so the stride of 48 never shifts the read and can serve vertices of different
  // sizes.
  for (UINT s = 0; s < 3; ++s) dev->SetStreamSource(s, vb, 0, 48);
  // The count is taken before the loop and compared afterwards, so only refusals caused by these
  // pairs matter.
  int refused = plat::gfx::RefusedDraws(dev);
  for (const Pair& pr : pairs) {
    // A null vertex shader would switch to fixed-function processing and the draw would prove
    // nothing about the pair.
    ASSERT_NE(pr.vs, nullptr) << pr.what;
    dev->SetVertexDeclaration(VertexDeclarations[pr.decl]);
    dev->SetVertexShader(pr.vs);
    dev->SetPixelShader(pr.ps);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK) << pr.what << ": " << plat::gfx::LastError();
  }
  EXPECT_EQ(plat::gfx::RefusedDraws(dev), refused);
  for (UINT s = 0; s < 3; ++s) dev->SetStreamSource(s, nullptr, 0, 0);
  vb->Release();
}

// Only the level program of kind 17 may fail without stopping the set.
TEST_F(ShaderSetCreation, OnlyLevelKind17IsOptional) {
  for (const VertexShaderEntry* e = VertexShaderTable; e->Source; ++e) EXPECT_TRUE(e->Required);
  int optional = 0;
  for (const PixelShaderEntry* e = PixelShaderTable; e->Source; ++e) {
    // Compares the slot's address, not the handle in it, so the outcome doesn't depend on whether
    // that program compiled.
    EXPECT_EQ(e->Required, e->Slot != &LevelPixelShaders[kOptionalLevelShaderKind]);
    optional += !e->Required;
  }
  // The loop alone would also pass if the optional kind had no table entry; the count then stays 0
  // and fails here.
  EXPECT_EQ(optional, 1);
}

}  // namespace
