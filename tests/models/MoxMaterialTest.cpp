// Materials of MOX models: the MTL keywords, texture sharing with reference
// counts, texture lists, the vinyl rename and the fitting of rims to tyres.
#include "ModelTestDevice.h"

#include <cmath>
#include <cstring>

namespace {

class MoxMaterialTest : public ModelDeviceTest {
 protected:
  int Load(const MoxFileData& d, const std::string& mtl, const char* name = "cars\\a\\body.mox",
           const char* folder = "cars\\a", const TextureList* list = nullptr, const TyreSize* tyre = nullptr) {
    Put(name, EncodeMox(d));
    std::string mtlName = name;
    mtlName = mtlName.substr(0, mtlName.rfind('.')) + ".MTL";
    if (!mtl.empty()) Put(mtlName, mtl);
    return LoadMoxModel(name, folder, false, list, tyre);
  }
  // References held on t by everyone: AddRef's answer less the one it added.
  static unsigned long Refs(IDirect3DTexture9* t) {
    const unsigned long n = t->AddRef();
    t->Release();
    return n - 1;
  }
};

TEST_F(MoxMaterialTest, KeywordsFillTheSelectedMaterial) {
  const std::string mtl =
      "; comment\r\n"
      "Diffuse 5\r\n"  // before any "#": no material selected
      "#, 10\r\n"
      "MatClass 1, 2, 3, 8\r\n"
      "diffuse 4278190335\r\n"
      "Transparency 0.377\r\n"
      "TexFlags 1 2 3 4\r\n"
      "TexOffset 0.25, 0.5\r\n"
      "TexScale 2, 3\r\n"
      "TexAngle 1.5\r\n"
      "SpecProps 1, 2, 3\r\n"
      "Fresnel 4, 5, 6\r\n"
      "FallOff 7, 8\r\n"
      "Specular2 9\r\n"
      "XDiffuse 10\r\n"
      "XSpecular 11\r\n"
      "Ambient 12\r\n"
      "Specular 13\r\n"
      "Shininess 99\r\n"  // not a keyword: skipped
      "# x0B\r\n"          // hexadecimal id 11
      "Alpha 42\r\n"
      "# 77\r\n"           // no material 77: lines ignored up to the next "#"
      "Alpha 1\r\n"
      "Diffuse 1\r\n";
  const int index = Load(QuadModel(3), mtl);
  ASSERT_GE(index, 0);
  const ModelMaterial& a = Models[index]->Materials[0];
  EXPECT_EQ(a.MatClass[0], 1);
  EXPECT_EQ(a.MatClass[1], 2);
  EXPECT_EQ(a.MatClass[2], 3);
  EXPECT_EQ(a.MatClass[3], 8);
  EXPECT_EQ(a.Diffuse, 0xFF0000FFu);
  EXPECT_FLOAT_EQ(a.Transparency, 0.377f);
  EXPECT_EQ(a.Alpha, 37);
  EXPECT_EQ(a.TexFlags[3], 4);
  EXPECT_FLOAT_EQ(a.TexOffset[1], 0.5f);
  EXPECT_FLOAT_EQ(a.TexScale[0], 2.0f);
  EXPECT_FLOAT_EQ(a.TexAngle, 1.5f);
  EXPECT_EQ(a.SpecProps[2], 3);
  EXPECT_EQ(a.Fresnel[0], 4);
  EXPECT_EQ(a.FallOff[1], 8);
  EXPECT_EQ(a.Specular2, 9u);
  EXPECT_EQ(a.XDiffuse, 10u);
  EXPECT_EQ(a.XSpecular, 11u);
  EXPECT_EQ(a.Ambient, 12u);
  EXPECT_EQ(a.Specular, 13u);
  const ModelMaterial& b = Models[index]->Materials[1];
  EXPECT_EQ(b.Alpha, 42);
  EXPECT_EQ(b.Diffuse, 0u);
  EXPECT_EQ(b.SpecProps[0], 79);  // defaults
  EXPECT_EQ(b.SpecProps[1], 10);
  EXPECT_EQ(b.Fresnel[2], 80);
  const ModelMaterial& c = Models[index]->Materials[2];
  EXPECT_EQ(c.Alpha, 0);
  EXPECT_EQ(c.Diffuse, 0u);
  // The class counts follow the blend class: 3 is blended, the others solid.
  EXPECT_EQ(Models[index]->BlendedPartCount, 1);
  EXPECT_EQ(Models[index]->SolidPartCount, 2);
}

TEST_F(MoxMaterialTest, ColourVariantPicksOneOfSeveralValues) {
  const struct {
    int variant;
    std::uint32_t diffuse;
    std::uint32_t ambient;  // a single value serves every variant
  } rows[] = {{0, 100, 7}, {1, 200, 7}, {2, 300, 7}, {5, 300, 7}, {-4, 100, 7}, {15, 300, 7}, {40, 300, 7}};
  for (const auto& r : rows) {
    ModelLoadOptions.colourVariant = r.variant;
    const int index = Load(QuadModel(1), "# 10\r\nDiffuse 100, 200, 300\r\nAmbient 7\r\n");
    ASSERT_GE(index, 0);
    EXPECT_EQ(Models[index]->Materials[0].Diffuse, r.diffuse) << r.variant;
    EXPECT_EQ(Models[index]->Materials[0].Ambient, r.ambient) << r.variant;
    FreeModel(index);
  }
  // Values 15 and above count as 6: the seventh of a longer list.
  ModelLoadOptions.colourVariant = 20;
  const int index = Load(QuadModel(1), "# 10\r\nDiffuse 0,1,2,3,4,5,6,7,8,9\r\n");
  EXPECT_EQ(Models[index]->Materials[0].Diffuse, 6u);
}

TEST_F(MoxMaterialTest, ReflectSetsTheFresnelLevels) {
  const struct {
    const char* lines;
    std::uint32_t reflect2;
    std::int16_t fresnel0, fresnel2;
  } rows[] = {
      {"Reflect 0\r\n", 0, 97, 0},
      {"Reflect 128\r\n", 0x00FFFFFFu, 97, 80},                        // flag bit 3 clear: levels kept
      {"MatClass 0, 1, 0, 8\r\nReflect 128\r\n", 0x00FFFFFFu, 0, 50},  // 128 x 100 / 255
      {"MatClass 0, 1, 0, 8\r\nReflect 511\r\n", 0x00FFFFFFu, 0, 100}, // only the low byte counts
      {"MatClass 0, 1, 0, 8\r\nReflect 256\r\n", 0x00FFFFFFu, 0, 0},
  };
  for (const auto& r : rows) {
    const int index = Load(QuadModel(1), std::string("# 10\r\n") + r.lines);
    ASSERT_GE(index, 0);
    const ModelMaterial& m = Models[index]->Materials[0];
    EXPECT_EQ(m.Reflect2, r.reflect2) << r.lines;
    EXPECT_EQ(m.Fresnel[0], r.fresnel0) << r.lines;
    EXPECT_EQ(m.Fresnel[2], r.fresnel2) << r.lines;
    FreeModel(index);
  }
}

TEST_F(MoxMaterialTest, MissingMtlLeavesDefaultsAndNoTextures) {
  const int index = Load(QuadModel(2), "");
  ASSERT_GE(index, 0);
  for (const ModelMaterial& m : Models[index]->Materials) {
    EXPECT_FALSE(m.Textured());
    EXPECT_EQ(m.Textures[0], nullptr);
    EXPECT_EQ(m.Fresnel[0], 97);
    EXPECT_STREQ(m.TextureFolder, "cars\\a");
  }
}

// Materials naming one texture in one folder share it, also across models;
// each holds one reference, and freeing a model gives back only its own.
TEST_F(MoxMaterialTest, TexturesAreSharedWithReferenceCounts) {
  PutTexture("cars\\a\\paint.PTX", 0xFF0000FFu);
  PutTexture("cars\\a\\glass.PTX", 0x8080FFFFu);
  PutTexture("cars\\a\\bump.PTX", 0xFF8080FFu);
  const std::string mtl =
      "# 10\r\nMatClass 0 1 0 0\r\nTex1Name paint.tga\r\nTex2Name bump.tga\r\n"
      "# 11\r\nMatClass 0 1 0 0\r\nTex1Name PAINT.TGA\r\n"
      "# 12\r\nMatClass 0 1 0 0\r\nTex1Name glass.tga\r\nTex3Name paint.tga\r\n";
  const int a = Load(QuadModel(3), mtl);
  ASSERT_GE(a, 0);
  const MoxModel& ma = *Models[a];
  IDirect3DTexture9* paint = ma.Materials[0].Textures[0];
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(ma.Materials[1].Textures[0], paint);
  EXPECT_EQ(ma.Materials[2].Textures[2], paint);
  EXPECT_NE(ma.Materials[2].Textures[0], nullptr);
  EXPECT_NE(ma.Materials[0].Textures[1], nullptr);
  EXPECT_EQ(Refs(paint), 3u);
  // A second model in the same folder takes the same textures.
  const int b = Load(QuadModel(3), mtl, "cars\\a\\spare.mox");
  ASSERT_GE(b, 0);
  EXPECT_EQ(Models[b]->Materials[0].Textures[0], paint);
  EXPECT_EQ(Models[b]->Materials[2].Textures[0], ma.Materials[2].Textures[0]);
  EXPECT_EQ(Refs(paint), 6u);
  // Another folder does not share, even with the same name.
  PutTexture("cars\\b\\paint.PTX", 0xFF00FF00u);
  const int c = Load(QuadModel(1), "# 10\r\nMatClass 0 1 0 0\r\nTex1Name paint.tga\r\n", "cars\\b\\body.mox", "cars\\b");
  ASSERT_GE(c, 0);
  EXPECT_NE(Models[c]->Materials[0].Textures[0], paint);
  FreeModel(a);
  EXPECT_EQ(Refs(paint), 3u);
  paint->AddRef();
  FreeModel(b);
  EXPECT_EQ(paint->Release(), 0u);  // the model's references were the last ones besides ours
}

TEST_F(MoxMaterialTest, MissingFirstTextureClearsTheShader) {
  PutTexture("cars\\a\\paint.PTX", 0xFF0000FFu);
  const std::string mtl =
      "# 10\r\nMatClass 0 3 0 0\r\nTex1Name nothere.tga\r\n"
      "# 11\r\nMatClass 0 3 0 0\r\nTex1Name paint.tga\r\nTex2Name nothere2.tga\r\n"
      "# 12\r\nMatClass 0 0 0 0\r\nTex1Name paint.tga\r\n";  // untextured: its first texture is not loaded
  const int index = Load(QuadModel(3), mtl);
  ASSERT_GE(index, 0);
  const MoxModel& m = *Models[index];
  EXPECT_EQ(m.Materials[0].MatClass[1], 0);
  EXPECT_EQ(m.Materials[0].Textures[0], nullptr);
  EXPECT_EQ(m.Materials[1].MatClass[1], 3);  // a missing second texture leaves the shader
  EXPECT_EQ(m.Materials[1].Textures[1], nullptr);
  EXPECT_EQ(m.Materials[2].Textures[0], nullptr);
}

TEST_F(MoxMaterialTest, LeadingMarksChooseTheFolder) {
  PutTexture("cars\\a\\Decals\\logo.PTX", 0xFFFF0000u);
  PutTexture("addon\\flames.PTX", 0xFF00FF00u);
  ModelLoadOptions.vinylFolder = "addon";
  const std::string mtl =
      "# 10\r\nMatClass 0 1 0 0\r\nTex1Name ~Decals\\logo.tga\r\n"
      "# 11\r\nMatClass 0 1 0 0\r\nTex1Name |flames.tga\r\n"
      "# 12\r\nMatClass 0 1 0 0\r\nTex1Name logo.tga\r\n";  // not in the model's own folder
  const int index = Load(QuadModel(3), mtl);
  ASSERT_GE(index, 0);
  EXPECT_NE(Models[index]->Materials[0].Textures[0], nullptr);
  EXPECT_NE(Models[index]->Materials[1].Textures[0], nullptr);
  EXPECT_EQ(Models[index]->Materials[2].Textures[0], nullptr);
  // A "|" texture is never taken from another model: the second load reads it again.
  const int other = Load(QuadModel(3), mtl, "cars\\a\\other.mox");
  EXPECT_NE(Models[other]->Materials[1].Textures[0], Models[index]->Materials[1].Textures[0]);
  EXPECT_EQ(Models[other]->Materials[0].Textures[0], Models[index]->Materials[0].Textures[0]);
}

TEST_F(MoxMaterialTest, OverlongTextureNameFailsThatTexture) {
  const std::string longName(40, 'x');
  const int index = Load(QuadModel(1), "# 10\r\nMatClass 0 1 0 0\r\nTex1Name " + longName + ".tga\r\n");
  ASSERT_GE(index, 0);
  EXPECT_STREQ(Models[index]->Materials[0].Tex1Name, "");
  EXPECT_EQ(Models[index]->Materials[0].MatClass[1], 0);
}

TEST_F(MoxMaterialTest, TexturesFromAListInsteadOfFiles) {
  PutTexture("cars\\a\\paint.PTX", 0xFF0000FFu);
  IDirect3DTexture9* listed = LoadTexture("paint.tga", "cars\\a", 0, nullptr);
  ASSERT_NE(listed, nullptr);
  const char* names[] = {"Other", "PAINT"};
  IDirect3DTexture9* textures[] = {listed, listed};
  TextureList list{2, names, textures};
  const std::string mtl =
      "# 10\r\nMatClass 0 1 0 0\r\nTex1Name paint.tga\r\nTex2Name paint.tga\r\n"
      "# 11\r\nMatClass 0 1 0 0\r\nTex1Name unknown.tga\r\n";
  const int index = Load(QuadModel(2), mtl, "cars\\a\\body.mox", "cars\\a", &list);
  ASSERT_GE(index, 0);
  EXPECT_EQ(Models[index]->Materials[0].Textures[0], listed);
  EXPECT_EQ(Models[index]->Materials[0].Textures[1], nullptr);  // not loaded in this mode
  EXPECT_EQ(Models[index]->Materials[1].MatClass[1], 0);
  EXPECT_EQ(Refs(listed), 2u);
  FreeModel(index);
  EXPECT_EQ(listed->Release(), 0u);
}

TEST_F(MoxMaterialTest, TreeModelTexturesAreShared) {
  PutTexture("trees\\bark.PTX", 0xFF604020u);
  auto* tree = new TreeModel;
  std::strcpy(tree->Materials[0].Tex1Name, "bark.tga");
  std::strcpy(tree->Materials[0].TextureFolder, "trees");
  tree->Materials[0].Textures[0] = LoadTexture("bark.tga", "trees", 0, nullptr);
  ASSERT_NE(tree->Materials[0].Textures[0], nullptr);
  TreeModels[0] = tree;
  TreeModelCount = 1;
  const int index = Load(QuadModel(1), "# 10\r\nMatClass 0 1 0 0\r\nTex1Name BARK.tga\r\n", "trees\\stump.mox", "trees");
  ASSERT_GE(index, 0);
  EXPECT_EQ(Models[index]->Materials[0].Textures[0], tree->Materials[0].Textures[0]);
  EXPECT_EQ(Refs(tree->Materials[0].Textures[0]), 2u);
}

TEST_F(MoxMaterialTest, ShatterGlassMarksTheMaterial) {
  const int index = Load(QuadModel(2), "# 10\r\nMatClass 0 1 0 0\r\nTex1Name SHATTGLASS.TGA\r\n");
  ASSERT_GE(index, 0);
  EXPECT_EQ(Models[index]->Materials[0].ShatterGlass & 1, 1);
  EXPECT_EQ(Models[index]->Materials[1].ShatterGlass, 0);
}

TEST_F(MoxMaterialTest, VinylRenamesEveryMaterialOfTheVinylTexture) {
  PutTexture("cars\\a\\Vinyls\\flames.PTX", 0xFFFF8000u);
  PutTexture("addon\\stripes.PTX", 0xFF0080FFu);
  const std::string mtl =
      "# 10\r\nMatClass 0 1 0 0\r\nTex1Name body.tga\r\n"
      "# 11\r\nMatClass 0 1 0 1\r\nTex1Name Body.TGA\r\n"  // the vinyl material
      "# 12\r\nMatClass 0 1 0 0\r\nTex1Name glass.tga\r\n";
  const struct {
    int on;
    const char* folder;
    const char* name;
    const char* expected;
  } rows[] = {
      {1, "", "flames", "~Vinyls\\flames.TGA"},
      {1, "addon", "stripes", "|stripes.TGA"},
      {0, "", "flames", "body.tga"},
      {1, "", "a_name_much_too_long_for_it", "body.tga"},  // left off with a log line
  };
  for (const auto& r : rows) {
    ModelLoadOptions.vinylOn = r.on;
    ModelLoadOptions.vinylFolder = r.folder;
    ModelLoadOptions.vinylName = r.name;
    const int index = Load(QuadModel(3), mtl);
    ASSERT_GE(index, 0);
    const MoxModel& m = *Models[index];
    EXPECT_STREQ(m.Materials[0].Tex1Name, r.expected) << r.name;
    EXPECT_STREQ(m.Materials[1].Tex1Name, std::string(r.expected) == "body.tga" ? "Body.TGA" : r.expected);
    EXPECT_STREQ(m.Materials[2].Tex1Name, "glass.tga");
    if (r.on && std::string(r.expected) != "body.tga") {
      EXPECT_NE(m.Materials[0].Textures[0], nullptr) << r.name;
      EXPECT_EQ(m.Materials[0].Textures[0], m.Materials[1].Textures[0]);
    }
    FreeModel(index);
  }
}

// A rim model with a tyre ring: x is stretched to the tyre width, the tyre
// spread between rim and tyre radius, the rim brought to the rim radius.
TEST_F(MoxMaterialTest, TyreSizeFitsTheRimModel) {
  MoxFileData d;
  // Part 0 (rim, material 0): a vertex at radius 2; part 1 (tyre): radii 3 and 5 on each side.
  const float pts[][3] = {{0.5f, 2, 0}, {-1, 0, 3}, {1, 0, 3}, {-1, 5, 0}, {1, 0, -5}};
  for (const auto& p : pts) {
    MoxFileVertex v;
    std::memcpy(v.Position, p, sizeof p);
    d.Vertices.push_back(v);
  }
  d.Indices = {0, 0, 0, 1, 2, 3, 2, 3, 4};
  d.Parts = {{0, 0, 0, 1, 0, 0}, {1, 0, 1, 2, 1, 4}};
  d.MaterialIds = {1, 2};
  const std::string mtl =
      "# 1\r\nMatClass 0 1 0 0\r\nTex1Name rim.tga\r\n"
      "# 2\r\nMatClass 0 1 0 0\r\nTex1Name Reifen_Seite1.tga\r\n";
  PutTexture("rims\\rim.PTX", 0xFF808080u);
  PutTexture("rims\\Reifen_Seite1.PTX", 0xFF202020u);
  const TyreSize tyre{4.0f, 6.0f, 10.0f};
  const int index = Load(d, mtl, "rims\\rim.mox", "rims", nullptr, &tyre);
  ASSERT_GE(index, 0);
  void* p = nullptr;
  ASSERT_EQ(Models[index]->VertexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  const auto* v = static_cast<const float*>(p);
  // x extent 2 -> width 4: x doubles.
  EXPECT_FLOAT_EQ(v[0], 1.0f);
  EXPECT_FLOAT_EQ(v[10], -2.0f);
  // Rim vertex: y x rim radius / inner radius (3) = 2 x 2.
  EXPECT_FLOAT_EQ(v[1], 4.0f);
  // Inner tyre vertices move to the rim radius, outer ones to the tyre radius.
  EXPECT_FLOAT_EQ(v[12], 6.0f);
  EXPECT_FLOAT_EQ(v[22], 6.0f);
  EXPECT_FLOAT_EQ(v[31], 10.0f);
  EXPECT_FLOAT_EQ(v[42], -10.0f);
  Models[index]->VertexBuffer->Unlock();
}

TEST_F(MoxMaterialTest, TextureTransformMovesTheFirstCoordinates) {
  const int index = Load(QuadModel(1), "# 10\r\nTexScale 2, 0\r\nTexOffset 0.5, 0.25\r\n");
  ASSERT_GE(index, 0);
  void* p = nullptr;
  ASSERT_EQ(Models[index]->VertexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  const auto* v = static_cast<const float*>(p);
  // Vertex 2 has uv (1, 0): u x 2 + 0.5, v x 1 (scale 0 counts as 1) + 0.25.
  EXPECT_FLOAT_EQ(v[26], 2.5f);
  EXPECT_FLOAT_EQ(v[27], 0.25f);
  EXPECT_FLOAT_EQ(v[28], 0.0f);  // second coordinates untouched
  Models[index]->VertexBuffer->Unlock();
}

TEST_F(MoxMaterialTest, DirtLayersTakeTheSharedOrTheFolderTextures) {
  const int index = Load(QuadModel(1), "");
  ASSERT_GE(index, 0);
  AttachDirtLayers(index, nullptr);
  MoxModel& m = *Models[index];
  ASSERT_EQ(m.HasDirtLayer, 1);
  EXPECT_EQ(m.ScratchTexture, GraphicsDevice.Scratch);
  EXPECT_NE(m.DirtWeights, nullptr);
  // A folder without the files leaves the model without a layer.
  AttachDirtLayers(index, "nowhere");
  EXPECT_EQ(m.HasDirtLayer, 0);
  EXPECT_EQ(m.ScratchTexture, nullptr);
  EXPECT_EQ(m.DirtTexture, nullptr);
  AttachDirtLayers(index, "Traffic");
  EXPECT_EQ(m.HasDirtLayer, 1);
  EXPECT_NE(m.DirtTexture, nullptr);
  EXPECT_NE(m.DirtTexture, GraphicsDevice.Dirt);
}

}  // namespace
